#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the unit and
# whole-server tests, then the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMERVANE_SANITIZE=ON -DMERVANE_E2E=OFF >/dev/null
cmake --build build-asan -j"$jobs" --target mervane_tests
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs" -L unit)
if [ -x scripts/fuzz.sh ]; then ./scripts/fuzz.sh; fi
echo "all tests passed"
