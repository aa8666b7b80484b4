#!/usr/bin/env bash
# Installs what building, running and testing Mervane needs on Debian 12.
set -euo pipefail
pkgs=(build-essential cmake pkg-config
      libsqlite3-dev libjsoncpp-dev libsodium-dev libcli11-dev libtomlplusplus-dev libsystemd-dev
      libgtest-dev libgmock-dev googletest sqlite3 iproute2 systemd
      clang-14 libclang-rt-14-dev
      libjs-chart.js chromium chromium-driver python3-selenium)
if [ "${1:-}" = "--bench" ]; then pkgs+=(wrk nginx-light procps); fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
