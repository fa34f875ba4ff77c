#!/usr/bin/env bash
# Checks that the folders of the engine include one another in one direction
# only: core, config, text, index, then search, merge and sources, then the
# driver, then the front ends (every other folder with sources). A folder may
# include its own headers and those of the layers before it, so no two
# folders include each other.
#   tests/layers.sh [source-dir]          checks, naming every include that goes the wrong way
#   tests/layers.sh --list [source-dir]   prints every folder -> folder edge
set -euo pipefail

list=0
if [[ ${1:-} == --list ]]; then
  list=1
  shift
fi
cd "${1:-$(dirname "$0")/..}"

# The layer of a folder; folders not named here are front ends.
layer() {
  case $1 in
    core) echo 0 ;;
    config) echo 1 ;;
    text) echo 2 ;;
    index) echo 3 ;;
    search | merge | sources) echo 4 ;;
    driver) echo 5 ;;
    *) echo 6 ;;
  esac
}

# Folders with sources of the engine and its front ends (not the tests, the
# fuzz targets, which test the front ends too, the benchmarks, the build trees
# or the examples).
folders=()
for dir in */; do
  dir=${dir%/}
  case $dir in build* | tests | fuzz | bench | examples | sample | scripts) continue ;; esac
  compgen -G "$dir/*.[ch]*" >/dev/null && folders+=("$dir")
done

edges=$(for from in "${folders[@]}"; do
  grep -rhoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[A-Za-z0-9_]+/' "$from" --include='*.h' --include='*.cpp' |
    sed -E 's/.*"([A-Za-z0-9_]+)\/$/\1/' | sort -u |
    while read -r to; do
      if [[ $to != "$from" && -d $to ]]; then echo "$from -> $to"; fi
    done
done)

if ((list)); then
  printf '%s\n' "$edges"
  exit 0
fi

bad=0
while read -r from _ to; do
  [[ -z $from ]] && continue
  if (($(layer "$to") < $(layer "$from"))); then continue; fi
  echo "wrong way: $from -> $to (from $(grep -rlE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$to/" "$from" | sort | head -3 | tr '\n' ' '))"
  bad=1
done <<<"$edges"
exit $bad
