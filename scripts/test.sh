#!/usr/bin/env bash
# Installs what is missing, builds the test edition and runs every test.
#   scripts/test.sh          the plain build (preset test)
#   scripts/test.sh --asan   the same suite under ASan+UBSan (preset asan)
#   scripts/test.sh --tsan   the worker tests under ThreadSanitizer (preset tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=test
case "${1:-}" in
  "") ;;
  --asan) preset=asan ;;
  --tsan) preset=tsan ;;
  *) echo "usage: $0 [--asan|--tsan]" >&2; exit 2 ;;
esac
scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j"$(nproc)"
ctest --preset "$preset" -j"$(nproc)"
