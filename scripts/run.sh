#!/usr/bin/env bash
# Installs what is missing, builds the firmware and boots it on the simulated chip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" selvarnfw
exec "$root/build/firmware/selvarnfw" "$@"
