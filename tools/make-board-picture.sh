#!/usr/bin/env bash
# Makes docs/board.png again from the door's own output: builds the door and
# the capture tool, lets a caller see the board, and draws the caller's
# screen with ansilove in the PC's font (9-pixel cells, as on VGA).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v ansilove >/dev/null; then
  echo "make-board-picture: needs ansilove (Debian package ansilove)" >&2
  exit 1
fi
cmake -S . -B build >/dev/null
cmake --build build --target board_picture -j8 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/tools/board_picture "$PWD/build/sagepost" "$work/board.bin"
ansilove -q -t bin -c 80 -b 9 -o docs/board.png "$work/board.bin"
echo "docs/board.png made"
