#!/usr/bin/env bash
# The bash completion of kwestix offers what each position takes.
#   completion_test.sh <completion file>
set -euo pipefail
# shellcheck source=/dev/null
source "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/site.conf" "$work/site.kwestix"
cd "$work"

status=0
# expect <wanted replies> <words of the command line, the last being completed>
expect() {
  local wanted=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kwestix
  local got
  got=
  [ ${#COMPREPLY[@]} -eq 0 ] || got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  if [ "$got" != "$wanted" ]; then
    echo "FAIL: ${*}| gave '$got', wanted '$wanted'" >&2
    status=1
  fi
}

expect "fs " kwestix -S f
expect "fs http " kwestix -S ""
expect "site.conf " kwestix -c site.c
expect "site.conf " kwestix -i docs -c site.kwestix site.c
expect "site.kwestix " kwestix -w apple -f site.k
expect "site.kwestix " kwestix -M site.k
expect "site.conf site.kwestix " kwestix -D site
expect "site.conf " kwestix -C site.c
expect "tB tH tc te th " kwestix -w x -t t
expect "-c " kwestix -i docs -c
expect "" kwestix -S http docs
expect "0 1 2 3 4 " kwestix -i docs -v ""
exit $status
