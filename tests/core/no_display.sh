#!/usr/bin/env bash
# --help and --version of each program: printed, exit status 0, with no
# display and no Qt platform chosen (the window must not need one for them).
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
echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
