#!/usr/bin/env bash
# Builds the demo edition and starts it against the fake provider on loopback.
# Log in with login "demo" and password "demo" (the wizard asks on first start).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset demo
cmake --build --preset demo -j"$(nproc)"

state=build/demo/fake-provider
mkdir -p "$state"
rm -f "$state/ready.json"
python3 tools/fake_provider.py --state-dir "$state" --https-port 18443 --http-port 18080 \
  --ready-file "$state/ready.json" &
provider=$!
trap 'kill $provider 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -s "$state/ready.json" ] && break
  kill -0 $provider 2>/dev/null || { echo "the fake provider did not start" >&2; exit 1; }
  sleep 0.1
done
echo "Fake provider on https://localhost:18443 and http://localhost:18080 (log: $state/requests.log)"
build/demo/bin/kvtquelt "$@"
