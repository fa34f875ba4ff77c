#!/usr/bin/env bash
# Builds the Debian packages with scripts/package, lists their files, unpacks
# them and runs what they hold and their maintainer scripts, and has lintian
# find neither error nor warning in them (the overrides that the packages
# carry give their reasons).
#   package_test.sh   (from anywhere in the source tree)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mapfile -t debs < <(bash scripts/package 2>/dev/null)
[ ${#debs[@]} -eq 2 ] || fail "scripts/package printed ${#debs[@]} packages: ${debs[*]}"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

for deb in "${debs[@]}"; do
  [ -f "$deb" ] || fail "$deb does not exist"
  dpkg-deb -c "$deb" >"$work/contents"
  case $(dpkg-deb -f "$deb" Package) in
    kwest) wanted=(./usr/bin/kwestix ./usr/share/kwest/spider/zadovozezov.id ./usr/share/man/man1/kwestix.1.gz
                   ./usr/share/man/man5/kwest.conf.5.gz ./usr/share/bash-completion/completions/kwestix
                   ./usr/share/bash-completion/completions/kwest-web ./usr/share/bash-completion/completions/kwest-build
                   ./usr/share/lintian/overrides/kwest) ;;
    kwest-rexx) wanted=("./usr/lib/$multiarch/librxkwest.so" ./usr/share/man/man3/rxkwest.3.gz
                        ./usr/share/lintian/overrides/kwest-rexx) ;;
    *) fail "unexpected package $deb" ;;
  esac
  for f in "${wanted[@]}"; do
    grep -q " $f\$" "$work/contents" || fail "$deb lacks $f"
  done
  dpkg -x "$deb" "$work/root"
  lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || fail "lintian: $(cat "$work/lintian")"
  ! grep -q '^[EW]:' "$work/lintian" || fail "lintian: $(cat "$work/lintian")"
  mkdir -p "$work/control"
  dpkg-deb -e "$deb" "$work/control/$(dpkg-deb -f "$deb" Package)"
done

bash "$here/check_installed.sh" "$work/root/usr" "lib/$multiarch" ON

# The examples name the programs where the package puts them.
for example in kwest-build.cron kwest-build.service kwest-web.service; do
  program=${example%.*}
  grep -q "/usr/bin/$program " "$work/root/usr/share/doc/kwest/examples/$example" ||
    fail "the packaged $example does not name /usr/bin/$program"
done

# ldconfig runs from the REXX package's trigger, from no maintainer script.
grep -qx 'activate-noawait ldconfig' "$work/control/kwest-rexx/triggers" || fail "kwest-rexx has no ldconfig trigger"
! grep -ls ldconfig "$work"/control/*/post* "$work"/control/*/pre* || fail "a maintainer script calls ldconfig"

# The maintainer scripts of kwest, run in a root of their own (DPKG_ROOT)
# with the commands that would change the machine's users recorded instead:
# configure creates the user once, and the directories when missing, and
# keeps what is there; purge removes the index directory, and /etc/kwest
# when it is empty.
scripts=$work/control/kwest
stubs=$work/stubs
mkdir -p "$stubs" "$work/dpkg-root"
for command in adduser chown; do
  printf '#!/bin/sh
echo "%s $*" >>"%s"
' "$command" "$work/calls" >"$stubs/$command"
done
printf '#!/bin/sh
[ -f "%s" ]
' "$work/user-exists" >"$stubs/getent"
chmod +x "$stubs"/*
run_script() { PATH=$stubs:$PATH DPKG_ROOT=$work/dpkg-root sh "$scripts/$1" "$2" || fail "$1 $2 failed"; }
run_script postinst configure
[ -d "$work/dpkg-root/var/lib/kwest" ] && [ -d "$work/dpkg-root/etc/kwest" ] ||
  fail "postinst made: $(cd "$work/dpkg-root" && find . | sort | tr '\n' ' ')"
grep -qx 'adduser --system --group --quiet --home /var/lib/kwest --no-create-home kwest' "$work/calls" &&
  grep -qx "chown kwest:kwest $work/dpkg-root/var/lib/kwest" "$work/calls" ||
  fail "postinst ran: $(cat "$work/calls")"
touch "$work/user-exists" "$work/dpkg-root/etc/kwest/site.conf" "$work/dpkg-root/var/lib/kwest/site.kwestix"
: >"$work/calls"
run_script postinst configure
[ ! -s "$work/calls" ] && [ -f "$work/dpkg-root/var/lib/kwest/site.kwestix" ] ||
  fail "postinst again ran: $(cat "$work/calls")"
run_script postrm remove
[ -f "$work/dpkg-root/var/lib/kwest/site.kwestix" ] || fail "postrm remove took the index files"
run_script postrm purge
[ ! -e "$work/dpkg-root/var/lib/kwest" ] && [ -f "$work/dpkg-root/etc/kwest/site.conf" ] ||
  fail "postrm purge left: $(cd "$work/dpkg-root" && find . | sort | tr '\n' ' ')"
rm "$work/dpkg-root/etc/kwest/site.conf"
run_script postrm purge
[ ! -e "$work/dpkg-root/etc/kwest" ] || fail "postrm purge left an empty /etc/kwest"

# The packaged program's crawler runs the spider where the package puts it
# (unless the package is installed here, a crawl says it cannot start it there).
spider=/usr/share/kwest/spider/zadovozezov.id
zcat "$work/root/usr/share/man/man5/kwest.conf.5.gz" | grep -q "default: .*${spider%/*}/" ||
  fail "the directive reference does not give the installed spider directory"
if [ ! -e "$spider" ]; then
  message=$(cd "$work" && "$work/root/usr/bin/kwestix" -S http -i http://127.0.0.1:9/ -f crawl.kwestix -v 0 2>&1 >/dev/null || true)
  grep -qF "$spider" <<<"$message" || fail "the packaged crawler does not look for $spider: $message"
fi
echo "packages built, unpacked, run and checked"
