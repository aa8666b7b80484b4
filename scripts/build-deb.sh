#!/usr/bin/env bash
# Builds the Debian package from this tree into build-deb/ (or the folder
# given) and prints the .deb's path. Needs the packages of
# 'scripts/setup.sh --package'.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-deb}")
version=$(dpkg-parsechangelog -S Version)
stage=$(mktemp -d /tmp/mervane-deb-XXXXXX)
trap 'rm -rf "$stage"' EXIT
# Only what the package is built from; the work tree's build folders stay out.
src="$stage/mervane-$version"
mkdir -p "$src"
cp -r CMakeLists.txt README.md cmake src doc debian "$src/"
build=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
(cd "$src" && MERVANE_BUILD="$build" DEB_BUILD_OPTIONS="parallel=$(( $(nproc) < 8 ? $(nproc) : 8 )) nocheck" \
  dpkg-buildpackage -us -uc -b >"$stage/build.log" 2>&1) || { tail -n 60 "$stage/build.log"; exit 1; }
mkdir -p "$out"
deb=$(ls "$stage"/mervane_"$version"_*.deb)
cp "$deb" "$out/"
echo "$out/$(basename "$deb")"
