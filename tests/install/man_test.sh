#!/usr/bin/env bash
# Every manual page renders with man and passes groff's warnings check, and
# the examples that roff could mangle come out as written.
#   man_test.sh <page> ...
set -euo pipefail
rendered=$(mktemp)
trap 'rm -f "$rendered"' EXIT
status=0
for page in "$@"; do
  warnings=$(groff -ww -z -man "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "FAIL: groff warns about $page:" >&2
    echo "$warnings" >&2
    status=1
  fi
  errors=$( { MANWIDTH=80 man -l "$page" >"$rendered"; } 2>&1 )
  if [ -n "$errors" ] || [ ! -s "$rendered" ]; then
    echo "FAIL: man -l $page: $errors" >&2
    status=1
  fi
  # Double quotes inside a macro's arguments are roff's quoting unless
  # written as \(dq: the command string of the example keeps its quotes.
  if [ "$(basename "$page")" = rxkwest.3 ] && ! tr -s ' ' <"$rendered" | grep -qF "'-w \"apple pie\" -f site.idx'"; then
    echo "FAIL: $page renders its quoting example as: $(grep -F 'apple pie' "$rendered" | head -n 1)" >&2
    status=1
  fi
done
exit $status
