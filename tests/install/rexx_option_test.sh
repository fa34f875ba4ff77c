#!/usr/bin/env bash
# -DKWEST_BUILD_REXX=OFF configures without the Regina headers and library,
# and leaves the REXX library and its manual page out; with the option on,
# the same configuration stops for want of them.
#   rexx_option_test.sh <source dir>
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The system's directories are hidden from CMake's searches, so rexxsaa.h and
# libregina cannot be found.
hide=(-DCMAKE_IGNORE_PATH="/usr/include;/usr/lib;/usr/lib/x86_64-linux-gnu;/usr/local/include;/usr/local/lib"
      -DKWEST_BUILD_TESTS=OFF)

cmake -S "$src" -B "$work/off" "${hide[@]}" -DKWEST_BUILD_REXX=OFF >"$work/off.log" 2>&1 ||
  fail "configuring without the REXX library: $(cat "$work/off.log")"
targets=$(cmake --build "$work/off" --target help)
grep -q 'kwestix' <<<"$targets" || fail "no kwestix target"
! grep -q 'rxkwest' <<<"$targets" || fail "the REXX library is still a target"
! grep -rq 'rxkwest' "$work/off/cmake_install.cmake" "$work/off/man/cmake_install.cmake" "$work/off/packaging/cmake_install.cmake" ||
  fail "the REXX library is still installed"

! cmake -S "$src" -B "$work/on" "${hide[@]}" >"$work/on.log" 2>&1 || fail "configured the REXX library without its headers"
grep -q 'REXXSAA_INCLUDE_DIR' "$work/on.log" || fail "unexpected failure: $(cat "$work/on.log")"
echo "the REXX option works"
