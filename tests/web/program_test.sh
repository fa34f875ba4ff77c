#!/usr/bin/env bash
# kwest-web as a shell and an administrator see it: --help and --version, a
# configuration that is no regular file refused at once and by name in both
# ways of running, and the address of a server listening on IPv6 printed as
# a URL holds it.
#   program_test.sh <kwest-web> <kwestix>
set -uo pipefail
web=$1
kwestix=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

# --help: the usage text on standard output, status 0; --version: the
# version that kwestix reports.
out=$("$web" --help 2>"$work/err")
code=$?
[ $code -eq 0 ] || fail "--help ended with status $code"
[[ $out == "usage: kwest-web "* ]] || fail "--help printed: $out"
[ -s "$work/err" ] && fail "--help wrote to standard error: $(cat "$work/err")"
version=$("$kwestix" -V)
out=$("$web" --version --listen nowhere)
code=$?
[ $code -eq 0 ] && [ "$out" = "kwest-web ${version#KWESTIX }" ] || fail "--version: status $code, printed: $out"
"$web" --bogus >"$work/out" 2>&1
code=$?
[ $code -eq 1 ] && grep -q '^usage: kwest-web' "$work/out" || fail "an unknown option: status $code, $(cat "$work/out")"

# A FIFO, a directory or a missing file as the configuration: a clear error
# at once, never a wait for a writer.
mkfifo "$work/fifo"
mkdir "$work/dir"
for row in "fifo:it is not a regular file" "dir:it is a directory" "missing:No such file or directory"; do
  config=$work/${row%%:*}
  wanted="kwest-web: cannot read the configuration file $config: ${row#*:}"
  timeout 10 "$web" --listen 127.0.0.1:0 --config "$config" >/dev/null 2>"$work/err"
  code=$?
  [ $code -eq 1 ] || fail "--listen with $config ended with status $code"
  grep -qxF "$wanted" "$work/err" || fail "--listen with $config said: $(cat "$work/err")"
  out=$(env -i PATH=/usr/bin:/bin GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET QUERY_STRING=q=x \
    KWEST_WEB_CONFIG="$config" timeout 10 "$web" 2>"$work/err")
  code=$?
  [ $code -eq 0 ] && [[ $out == "Status: 500"* ]] || fail "CGI with $config: status $code, answered: $out"
  grep -qxF "$wanted" "$work/err" || fail "CGI with $config said: $(cat "$work/err")"
done

# An IPv6 address is printed in brackets, and the URL printed answers.
printf 'hello\n' >"$work/page.txt"
(cd "$work" && "$kwestix" -i page.txt -f site.kwestix -v 0 >/dev/null)
printf 'IndexSet site %s\n' "$work/site.kwestix" >"$work/web.conf"
"$web" --listen '[::1]:0' --config "$work/web.conf" >"$work/listening" 2>"$work/err" &
server=$!
for _ in $(seq 100); do
  [ -s "$work/listening" ] || ! kill -0 "$server" 2>/dev/null && break
  sleep 0.1
done
line=$(head -n 1 "$work/listening")
if grep -q 'cannot listen\|cannot find' "$work/err"; then
  echo "no IPv6 loopback here: the IPv6 server is not tried" >&2
elif [[ $line =~ ^Listening\ on\ http://\[::1\]:([0-9]+)/$ ]]; then
  port=${BASH_REMATCH[1]}
  answer=$(python3 -c '
import sys, urllib.request
print(urllib.request.urlopen("http://[::1]:%s/?q=hello&format=json" % sys.argv[1], timeout=10).read().decode())
' "$port" 2>&1)
  grep -q '"total"' <<<"$answer" || fail "the printed URL answered: $answer"
else
  fail "a server on ::1 printed: $line $(cat "$work/err")"
fi
exit $status
