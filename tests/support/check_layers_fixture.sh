#!/usr/bin/env bash
# scripts/check-layers on a build folder of two small libraries: one
# symbol defined in both fails and names it and the two libraries; a
# symbol each of its own, and an inline copy in both, pass.
#
#   check_layers_fixture.sh CXX
set -euo pipefail
CXX=${1:-c++}
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# lib$1.a from the source text $2.
lib() {
  printf '%s\n' "$2" >"$work/$1.cpp"
  "$CXX" -c -o "$work/$1.o" "$work/$1.cpp"
  rm -f "$work/lib$1.a"
  ar rcs "$work/lib$1.a" "$work/$1.o"
}
shared='inline int SHARED_INLINE(int v) { return v + 1; }'

# Every engine's library (comm, db, draw, devices), so the build folder holds
# what the check needs.
lib devices "int DEVICES_OWN(int v) { return v; }"
lib draw "int DRAW_OWN(int v) { return v; }"
lib comm "$shared int COMM_OWN(int v) { return SHARED_INLINE(v); } void START_LAYER(void) {}"
lib db "$shared int DB_OWN(int v) { return SHARED_INLINE(v); } void START_LAYER(void) {}"
set +e
out=$(bash "$here/scripts/check-layers" "$work" 2>&1)
rc=$?
set -e
if [ $rc -ne 1 ] || ! grep -q 'START_LAYER() in libcomm.a libdb.a' <<<"$out"; then
  echo "a symbol in two libraries was not refused (rc $rc):"
  echo "$out"
  exit 1
fi
if grep -q 'SHARED_INLINE\|COMM_OWN\|DB_OWN\|DRAW_OWN\|DEVICES_OWN' <<<"$out"; then
  echo "an inline copy or a library's own symbol was named:"
  echo "$out"
  exit 1
fi

lib db "$shared int DB_OWN(int v) { return SHARED_INLINE(v); } void DB_START(void) {}"
if ! out=$(bash "$here/scripts/check-layers" "$work" 2>&1); then
  echo "distinct symbols were refused:"
  echo "$out"
  exit 1
fi
echo "check-layers fixture: ok"
