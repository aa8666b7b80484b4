#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the unit and
# whole-server tests, the Debian package's test and the system test under a
# real systemd (as root), then the unit tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz
# targets.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh --test
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600 -LE system)

# Alone and after ctest: while installed, the package's /etc/mervane/mervane.toml
# is every mervane command's default settings file. It purges it at the end.
# One package for it and for the system test, which boots it under systemd in
# a container (and says why it is skipped where it cannot).
if [ "$(id -u)" -eq 0 ]; then
  deb=$(scripts/build-deb.sh build/deb | tail -n 1)
  MERVANE_DEB=$deb ./scripts/package-test.sh
  (cd build && MERVANE_DEB="$deb" ctest --output-on-failure -L system)
else
  echo "package test skipped: it needs root"
  (cd build && ctest --output-on-failure -L system)
fi

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMERVANE_SANITIZE=ON -DMERVANE_E2E=OFF >/dev/null
cmake --build build-asan -j"$jobs" --target mervane_tests
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$jobs" -L unit)
if [ -x scripts/fuzz.sh ]; then ./scripts/fuzz.sh; fi
echo "all tests passed"
