#!/usr/bin/env bash
# Builds the Debian package of an edition into build/package/.
#   scripts/build-deb.sh [-DKVT_EDITION_NAME=... -DKVT_STAT_HOST=... ...]
# Without arguments it packages the demo edition. Install the result with
#   sudo apt install ./build/package/kvtquelt_<version>_<arch>.deb
# The demo edition builds in the provider and update CAs of build/demo/ (made there when
# missing), so the installed program trusts the fake provider that
# scripts/run-demo.sh starts (scripts/run-demo.sh --provider-only).
# The configured values stay in build/package/CMakeCache.txt; delete that
# folder before packaging another edition.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset package -DKVT_PROVIDER_CA_DIR="$(pwd)/build/demo/provider-ca" \
    -DKVT_UPDATE_CA_DIR="$(pwd)/build/demo/update-ca" "$@"
cmake --build --preset package -j"$(nproc)"
rm -f build/package/*.deb
(cd build/package && cpack -G DEB)
echo "Install it with: sudo apt install ./$(ls build/package/*.deb)"
