#!/usr/bin/env bash
# Makes docs/board.png again from the door's own output: builds the door and
# the capture tool, lets a caller see the board, and draws the caller's
# screen with ansilove in the PC's font (9-pixel cells, as on VGA).
#   tools/make-board-picture.sh                  builds in build/ and writes docs/board.png
#   tools/make-board-picture.sh --check BUILD    draws with BUILD's door and fails
#                                                when docs/board.png differs
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v ansilove >/dev/null; then
  echo "make-board-picture: needs ansilove (Debian package ansilove)" >&2
  exit 1
fi
check=
build=build
if [ "${1:-}" = --check ]; then
  check=1
  build=${2:?usage: make-board-picture.sh [--check BUILD_DIR]}
else
  cmake -S . -B "$build" >/dev/null
  cmake --build "$build" --target board_picture -j8 >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/board_picture" "$build/sagepost" "$work/board.bin"
ansilove -q -t bin -c 80 -b 9 -o "$work/board.png" "$work/board.bin"
if [ -n "$check" ]; then
  cmp -s "$work/board.png" docs/board.png && exit 0
  echo "docs/board.png is not the board the door draws now: run tools/make-board-picture.sh" >&2
  exit 1
fi
cp "$work/board.png" docs/board.png
echo "docs/board.png made"
