#!/usr/bin/env bash
# Installs the door into a temporary prefix as a sysop would, and checks what
# lands there: the binary, a manual page that renders without warnings and
# names every variable the door reads, the README, the copyright and the
# example configurations, which the door must accept; then the Debian
# package, through lintian where Debian's lintian is installed.
# Usage: check_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

doc=share/doc/sagepost
for f in bin/sagepost share/man/man1/sagepost.1.gz $doc/README.md $doc/copyright $doc/examples/sagepost.cfg \
         $doc/examples/node1/DOOR.SYS $doc/examples/synchronet/door-entry.txt $doc/examples/synchronet/xtrn.ini \
         $doc/examples/enigma/door-entry.hjson $doc/examples/mystic/door-entry.txt $doc/examples/wwiv/door-entry.txt \
         $doc/examples/ftn/crashmail.prefs $doc/examples/ftn/hpt.config $doc/examples/ftn/binkd.cfg \
         $doc/examples/ftn/door-environment.txt; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
# Each file once: the example configuration lives among the examples.
[ ! -e "$prefix/$doc/sagepost.cfg" ] || fail "sagepost.cfg is installed twice"
[ -x "$prefix/bin/sagepost" ] || fail "bin/sagepost is not executable"
compgen -G "$prefix/lib*/sagepost/sagepost-terminal.so" >/dev/null || fail "the terminal module is not installed"
for script in sagepost-wwiv sagepost-wwiv-stdio; do
  [ -x "$prefix/$doc/examples/wwiv/$script" ] || fail "the WWIV start script $script is not executable"
  ! grep -qE '(^|[ =])/usr(/local)?/bin/sagepost' "$prefix/$doc/examples/wwiv/$script" ||
    fail "$script names one install place of the door"
done
[ -x "$prefix/$doc/examples/ftn/ftn-poll" ] || fail "the FTN event script is not executable"
version=$("$prefix/bin/sagepost" --version) || fail "sagepost --version failed"
[[ $version == "sagepost (SAGE-Post) "* ]] || fail "sagepost --version says: $version"

# The manual: rendered as man(1) does, warnings asked for.
page=$prefix/share/man/man1/sagepost.1.gz
gzip -t "$page" 2>/dev/null || fail "the manual page is not gzip-compressed"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l failed"
[ -z "$warnings" ] || fail "man -l warns: $warnings"
text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
[[ $text == *"${version#sagepost (SAGE-Post) }"* ]] || fail "the manual does not carry the version"
for section in NAME SYNOPSIS OPTIONS "CONFIGURATION FILE" "DROP FILES" ENVIRONMENT LOG "EXIT STATUS" FILES; do
  grep -q "^$section\$" <<<"$text" || fail "the manual has no $section section"
done
# Every variable the door's code names, and the console's flags.
names=$( (grep -rhoE '"SAGEPOST_[A-Z_]*[A-Z]' "$source"/{board,console,serial,setup,callctl,platform} | tr -d '"'
         grep -rhoE 'getenv\("[A-Za-z_0-9]+"\)' "$source"/{board,console,serial,setup,callctl,platform} |
           sed -E 's/getenv\("(.*)"\)/\1/') | sort -u)
for name in $names COMSPEC SHELL --nodes --attach SAGEPOST_CHARSET SAGEPOST_RUN_DIR; do
  grep -qF -- "$name" <<<"$text" || fail "the manual does not mention $name"
done
for code in 0 2 5 100 101; do
  grep -qE "^ +([0-9]+, )*$code(,|\$| )" <<<"$text" || fail "the manual does not list exit code $code"
done

# Each example configuration for a BBS is one the door takes: without a drop
# file there it reports the drop file of its type (DOOR.SYS or DOOR32.SYS)
# it looked for in the directory the example names.
for cfg in "$prefix"/$doc/examples/*/*.cfg; do
  [[ $cfg == */examples/ftn/* ]] && continue  # the FTN tools' own configuration, not the door's
  dir=$(sed -n 2p "$cfg")
  case $(sed -n 1p "$cfg") in
    GAP) file=DOOR.SYS ;;
    DOOR32) file=DOOR32.SYS ;;
    *) fail "$cfg: an unexpected BBS type"; continue ;;
  esac
  report=$(cd "$work" && SAGEPOST_LINE=stdio "$prefix/bin/sagepost" "$cfg" </dev/null 2>&1 >/dev/null) || true
  grep -qF "$dir/$file not found" <<<"$report" ||
    fail "${cfg#"$prefix/$doc/"}: the door says \"$report\""
done

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null 2>&1) || fail "cpack -G DEB failed"
deb=$(ls "$work"/package/*.deb 2>/dev/null | head -n 1)
if [ -n "$deb" ]; then
  depends=$(dpkg-deb -f "$deb" Depends)
  for need in libncursesw6 libtelnet2; do
    grep -qw "$need" <<<"$depends" || fail "the package does not depend on $need: $depends"
  done
  contents=$(dpkg-deb -c "$deb")
  for f in ./usr/bin/sagepost ./usr/share/man/man1/sagepost.1.gz ./usr/share/doc/sagepost/copyright \
           ./usr/share/doc/sagepost/README.md ./usr/share/doc/sagepost/examples/enigma/door-entry.hjson; do
    grep -qF " $f" <<<"$contents" || fail "the package lacks $f"
  done
  # What Debian's own checker finds; without it, the two things it found.
  # Three findings stand until the project has what they ask for: a
  # maintainer's mail address, a change log, and a CPack that gives the
  # ldconfig call (for the terminal module's directory) as a trigger.
  if command -v lintian >/dev/null; then
    findings=$(lintian --no-tag-display-limit "$deb" 2>&1 | grep -E '^[EW]: ' |
               grep -vE ': (malformed-contact Maintainer|no-changelog|maintscript-calls-ldconfig)( |$)') || true
    [ -z "$findings" ] || fail "lintian: $findings"
  else
    grep -qE ' \./usr/share/man/man1/sagepost\.1$' <<<"$contents" && fail "the package's manual page is not compressed"
  fi
  grep -qE ' \./usr/lib[^ ]*/sagepost/sagepost-terminal\.so$' <<<"$contents" || fail "the package lacks the terminal module"
else
  fail "cpack made no package"
fi

[ "$failures" -eq 0 ] || exit 1
echo "installed and packaged as it should be"
