#!/usr/bin/env bash
# Installs what is missing, builds Mirelo and starts it on the default
# simulated device (a window where a display is reachable, headless otherwise).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target mirelo mirelo-device
# On a headless device mirelo says itself where it runs and how to reach it.
exec build/default/bin/mirelo "$@"
