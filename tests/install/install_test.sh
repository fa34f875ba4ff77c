#!/usr/bin/env bash
# Installs the build into a fresh prefix, and once more through DESTDIR, then
# checks that every file is in its place and that the installed parts run
# from there: kwestix on the installed sample collection, the spider under
# perl, and the REXX library under regina with only the prefix's library
# directory as loader path.
#   install_test.sh <build dir> <library dir name> <with rexx: ON|OFF> [program ...]
# The programs named after the first three arguments must be installed to bin
# and answer --help.
set -euo pipefail
build=$1
libdir=$2
rexx=$3
shift 3
programs=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

expected=(
  bin/kwestix
  share/kwest/spider/zadovozezov.id
  share/man/man1/kwestix.1.gz
  share/man/man5/kwest.conf.5.gz
  share/bash-completion/completions/kwestix
  share/doc/kwest/examples/kwest.conf
  share/doc/kwest/examples/utf8.conf
  share/doc/kwest/examples/sample/sample.conf
  share/doc/kwest/examples/sample/docs/index.html
)
if [ "$rexx" = ON ]; then
  expected+=("$libdir/librxkwest.so" share/man/man3/rxkwest.3.gz share/doc/kwest-rexx/examples/search.rexx)
fi

check_tree() {
  local root=$1 f
  for f in "${expected[@]}"; do
    [ -f "$root/$f" ] || fail "$root/$f was not installed"
  done
  [ -x "$root/bin/kwestix" ] || fail "kwestix is not executable"
  [ -x "$root/share/kwest/spider/zadovozezov.id" ] || fail "the spider is not executable"
}

# A prefix of one's own.
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
check_tree "$prefix"

# A staged install for /usr, as packagers do it.
DESTDIR=$work/stage cmake --install "$build" --prefix /usr >/dev/null
check_tree "$work/stage/usr"
[ -z "$(find "$work/stage" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "DESTDIR install wrote outside usr/"

# The installed program runs from the prefix on the installed samples.
[ "$("$prefix/bin/kwestix" -V)" = "KWESTIX 1.3.1a" ] || fail "installed kwestix -V"
(
  cd "$prefix/share/doc/kwest/examples"
  "$prefix/bin/kwestix" -c sample/sample.conf -f "$work/sample.kwestix" -v 0 >/dev/null
)
"$prefix/bin/kwestix" -w garden railway -f "$work/sample.kwestix" | grep -q '^# Number of hits: ' ||
  fail "search of the index built by the installed kwestix"

# The installed spider compiles with the modules it needs.
perl -c "$prefix/share/kwest/spider/zadovozezov.id" 2>/dev/null || fail "the installed spider does not compile"

# Regina loads the installed library through the loader path alone.
if [ "$rexx" = ON ]; then
  cat >"$work/search.rexx" <<'REXX'
if RxFuncAdd('rxkwLoadFuncs', 'rxkwest', 'rxkwLoadFuncs') \= 0 then do
  say 'load failed:' RxFuncErrMsg()
  exit 1
end
call rxkwLoadFuncs
code = rxkwEmulate('-w garden railway -f sample.kwestix', 1, 'res')
say code res.1
REXX
  out=$(cd "$work" && env -i PATH=/usr/bin:/bin LD_LIBRARY_PATH="$prefix/$libdir" regina ./search.rexx)
  [ "$out" = "0 # KWEST format 1.3" ] || fail "regina with the installed library said: $out"
fi

# The other programs of the build run from the prefix.
for program in "${programs[@]}"; do
  [ -x "$prefix/bin/$program" ] || fail "$program was not installed"
  "$prefix/bin/$program" --help >/dev/null || fail "installed $program --help"
done
echo "installed and ran from $prefix"
