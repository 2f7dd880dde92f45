#!/usr/bin/env bash
# Installs what is missing, builds Mirelo and starts it on the default
# simulated device (a window where a display is reachable, headless otherwise).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target mirelo mirelo-device
echo "run: starting build/default/bin/mirelo (drive it with build/default/bin/mirelo-device; see README)"
exec build/default/bin/mirelo "$@"
