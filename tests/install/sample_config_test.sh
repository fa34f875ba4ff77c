#!/usr/bin/env bash
# The sample configurations do what they say.
#   sample_config_test.sh <kwestix> <source dir> <directive reference>
# kwest.conf: every directive of the reference is shown, and only those; with
# its default lines taken out of their comments it reads without a bad
# directive and indexes the sample collection exactly as no configuration
# does. site.conf: it reads cleanly, indexes pages only and not their
# comments, and finds UTF-8 words in any case and with or without accents.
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

# --- site.conf -------------------------------------------------------------
mkdir "$work/site"
printf '<html><head><title>Cr&egrave;me br\xc3\xbbl\xc3\xa9e</title></head><body>\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xd0\xbc\xd0\xb8\xd1\x80, na\xc3\xafve Stra\xc3\x9fe<!-- hidden --></body></html>\n' \
  >"$work/site/page.html"
printf 'body { color: red }\n' >"$work/site/style.css"
"$kwestix" -c "$src/sample/site.conf" -i "$work/site" -f "$work/site.kwestix" -v 0 >"$work/site.out" ||
  fail "site.conf: $(cat "$work/site.out")"
! grep -a -q 'Bad directive' "$work/site.out" || fail "$(cat "$work/site.out")"
"$kwestix" -D "$work/site.kwestix" >"$work/site.decoded"
for word in creme brulee привет мир naive strasse; do
  grep -a -q "^$word:" "$work/site.decoded" || fail "site.conf did not index $word"
done
for word in hidden color; do
  ! grep -a -q "^$word:" "$work/site.decoded" || fail "site.conf indexed $word"
done
"$kwestix" -w 'ПРИВЕТ and CRÈME and straße' -f "$work/site.kwestix" | grep -a -q '^# Number of hits: 1$' ||
  fail "a search in the site.conf index"
echo "sample configurations checked"
