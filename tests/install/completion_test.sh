#!/usr/bin/env bash
# The bash completion of each program offers what each position takes, and
# every option that the program's --help names.
#   completion_test.sh <completion dir> [<program> ...]   (kwest-web, kwest-build)
set -euo pipefail
dir=$(cd "$1" && pwd)
shift
programs=()
for program in "$@"; do programs+=("$(cd "$(dirname "$program")" && pwd)/$(basename "$program")"); done
# shellcheck source=/dev/null
for file in kwestix kwest-web kwest-build; do source "$dir/$file"; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/site.conf" "$work/site.kwestix"
mkdir "$work/site.docs"
cd "$work"

status=0
# complete <words of the command line, the last being completed>: the
# replies of the program's completion function, sorted, blank-separated.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  case $1 in
    kwestix) _kwestix ;;
    kwest-web) _kwest_web ;;
    kwest-build) _kwest_build ;;
  esac
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
# expect <wanted replies> <words of the command line>
expect() {
  local wanted=$1
  shift
  local got
  got=$(complete_words "$@")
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
expect "site.conf site.docs site.kwestix " kwestix -D site
expect "site.conf " kwestix -C site.c
expect "tB tH tc te th " kwestix -w x -t t
expect "-c " kwestix -i docs -c
expect "" kwestix -S http docs
expect "0 1 2 3 4 " kwestix -i docs -v ""
expect "--help " kwestix --h
expect "--version " kwestix --v

expect "--config --help --listen --version " kwest-web ""
expect "--listen " kwest-web --l
expect "site.conf " kwest-web --listen 8080 --config site.c
expect "" kwest-web --listen ""
expect "--config " kwest-web --listen 8080 --c

expect "site.conf " kwest-build -c site.c
expect "site.kwestix " kwest-build -c site.conf -f site.k
expect "site.docs " kwest-build -c site.conf -f site.kwestix site.d
expect "site.conf site.docs site.kwestix " kwest-build -f x site
expect "" kwest-build --depth ""
expect "" kwest-build --retries 2 --timeout ""
expect "--depth " kwest-build --dep
expect "--sshlogin --sshloginfile " kwest-build --sshl
expect "--quiet " kwest-build --qu
expect "--version " kwest-build --vers

# Every option that the program's own --help names, in its usage lines or
# at the start of an option's line, is completed, so that an option added to
# the program and left out of its completion is seen here.
options_of_help() {
  awk 'NR == 1, /^$/ { print; next } /^  -/ { sub(/   .*/, ""); print }' |
    grep -oE '(^|[][ ,|])--?[A-Za-z][A-Za-z-]*' | grep -oE -- '--?[A-Za-z][A-Za-z-]*' | sort -u
}
for program in "${programs[@]}"; do
  name=$(basename "$program")
  offered=" $(complete_words "$name" -)"
  options=$("$program" --help | options_of_help)
  [ -n "$options" ] || {
    echo "FAIL: $name --help names no option" >&2
    status=1
  }
  for option in $options; do
    [[ $offered == *" $option "* ]] || {
      echo "FAIL: $name --help names $option, which its completion does not offer" >&2
      status=1
    }
  done
done
exit $status
