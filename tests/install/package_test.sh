#!/usr/bin/env bash
# Builds the Debian packages with scripts/package, lists their files, unpacks
# them and runs what they hold, and has lintian find no error in them.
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
                   ./usr/share/man/man5/kwest.conf.5.gz ./usr/share/bash-completion/completions/kwestix) ;;
    kwest-rexx) wanted=("./usr/lib/$multiarch/librxkwest.so" ./usr/share/man/man3/rxkwest.3.gz) ;;
    *) fail "unexpected package $deb" ;;
  esac
  for f in "${wanted[@]}"; do
    grep -q " $f\$" "$work/contents" || fail "$deb lacks $f"
  done
  dpkg -x "$deb" "$work/root"
  lintian --fail-on error "$deb" >"$work/lintian" 2>&1 || fail "lintian: $(cat "$work/lintian")"
  ! grep -q '^E:' "$work/lintian" || fail "lintian: $(cat "$work/lintian")"
done

bash "$here/check_installed.sh" "$work/root/usr" "lib/$multiarch" ON

# The nightly examples name the program where the package puts it.
for example in kwest-build.cron kwest-build.service; do
  grep -q '/usr/bin/kwest-build ' "$work/root/usr/share/doc/kwest/examples/$example" ||
    fail "the packaged $example does not name /usr/bin/kwest-build"
done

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
