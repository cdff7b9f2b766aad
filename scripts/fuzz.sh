#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ (clang, ASan+UBSan, build/fuzz) and
# runs each for SECONDS (default 60), at most JOBS (default 2) at a time.
# A finding leaves its input in build/fuzz/findings/<target>/ and makes the
# script fail; new inputs the fuzzer finds go to build/fuzz/corpus/<target>/,
# never into the committed seeds in fuzz/corpus/.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=${JOBS:-2}

# What the fuzz build needs beyond scripts/packages.txt.
need=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${need[@]}"
fi
scripts/install-deps.sh

flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DKVT_FUZZ=ON -DKVT_BUILD_TESTS=OFF -DKVT_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS="$flags" \
  -DKVT_EDITION_NAME=test -DKVT_STAT_HOST=localhost:28443 -DKVT_FALLBACK_ADDRESS=127.0.0.2:28443 \
  -DKVT_WEB_HOST=localhost:28080 >/dev/null
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(ini kpf status gzip detail feed version)
cmake --build build/fuzz -j"${jobs}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
run_one() {
  local t=$1 work=build/fuzz/corpus/$1 found=build/fuzz/findings/$1
  mkdir -p "$work" "$found"
  # -rss_limit_mb: the gzip target unpacks up to its 8 MB cap, far below this.
  local dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  if build/fuzz/fuzz/fuzz_"$t" "$work" "fuzz/corpus/$t" "${dict[@]}" -max_total_time="$seconds" -timeout=25 \
       -rss_limit_mb=2048 -max_len=65536 -artifact_prefix="$found/" -print_final_stats=1 \
       >"build/fuzz/$t.log" 2>&1; then
    echo "fuzz_$t: no finding in ${seconds}s ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build/fuzz/$t.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz_$t: FINDING, input saved in $found/ (log: build/fuzz/$t.log)"
    grep -m5 -E 'ERROR|runtime error|SUMMARY|deadly|Test unit written' "build/fuzz/$t.log" || tail -20 "build/fuzz/$t.log"
    return 1
  fi
}
status=0
pids=()
names=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  names+=("$t")
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
