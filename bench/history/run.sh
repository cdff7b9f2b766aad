#!/bin/sh
# Three years of hourly rows (26,280) through the real store, three times on
# fresh files, then the cost of queueing samples from the caller's thread:
# in a burst, and one at a time with the worker idle (as the program does);
# reading them back, and the history chart drawing as many per frame.
#
#   bench/history/run.sh BUILD_DIR [ROWS] [RUNS]
set -eu
build=${1:?usage: run.sh BUILD_DIR [ROWS] [RUNS]}
rows=${2:-26280}
runs=${3:-3}
bench="$build/bench/bench_history"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
i=0
while [ "$i" -lt "$runs" ]; do
    rm -f "$work"/history.sqlite*
    "$bench" insert "$work/history.sqlite" "$rows"
    i=$((i + 1))
done
ls -l "$work/history.sqlite"
# Reading them back, as the history window reads its range.
"$bench" read "$work/history.sqlite" 15
rm -f "$work"/history.sqlite*
"$bench" enqueue "$work/history.sqlite" "$rows"
rm -f "$work"/history.sqlite*
"$bench" spaced "$work/history.sqlite" 2000
# The chart drawing the same number of rows, per frame.
QT_QPA_PLATFORM=offscreen "$build/bench/bench_history_draw" 31
