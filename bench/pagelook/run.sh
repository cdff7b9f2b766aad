#!/bin/sh
# The news, messages and report pages drawn by the page view and by a
# headless Chromium from the same files, side by side, with the share of
# 8x8 tiles that differ (see pagelook.cpp). Fails when a page is over its
# limit: LIMIT for the feeds' pages, STAT_LIMIT for the report. The report
# stays further off: its table rows come out a pixel taller in the view
# than in the browser, and the view shares a table's width out among its
# columns otherwise, so its long tables drift by a row or so.
#   bench/pagelook/run.sh [BUILD_DIR] [OUT_DIR]
# Needs: the bench_pagelook target built, chromium (apt-get install chromium).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build/test}
out=${2:-/tmp/pagelook}
tool=$build/bench/bench_pagelook
width=728
height=${HEIGHT:-600}
limit=${LIMIT:-6.0}
stat_limit=${STAT_LIMIT:-15.0}
export QT_QPA_PLATFORM=offscreen
mkdir -p "$out"

base=$("$tool" base)
python3 - "$root/tools" "$out" "$base" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import fake_provider as fp
out, base = sys.argv[2], sys.argv[3]
def save(name, text, enc="cp1251"):
    with open(out + "/" + name, "wb") as f:
        f.write(text.encode(enc) if isinstance(text, str) else text)
save("news.xml", fp.news_feed("http://localhost/"))
save("mess.xml", fp.messages_feed(2))
save("stat-raw.htm", fp.summary_page(base, "demo", "normal", 1))
for path, text in fp.STYLESHEETS.items():
    save(path.rsplit("/", 1)[1], text)
save("graf.png", fp.traffic_graph("/inc/graf.php?uname=demo"), None)
PY
"$tool" feed "$out/news.xml" news "$out/news.htm"
"$tool" feed "$out/mess.xml" messages "$out/mess.htm"
"$tool" stat "$out/stat-raw.htm" "$out/stat.htm"

worst=ok
for page in news mess stat; do
    "$tool" render "$out/$page.htm" "$out/$page-view.png" $width $height
    chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --allow-file-access-from-files \
        --screenshot="$out/$page-browser.png" --window-size=$width,$height "file://$out/$page.htm" \
        >/dev/null 2>&1
    share=$("$tool" compare "$out/$page-view.png" "$out/$page-browser.png" "$out/$page-side.png")
    page_limit=$limit
    [ "$page" = stat ] && page_limit=$stat_limit
    verdict=$(awk -v s="$share" -v l="$page_limit" 'BEGIN { print (s <= l) ? "ok" : "OVER" }')
    [ "$verdict" = ok ] || worst=over
    printf '%-5s %6s %% of tiles differ (limit %s %%) %s  %s\n' "$page" "$share" "$page_limit" "$verdict" \
        "$out/$page-side.png"
done

# A feed item whose description nests 3,000 tables (about 18 kB of feed):
# the time from loading to a drawn page, given to the view as it is and as
# the view now gives it.
python3 - "$out/nested.htm" <<'PY'
import sys
open(sys.argv[1], "w").write("<html><body>" + "<table><tr><td>x" * 3000 + "deep"
                             + "</td></tr></table>" * 3000 + "</body></html>")
PY
raw=$("$tool" layout-raw "$out/nested.htm" 2>/dev/null) && raw="$raw ms" || raw="crashed (exit $?)"
printf 'nested tables: as written %s, bounded %s ms\n' "$raw" "$("$tool" layout "$out/nested.htm")"
[ "$worst" = ok ]
