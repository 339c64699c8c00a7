#!/usr/bin/env bash
# The door's parts may use only the parts below them (the table the build
# writes: a part's folder, its library, the folders it may use). This fails,
# naming the rule, where a part's code includes a header of a part it may
# not use, or calls a function or takes a variable of one.
#   check-layers.sh includes TABLE SOURCE_DIR
#   check-layers.sh calls TABLE
set -euo pipefail
mode=$1
table=$2

# The part a path belongs to: the longest folder of the table it lies in.
parts=$(awk '{print $1}' "$table" | sort -u)

rule() {  # the folders a part may use, in the table's order
  awk -v part="$1" '$1 == part { for (i = 3; i <= NF; ++i) if (!seen[$i]++) list = list (list == "" ? "" : ", ") $i }
    END { print list == "" ? "nothing of the door" : list }' "$table"
}

case $mode in
includes)
  source=$3
  cd "$source"
  found=0
  while read -r part; do
    allowed=" $part $(awk -v part="$part" '$1 == part { for (i = 3; i <= NF; ++i) printf "%s ", $i }' "$table")"
    for file in "$part"/*.h "$part"/*.cpp; do
      [ -e "$file" ] || continue
      while IFS=: read -r line header; do
        owner=""
        for p in $parts; do
          case $header in "$p"/*) [ ${#p} -gt ${#owner} ] && owner=$p ;; esac
        done
        [ -n "$owner" ] || continue
        case $allowed in *" $owner "*) continue ;; esac
        echo "check-layers: $file:$line includes $header of $owner/, but $part/ may use only $(rule "$part") (the parts' table in CMakeLists.txt)" >&2
        found=1
      done < <(grep -n '^#include "' "$file" | sed -E 's/^([0-9]+):#include "([^"]*)".*/\1:\2/')
    done
  done <<<"$parts"
  exit $found
  ;;
calls)
  # Strong definitions only: an inline function or a template that a part
  # uses from another's header is compiled into the user as well.
  symbols() {  # LIBRARY defined|undefined: the symbols, one a line
    if [[ $1 == *.so ]]; then
      nm -D "--$2-only" "$1"
    else
      nm "--$2-only" "$1" 2>/dev/null
    fi
  }
  while read -r part library _; do
    # A module is reached through what it hands out at load, never called:
    # only what it uses counts (a sanitizer's runtime may be linked into it).
    [[ $library == *.so ]] ||
      symbols "$library" defined | awk -v part="$part" '$2 ~ /^[TDBRGV]$/ { print "def", part, $3 }'
    symbols "$library" undefined | awk -v part="$part" '$1 == "U" || $1 == "w" { print "use", part, $NF }'
  done <"$table" | awk -v table="$table" '
    BEGIN { while ((getline row < table) > 0) { n = split(row, f, " "); for (i = 3; i <= n; ++i) may[f[1], f[i]] = 1 } }
    $1 == "def" { owner[$3] = owner[$3] == "" ? $2 : owner[$3]; own[$2, $3] = 1; next }
    { uses[++count] = $2 " " $3 }
    END {
      bad = 0
      for (i = 1; i <= count; ++i) {
        split(uses[i], u, " ")
        part = u[1]; symbol = u[2]
        if (own[part, symbol] || !(symbol in owner)) continue
        o = owner[symbol]
        if (o == part || may[part, o]) continue
        if (seen[part, symbol]++) continue
        print part "\t" symbol "\t" o
        bad = 1
      }
      exit bad
    }' >"${TMPDIR:-/tmp}/check-layers.$$" && status=0 || status=$?
  while IFS=$'\t' read -r part symbol owner; do
    echo "check-layers: $part/ uses $(c++filt "$symbol") of $owner/, but $part/ may use only $(rule "$part") (the parts' table in CMakeLists.txt)" >&2
  done <"${TMPDIR:-/tmp}/check-layers.$$"
  rm -f "${TMPDIR:-/tmp}/check-layers.$$"
  exit $status
  ;;
*)
  echo "usage: check-layers.sh includes TABLE SOURCE_DIR | calls TABLE" >&2
  exit 2
  ;;
esac
