#!/bin/sh
# Loads and saves a large main.ini through the real settings code, each
# paired with a yardstick under hyperfine, and prints the median ratio of
# the paired runs. The yardsticks:
#   load: cat FILE > /dev/null            (one read of the whole file)
#   save: cp FILE COPY && sync COPY       (one write of the whole file, synced)
#
#   bench/settings/run.sh BUILD_DIR [MEGABYTES] [RUNS]
set -eu
build=${1:?usage: run.sh BUILD_DIR [MEGABYTES] [RUNS]}
mb=${2:-50}
runs=${3:-10}
bench="$build/bench/bench_settings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ini="$work/main.ini"
"$bench" gen "$ini" "$mb"
ls -l "$ini"

hyperfine --style basic --warmup 2 --runs "$runs" --export-json "$work/load.json" \
    -n load "'$bench' load '$ini'" \
    -n 'cat' "cat '$ini' > /dev/null"
hyperfine --style basic --warmup 2 --runs "$runs" --export-json "$work/save.json" \
    -n save "'$bench' save '$ini'" \
    -n 'cp+sync' "cp '$ini' '$work/copy' && sync '$work/copy'"

python3 - "$work/load.json" "$work/save.json" <<'PY'
import json, statistics, sys
for path in sys.argv[1:]:
    r = json.load(open(path))["results"]
    ours, peer = r[0], r[1]
    pairs = [a / b for a, b in zip(ours["times"], peer["times"])]
    print(f'{ours["command"]:>5}: median {statistics.median(ours["times"])*1000:8.1f} ms   '
          f'{peer["command"]}: median {statistics.median(peer["times"])*1000:8.1f} ms   '
          f'median ratio of {len(pairs)} pairs: {statistics.median(pairs):.2f}')
PY
