#!/usr/bin/env bash
# Checks that every source and test file the tree tracks is formatted as
# .clang-format says, naming the files that are not. Skipped (status 77) when
# clang-format or git is not installed or the tree is no git checkout.
#   tests/format.sh [source-dir]
set -uo pipefail
cd "${1:-$(dirname "$0")/..}" || exit 1
command -v clang-format >/dev/null && command -v git >/dev/null || exit 77
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null) || exit 77
[[ -n $files ]] || exit 77
bad=$(printf '%s\n' "$files" | xargs clang-format --dry-run -Werror 2>&1 | grep -o '^[^:]*:[0-9]*:[0-9]*: error' | cut -d: -f1 | sort -u)
if [[ -n $bad ]]; then
  printf 'not formatted (clang-format -i fixes them):\n%s\n' "$bad"
  exit 1
fi
