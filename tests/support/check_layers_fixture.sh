#!/usr/bin/env bash
# scripts/check-layers on a small world of its own: two headless folders,
# a below b, and one window folder w above them, each with a source folder
# and a library. The clean world passes (an inline copy in two libraries
# included); each planted fault fails and is named.
#
#   check_layers_fixture.sh CXX
set -euo pipefail
CXX=${1:-c++}
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LAYERS_SRC="$work/src" LAYERS_HEADLESS="a b" LAYERS_WINDOWS="w" LAYERS_EXEMPT="" LAYERS_TESTS_EXEMPT=""

# lib$1.a from the source text $2.
lib() {
  printf '%s\n' "$2" >"$work/$1.cpp"
  "$CXX" -c -o "$work/$1.o" "$work/$1.cpp"
  rm -f "$work/lib$1.a"
  ar rcs "$work/lib$1.a" "$work/$1.o"
}
shared='inline int SHARED_INLINE(int v) { return v + 1; }'
A='int A_OWN(int v) { return v; }'
B="$shared int A_OWN(int); int B_OWN(int v) { return A_OWN(SHARED_INLINE(v)); }"
W="$shared int B_OWN(int); int W_OWN(int v) { return B_OWN(SHARED_INLINE(v)); }"

clean() {
  rm -rf "$work/src"
  mkdir -p "$work/src/a" "$work/src/b" "$work/src/w"
  echo 'int A_OWN(int v);' >"$work/src/a/a.h"
  printf '#include "a/a.h"\n' >"$work/src/b/b.h"
  printf '#include "b/b.h"\n#include "a/a.h"\n' >"$work/src/w/w.cpp"
  lib a "$A"
  lib b "$B"
  lib w "$W"
  printf 'build tests/b_tests: CXX_EXECUTABLE_LINKER x\n  LINK_LIBRARIES = libb.a  liba.a\n' >"$work/build.ninja"
}

# expect NAME TEXT: the check fails and its output holds TEXT.
fails=0
expect() {
  local out rc
  set +e
  out=$(bash "$here/scripts/check-layers" "$work" 2>&1)
  rc=$?
  set -e
  if [ $rc -ne 1 ] || ! grep -qF "$2" <<<"$out"; then
    echo "$1: not refused as \"$2\" (rc $rc):"
    echo "$out"
    fails=1
  fi
  clean
}

clean
if ! out=$(bash "$here/scripts/check-layers" "$work" 2>&1); then
  echo "the clean world was refused:"
  echo "$out"
  exit 1
fi

printf '#include "b/b.h"\n' >"$work/src/a/up.cpp"
expect "an upward include" "src/a/up.cpp:1 includes a header of b, above a"

printf '#include "w/w.h"\n' >"$work/src/b/up.h"
expect "a window header in a headless folder" "src/b/up.h:1 includes a header of w, above b"

mkdir -p "$work/src/x"
expect "a folder outside the order" "src/x is not in the order of folders"

lib a "int B_OWN(int); int A_OWN(int v) { return B_OWN(v); }"
expect "an upward call" "liba.a needs symbols of b, above it"

lib b "$shared int W_OWN(int); int B_OWN(int v) { return W_OWN(SHARED_INLINE(v)); }"
expect "a window symbol in a headless library" "libb.a, headless, needs symbols of w, a folder with windows"

lib a "$A void START_LAYER(void) {}"
lib b "$B void START_LAYER(void) {}"
expect "a symbol in two libraries" "START_LAYER() in liba.a libb.a"

printf 'build tests/b_tests: CXX_EXECUTABLE_LINKER x\n  LINK_LIBRARIES = libb.a  liba.a  libw.a\n' >"$work/build.ninja"
expect "a headless test program with a window library" "tests/b_tests, the tests of a headless folder, links libw.a"

rm -f "$work/libb.a"
expect "a library not built" "libb.a is not built"

[ $fails -eq 0 ] || exit 1
echo "check-layers fixture: ok"
