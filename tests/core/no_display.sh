#!/usr/bin/env bash
# --help and --version of each program: printed, exit status 0, with no
# display and no Qt platform chosen (the window must not need one for them).
# The window also answers -V (and -v, the spelling of earlier releases), and
# started to show itself says that there is no display and that zarnflash
# writes from the command line: status 1, not Qt's abort.
#   no_display.sh VERSION PROGRAM...
set -u
version=$1
shift
checks=0
failures=0
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
for program in "$@"; do
  name=$(basename "$program")
  for option in --version --help; do
    failed=0
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$option" 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "$name $option: exit status $status: $out"
    [ -n "$out" ] || fail "$name $option printed nothing"
    if [ "$option" = --version ]; then
      [ "$out" = "$name $version" ] || fail "$name --version printed '$out', expected '$name $version'"
    else
      grep -q -- --version <<<"$out" || fail "$name --help does not name --version"
    fi
    checks=$((checks + 1))
    failures=$((failures + failed))
  done
done
for program in "$@"; do
  name=$(basename "$program")
  [ "$name" = ZarnFirm ] || [ "$name" = ZarnFirm.exe ] || continue
  for option in -V -v; do
    failed=0
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$option" 2>&1)
    status=$?
    [ "$status" -eq 0 ] && [ "$out" = "$name $version" ] || fail "$name $option: status $status, printed '$out'"
    checks=$((checks + 1))
    failures=$((failures + failed))
  done
  for lang in ru en; do
    failed=0
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --lang "$lang" 2>&1)
    status=$?
    [ "$status" -eq 1 ] || fail "$name --lang $lang without a display: exit status $status: $out"
    grep -q zarnflash <<<"$out" || fail "$name --lang $lang without a display does not name zarnflash: $out"
    if grep -q -i reinstall <<<"$out"; then fail "$name --lang $lang without a display: Qt's abort: $out"; fi
    checks=$((checks + 1))
    failures=$((failures + failed))
  done
done
echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
