#!/usr/bin/env bash
# Checks an installed Kwest: every file in its place, and the installed parts
# running from there: kwestix on the installed sample collection, the spider
# under perl, the REXX library under regina with only the installed library
# directory as loader path, and the build tool and the gateway when given.
#   check_installed.sh <prefix> <library dir under it> <with rexx: ON|OFF> [program ...]
set -euo pipefail
prefix=$1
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
  share/doc/kwest/examples/site.conf
  share/doc/kwest/examples/sample/sample.conf
  share/doc/kwest/examples/sample/docs/index.html
)
if [ "$rexx" = ON ]; then
  expected+=("$libdir/librxkwest.so" share/man/man3/rxkwest.3.gz share/doc/kwest-rexx/examples/search.rexx)
fi
for program in "${programs[@]}"; do
  expected+=("bin/$program" "share/man/man1/$program.1.gz" "share/bash-completion/completions/$program")
  case $program in
    kwest-web)
      expected+=(share/kwest/web/templates/header.html share/doc/kwest/examples/kwest-web.conf
                 share/doc/kwest/examples/kwest-web.service) ;;
    kwest-build)
      expected+=(share/doc/kwest/examples/kwest-build.cron share/doc/kwest/examples/kwest-build.service
                 share/doc/kwest/examples/kwest-build.timer) ;;
  esac
done
for f in "${expected[@]}"; do
  [ -f "$prefix/$f" ] || fail "$prefix/$f was not installed"
done
for f in bin/kwestix share/kwest/spider/zadovozezov.id "${programs[@]/#/bin/}"; do
  [ -x "$prefix/$f" ] || fail "$prefix/$f is not executable"
done

# Every file and directory under /usr/share that an installed manual page
# names is where the page says.
while read -r named; do
  [ -e "$prefix/${named#/usr/}" ] || fail "a manual page names $named, which is not installed"
done < <(for page in "$prefix"/share/man/man*/*.gz; do zcat "$page"; done | sed 's/\\-/-/g' |
  grep -o '/usr/share/[^] "\\()]*' | sed 's/[.,;:]*$//' | sort -u)

# The installed program indexes the installed samples and searches them.
[ "$("$prefix/bin/kwestix" -V)" = "KWESTIX 1.3.1a" ] || fail "installed kwestix -V"
(cd "$prefix/share/doc/kwest/examples" &&
  "$prefix/bin/kwestix" -c sample/sample.conf -f "$work/sample.kwestix" -v 0 >/dev/null)
"$prefix/bin/kwestix" -w garden railway -f "$work/sample.kwestix" | grep -q '^# Number of hits: [1-9]' ||
  fail "search of the index built by the installed kwestix"

perl -c "$prefix/share/kwest/spider/zadovozezov.id" 2>/dev/null || fail "the installed spider does not compile"

# Regina finds the installed library through the loader path alone.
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

# The example units run the installed programs and are sandboxed: systemd
# reads every line of them and rates their exposure low (at most 2.0 of 10;
# a unit without sandboxing rates above 9).
units=()
for program in "${programs[@]}"; do
  units+=("$prefix/share/doc/kwest/examples/$program.service")
done
if ! command -v systemd-analyze >/dev/null; then
  echo "systemd-analyze is not installed (scripts/setup-deps installs it): the example units are not checked" >&2
  units=()
fi
for unit in "${units[@]}"; do
  name=$(basename "$unit")
  grep -q "^ExecStart=/[^ ]*/bin/${name%.service} " "$unit" || fail "$name does not run ${name%.service}"
  # The unit as systemd would load it with its programs where this tree
  # holds them (the installed unit names the configured directory, which the
  # package test checks).
  sed "s|^ExecStart=[^ ]*/bin/|ExecStart=$prefix/bin/|" "$unit" >"$work/$name"
  [ "$name" = kwest-build.service ] && cp "$prefix/share/doc/kwest/examples/kwest-build.timer" "$work/"
  said=$(cd "$work" && systemd-analyze verify "$name" 2>&1) || fail "systemd-analyze verify $name: $said"
  [ -z "$said" ] || fail "systemd-analyze verify $name: $said"
  systemd-analyze security --offline=yes --threshold=20 "$work/$name" >"$work/security" 2>&1 ||
    fail "$name is not sandboxed enough: $(tail -n 1 "$work/security")"
done

# The build tool builds the sample collection with the installed kwestix
# beside it, and the gateway answers a CGI request over that index.
for program in "${programs[@]}"; do
  case $program in
    kwest-build)
      (cd "$prefix/share/doc/kwest/examples" &&
        "$prefix/bin/kwest-build" -q -c sample/sample.conf -f "$work/built.kwestix" sample/docs) ||
        fail "the installed kwest-build"
      "$prefix/bin/kwestix" -w garden railway -f "$work/built.kwestix" | grep -q '^# Number of hits: [1-9]' ||
        fail "search of the index built by the installed kwest-build"
      ;;
    kwest-web)
      printf 'IndexSet sample %s\n' "$work/sample.kwestix" >"$work/web.conf"
      answer=$(env -i PATH=/usr/bin:/bin GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET \
        QUERY_STRING='q=garden&format=json' KWEST_WEB_CONFIG="$work/web.conf" "$prefix/bin/kwest-web")
      grep -q '"total"' <<<"$answer" || fail "the installed kwest-web answered: $answer"
      ;;
    *) fail "no check for $program" ;;
  esac
done
