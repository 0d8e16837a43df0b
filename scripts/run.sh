#!/usr/bin/env bash
# Installs what is missing, builds the firmware and boots it on the simulated chip.
# The set-up shows one line per step; the package manager's and the compiler's output
# go to build/logs/install.log and build/logs/build.log (SETUP_LOG_DIR= shows them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export SETUP_LOG_DIR="${SETUP_LOG_DIR-$root/build/logs}"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" selvarnfw
exec "$root/build/firmware/selvarnfw" "$@"
