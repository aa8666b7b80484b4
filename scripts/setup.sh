#!/usr/bin/env bash
# Installs what building and running Mervane needs on Debian 12. Options add
# more: --test the test, fault-test and fuzzing tools (and what building the
# package needs), --package building and checking the Debian package, --bench
# the benchmark tools as well as the test tools.
set -euo pipefail
pkgs=(build-essential cmake pkg-config
      libsqlite3-dev libjsoncpp-dev libsodium-dev libcli11-dev libtomlplusplus-dev libsystemd-dev
      libjs-chart.js libldap-dev brotli libpugixml-dev)
package=(debhelper dpkg-dev lintian)
tests=(libgtest-dev libgmock-dev googletest sqlite3 iproute2 systemd util-linux python3
       clang-14 libclang-rt-14-dev "${package[@]}"
       chromium chromium-driver python3-selenium nginx-light
       slapd ldap-utils openssl
       systemd-container debootstrap
       fonts-wqy-zenhei)
for arg in "$@"; do
  case "$arg" in
    --test) pkgs+=("${tests[@]}") ;;
    --package) pkgs+=("${package[@]}") ;;
    --bench) pkgs+=("${tests[@]}" wrk nginx-light procps) ;;
    *) echo "setup.sh: unknown option $arg (--test, --package, --bench)" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update
  # The tests run slapd of their own on a loopback port: the package's system
  # instance must not start (nor ask for an admin password).
  own_policy=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
    $SUDO chmod 755 /usr/sbin/policy-rc.d
    own_policy=1
  fi
  echo "slapd slapd/no_configuration boolean true" | $SUDO debconf-set-selections 2>/dev/null || true
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
  [ -n "$own_policy" ] && $SUDO rm -f /usr/sbin/policy-rc.d
  if command -v systemctl >/dev/null && [ -d /run/systemd/system ] && dpkg-query -W slapd >/dev/null 2>&1; then
    $SUDO systemctl disable --now slapd >/dev/null 2>&1 || true
  fi
fi
# The browser tests inject axe-core (npm) into the pages from tests/browser/node_modules.
for arg in "$@"; do
  if [ "$arg" = --test ] || [ "$arg" = --bench ]; then
    command -v npm >/dev/null || { SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
      DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends npm; }
    npm install --prefix "$(dirname "$0")/../tests/browser" --no-audit --no-fund --omit=dev
    break
  fi
done
