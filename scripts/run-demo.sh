#!/usr/bin/env bash
# Builds the demo edition and starts it against the fake provider on loopback.
# Log in with login "demo" and password "demo" (the wizard asks on first start).
# The demo keeps its settings, profiles, cache and autostart entry in its own
# XDG folders under build/demo/, so nothing of it lands in the user's home.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
scripts/install-deps.sh
# Configure only once: a configured tree rebuilds itself when CMake files change.
[ -f build/demo/build.ninja ] || cmake --preset demo
cmake --build --preset demo -j"$(nproc)"

home=$top/build/demo/home
export XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data \
  XDG_STATE_HOME=$home/state
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
  export XDG_RUNTIME_DIR=$home/runtime
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fi

state=build/demo/fake-provider
mkdir -p "$state"
rm -f "$state/ready.json"
# It publishes version 1.1.2.0 and a small package signed by the demo update
# CA that this build trusts (made in build/demo/update-demo at build time).
python3 tools/fake_provider.py --state-dir "$state" --https-port 18443 --http-port 18080 \
  --publish-dir build/demo/update-demo --ready-file "$state/ready.json" &
provider=$!
trap 'kill $provider 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -s "$state/ready.json" ] && break
  kill -0 $provider 2>/dev/null || { echo "the fake provider did not start" >&2; exit 1; }
  sleep 0.1
done
echo "Fake provider on https://localhost:18443 and http://localhost:18080 (log: $state/requests.log)"
echo "Demo folders: $home"
# Without a session bus D-Bus would autolaunch one and write under ~/.dbus.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  dbus-run-session -- build/demo/bin/kvtquelt "$@"
else
  build/demo/bin/kvtquelt "$@"
fi
