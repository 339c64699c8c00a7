#!/usr/bin/env bash
# The parts' check on a house of two parts, low/ below high/: clean, it
# passes; with an include or a call planted from low/ into high/, it fails
# and names the rule that breaks.
# Usage: check_layers_test.sh SOURCE_DIR
set -euo pipefail
check=$1/tools/check-layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir low high
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

build() {  # the two parts' libraries from their sources as they stand
  for part in low high; do
    rm -f "$part.a"
    for source in "$part"/*.cpp; do c++ -I. -c "$source" -o "${source%.cpp}.o"; done
    ar rcs "$part.a" "$part"/*.o
  done
  printf 'low %s\nhigh %s low\n' "$work/low.a" "$work/high.a" >table
}
verdict() {  # MODE: the check's output; its status in $status
  status=0
  out=$(bash "$check" "$1" table "$work" 2>&1) || status=$?
}

printf 'int Low() { return 1; }\n' >low/low.cpp
printf 'int High();\n' >high/high.h
printf '#include "high/high.h"\nint Low();\nint High() { return Low() + 1; }\n' >high/high.cpp
build
for mode in includes calls; do
  verdict $mode
  [ "$status" -eq 0 ] || fail "$mode: a clean house fails: $out"
done

printf '#include "high/high.h"\nint Low() { return 1; }\n' >low/low.cpp
build
verdict includes
[ "$status" -ne 0 ] || fail "includes: a planted include passes"
[[ $out == *"low/low.cpp:1 includes high/high.h of high/, but low/ may use only nothing of the door"* ]] ||
  fail "includes: the message does not name the rule: $out"

printf 'int High();\nint Low() { return High(); }\n' >low/low.cpp
build
verdict calls
[ "$status" -ne 0 ] || fail "calls: a planted call passes"
[[ $out == *"low/ uses High() of high/, but low/ may use only nothing of the door"* ]] ||
  fail "calls: the message does not name the rule: $out"
verdict includes
[ "$status" -eq 0 ] || fail "includes: a call without an include is taken for one: $out"

[ "$failures" -eq 0 ] || exit 1
echo "the parts' check passes a clean house and names each rule broken"
