#!/usr/bin/env bash
# Installs the build into a fresh prefix, and once more through DESTDIR for
# /usr, and checks each installed tree.
#   install_test.sh <build dir> <library dir name> <with rexx: ON|OFF> [program ...]
set -euo pipefail
here=$(dirname "$0")
build=$1
libdir=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
bash "$here/check_installed.sh" "$work/prefix" "$libdir" "$@"

DESTDIR=$work/stage cmake --install "$build" --prefix /usr >/dev/null
if [ -n "$(find "$work/stage" -mindepth 1 -maxdepth 1 ! -name usr)" ]; then
  echo "FAIL: the DESTDIR install wrote outside usr/" >&2
  exit 1
fi
bash "$here/check_installed.sh" "$work/stage/usr" "$libdir" "$@"
echo "installed and ran from a prefix and from DESTDIR"
