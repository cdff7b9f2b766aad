#!/usr/bin/env bash
# Builds the demo edition and starts it against the fake provider on loopback.
#   scripts/run-demo.sh [--update] [--provider-only] [program options]
# Log in with login "demo" and password "demo" (the wizard asks on first start).
# The demo keeps its settings, profiles, cache and autostart entry in its own
# XDG folders under build/demo/, so nothing of it lands in the user's home.
#   --update         the provider publishes a newer version (1.1.2.0) with a
#                    signed package, so the program offers it; without it the
#                    provider publishes the version you run and offers nothing
#   --provider-only  starts the fake provider alone, until Ctrl+C, for a demo
#                    package built by scripts/build-deb.sh and installed
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
update=0
provider_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --update) update=1 ;;
    --provider-only) provider_only=1 ;;
    *) break ;;
  esac
  shift
done
scripts/install-deps.sh
# Configure only once: a configured tree rebuilds itself when CMake files change.
# Configuring makes the provider CA the demo builds in (build/demo/provider-ca).
[ -f build/demo/build.ninja ] || cmake --preset demo
if [ $provider_only = 1 ]; then
  cmake --build --preset demo -j"$(nproc)" --target kvt_update_demo
else
  cmake --build --preset demo -j"$(nproc)"
fi

home=$top/build/demo/home
export XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data \
  XDG_STATE_HOME=$home/state
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME"
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
  export XDG_RUNTIME_DIR=$home/runtime
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fi

state=build/demo/fake-provider
ca=build/demo/provider-ca
mkdir -p "$state"
rm -f "$state/ready.json"
# The version the provider announces: the program's own, so nothing is
# offered; with --update a newer one, with a small package signed by the demo
# update CA that this build trusts (made in build/demo/update-demo).
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/demo/CMakeCache.txt)
[ $update = 1 ] && version=1.1.2.0
# It serves the certificate of the provider CA the demo has built in.
python3 tools/fake_provider.py --state-dir "$state" --https-port 18443 --http-port 18080 \
  --ca-cert "$ca/ca.pem" --ca-key "$ca/ca.key" --cert "$ca/server.pem" --key "$ca/server.key" \
  --publish-dir build/demo/update-demo --published-version "$version" --ready-file "$state/ready.json" &
provider=$!
trap 'kill $provider 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [ -s "$state/ready.json" ] && break
  kill -0 $provider 2>/dev/null || { echo "the fake provider did not start" >&2; exit 1; }
  sleep 0.1
done
echo "Fake provider on https://localhost:18443 and http://localhost:18080 (log: $state/requests.log)"
echo "It publishes version $version."
if [ $provider_only = 1 ]; then
  echo "Start the installed demo program now; Ctrl+C ends the fake provider."
  wait $provider
  exit 0
fi
echo "Demo folders: $home"
# Without a session bus D-Bus would autolaunch one and write under ~/.dbus.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  dbus-run-session -- build/demo/bin/kvtquelt "$@"
else
  build/demo/bin/kvtquelt "$@"
fi
