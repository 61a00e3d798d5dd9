#!/usr/bin/env bash
# Builds the Debian package in a build directory and checks it as a user
# would get it: lintian finds no error, and every program runs from the
# unpacked package and has its manual page there.
# Usage: tools/check-package.sh <build directory>
set -euo pipefail
build=$(cd "${1:?usage: tools/check-package.sh <build directory>}" && pwd)

rm -f "$build"/dos-suite_*.deb
if ! log=$(cd "$build" && cpack -G DEB 2>&1); then
  echo "$log" >&2
  exit 1
fi
debs=("$build"/dos-suite_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "no package built in $build" >&2; exit 1; }
echo "== package: $(basename "$deb")"

failed=0
fail() { echo "package check: $*" >&2; failed=1; }

# lintian at its most thorough finds nothing: every tag it still reports is
# overridden, with its reason, in packaging/lintian-overrides.
lint_status=0
lint=$(lintian --pedantic -I --fail-on error,warning,info,pedantic "$deb" 2>&1) || lint_status=$?
grep -v '^running with root' <<<"$lint" || true
[ $lint_status -eq 0 ] || fail "lintian reports a tag that is not overridden"

for library in libpng libqpdf; do
  dpkg-deb -f "$deb" Depends | grep -q "$library" || fail "Depends does not name $library"
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
version=$(dpkg-deb -f "$deb" Version)
programs=(STRIKO LETTRO benchmark bootsetup kettenbruch prn2png)
for program in "${programs[@]}"; do
  binary=$root/usr/bin/$program
  if [ ! -x "$binary" ]; then
    fail "$program is not in /usr/bin"
    continue
  fi
  answer=$("$binary" --version </dev/null 2>&1) || fail "$program --version ended with status $?"
  [ "$answer" = "$program $version" ] || fail "$program --version said '$answer'"
  MANPATH=$root/usr/share/man man -w "$program" >/dev/null 2>&1 || fail "man $program finds no page"
done
MANPATH=$root/usr/share/man man -w 7 dos-suite >/dev/null 2>&1 || fail "man 7 dos-suite finds no page"
for file in copyright changelog.gz examples/sample.plt; do
  [ -f "$root/usr/share/doc/dos-suite/$file" ] || fail "/usr/share/doc/dos-suite/$file is missing"
done
[ -x "$root/usr/share/doc/dos-suite/examples/bootsetup-images.sh" ] || fail "the example script is not executable"

[ $failed -eq 0 ] && echo "== package check passed"
exit $failed
