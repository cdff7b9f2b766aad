#!/usr/bin/env bash
# Runs the feed benchmark: makes a 500-item RSS 2.0 feed (Windows-1251) and
# times bench_feed (read, parse, render, write the page file) against
# `xmllint --noout` on the same file in one hyperfine run; then the
# in-process time of parse and write alone. The same hyperfine run times two
# floors under bench_feed's process time: a program that only loads QtCore,
# and one that also decodes the file and runs QXmlStreamReader over it.
#
#   bench/feed/run.sh BUILD_DIR [RUNS=30]
set -euo pipefail
build=${1:?usage: bench/feed/run.sh BUILD_DIR [RUNS]}
runs=${2:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_feed_gen" "$work/feed.xml" 500
xmllint --noout "$work/feed.xml"
hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/pair.json" \
  "$build/bench/bench_feed $work/feed.xml $work/page.htm" "xmllint --noout $work/feed.xml" \
  "$build/bench/bench_qtcore_start" "$build/bench/bench_xmlstream_floor $work/feed.xml" >/dev/null
python3 - "$work/pair.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
ours, peer = r[0], r[1]
print("bench_feed   median %.1f ms (user %.1f, system %.1f)" % (ours["median"] * 1e3, ours["user"] * 1e3, ours["system"] * 1e3))
print("xmllint      median %.1f ms (user %.1f, system %.1f)" % (peer["median"] * 1e3, peer["user"] * 1e3, peer["system"] * 1e3))
print("ratio of medians %.2f (target <= 1.00), of CPU time %.2f" % (
    ours["median"] / peer["median"], (ours["user"] + ours["system"]) / (peer["user"] + peer["system"])))
for floor, what in zip(r[2:], ("QtCore start alone", "QtCore start + decode + QXmlStreamReader")):
    print("%s median %.1f ms (user %.1f, system %.1f): %.2f of xmllint's time, %.2f of its CPU" % (
        what, floor["median"] * 1e3, floor["user"] * 1e3, floor["system"] * 1e3, floor["median"] / peer["median"],
        (floor["user"] + floor["system"]) / (peer["user"] + peer["system"])))
PY
"$build/bench/bench_feed" "$work/feed.xml" "$work/page.htm" --repeat 50
