#!/usr/bin/env bash
# The sample configurations do what they say.
#   sample_config_test.sh <kwestix> <source dir> <directive reference>
# kwest.conf: every directive of the reference is shown, and only those; with
# its default lines taken out of their comments it reads without a bad
# directive and indexes the sample collection exactly as no configuration
# does. utf8.conf: it reads cleanly and keeps UTF-8 words whole, which the
# defaults do not.
set -euo pipefail
kwestix=$1
src=$2
reference=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# --- kwest.conf ------------------------------------------------------------
sample=$src/sample/kwest.conf
awk 'previous == ".TP" && /^\.B/ { print $2 } { previous = $0 }' "$reference" | sort -u >"$work/reference"
# The directives the sample shows: "#Name ..." lines and indented examples.
LC_ALL=C grep -a -o -E '^#( +)?[A-Za-z]+' "$sample" | tr -d '# ' | sort -u >"$work/shown"
missing=$(comm -23 "$work/reference" "$work/shown")
[ -z "$missing" ] || fail "kwest.conf does not show: $missing"
# Every line "#Name value" (no blank after "#") names a directive.
LC_ALL=C grep -a -o -E '^#[A-Za-z]+' "$sample" | tr -d '#' | sort -u >"$work/lines"
unknown=$(comm -13 "$work/reference" "$work/lines")
[ -z "$unknown" ] || fail "kwest.conf has lines for unknown directives: $unknown"

# The default lines of all sections but one, out of their comments.
uncomment_without() {
  LC_ALL=C awk -v skip="$1" '
    /^# --- / { section = $3 }
    section != skip && /^#[A-Za-z]+ +[^ ]/ { print substr($0, 2) }' "$sample"
}
uncomment_without crawler >"$work/fs.conf"
uncomment_without file >"$work/http.conf"
[ -s "$work/fs.conf" ] && [ -s "$work/http.conf" ] || fail "no default lines found"

mkdir "$work/plain" "$work/conf"
(cd "$src" && "$kwestix" -i sample/docs -f "$work/plain/sample.kwestix" -v 0 >/dev/null)
(cd "$src" && "$kwestix" -c "$work/fs.conf" -i sample/docs -f "$work/conf/sample.kwestix" -v 0) >"$work/fs.out" ||
  fail "kwest.conf's defaults: $(cat "$work/fs.out")"
! grep -a -q 'Bad directive' "$work/fs.out" || fail "$(cat "$work/fs.out")"
cmp <(grep -a -v '^# Indexed on:' "$work/plain/sample.kwestix") \
    <(grep -a -v '^# Indexed on:' "$work/conf/sample.kwestix") >/dev/null ||
  fail "kwest.conf's defaults index the sample collection differently from no configuration"

# A crawl reads the crawler's defaults (a start path without a server fetches nothing).
"$kwestix" -S http -c "$work/http.conf" -i nowhere -f "$work/crawl.kwestix" -v 0 >"$work/http.out" ||
  fail "kwest.conf's crawler defaults: $(cat "$work/http.out")"
! grep -a -q 'Bad directive' "$work/http.out" || fail "$(cat "$work/http.out")"

# --- utf8.conf -------------------------------------------------------------
mkdir "$work/utf8"
printf '<html><head><title>Crème brûlée</title></head><body>Привет мир, naïve Straße</body></html>\n' \
  >"$work/utf8/page.html"
"$kwestix" -c "$src/sample/utf8.conf" -i "$work/utf8" -f "$work/utf8.kwestix" -v 0 >"$work/utf8.out" ||
  fail "utf8.conf: $(cat "$work/utf8.out")"
! grep -a -q 'Bad directive' "$work/utf8.out" || fail "$(cat "$work/utf8.out")"
"$kwestix" -D "$work/utf8.kwestix" >"$work/utf8.decoded"
for word in crème brûlée Привет мир naïve straße; do
  grep -a -q "^$word:" "$work/utf8.decoded" || fail "utf8.conf did not keep $word whole"
done
"$kwestix" -w 'Привет and crème' -f "$work/utf8.kwestix" | grep -a -q '^# Number of hits: 1$' ||
  fail "a search for UTF-8 words in the utf8.conf index"
# The defaults cut the same page into pieces.
"$kwestix" -i "$work/utf8" -f "$work/default.kwestix" -v 0 >/dev/null
! "$kwestix" -D "$work/default.kwestix" | grep -a -q '^crème:' || fail "the defaults kept crème whole"
echo "sample configurations checked"
