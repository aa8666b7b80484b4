#!/usr/bin/env bash
# Builds the server and runs it in the foreground on a demo database.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DMERVANE_E2E=OFF -DMERVANE_BENCH=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target mervane
mkdir -p demo
[ -f demo/TavrinDb.db ] || ./build-release/mervane db init --demo --db demo/TavrinDb.db
exec ./build-release/mervane serve --db demo/TavrinDb.db --work-folder "$PWD/demo/work" --network always "$@"
