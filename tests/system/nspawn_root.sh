#!/usr/bin/env bash
# nspawn_root.sh [PACKAGE,...]
# Prints the path of a minimal Debian 12 root for the system test, made with
# debootstrap from the archive this machine's apt uses and kept under
# /var/cache/mervane-test/ (outside the clone, so a fresh clone reuses it),
# named by a hash of the mirror, the suite and the package list: a change to
# either makes a new one. The root is never booted itself; the test boots a
# copy. Needs root, debootstrap and the network on a first run: exits 3 when
# the archive cannot be reached.
set -euo pipefail
cache=${MERVANE_TEST_CACHE:-/var/cache/mervane-test}
suite=bookworm
# The test's own needs, and the package's dependencies given as the argument
# (a,b,c): inside, the container has no way out, so apt installs the .deb
# with what is there.
packages=$(printf '%s\n' systemd systemd-sysv dbus iproute2 sudo ${1//,/ } | sort -u | paste -sd, -)
mirror=$(apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(COMPONENT) $(TARGET_OF)' 2>/dev/null |
         awk -v s="$suite" '$2 == s && $3 == "main" && $4 == "deb" { print $1; exit }')
[ -n "$mirror" ] || { echo "no apt source for $suite main on this machine" >&2; exit 1; }
key=$(printf '%s\n' "$mirror" "$suite" "minbase" "$packages" | sha256sum | cut -c1-16)
root="$cache/root-$key"
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9
if [ ! -f "$root/.complete" ]; then
  rm -rf "$root" "$root.new"
  echo "making a Debian root with debootstrap from $mirror (once; then cached as $root)" >&2
  # Twice: a mirror's passing failure to serve one package should not fail a run.
  made=""
  for _ in 1 2; do
    rm -rf "$root.new"
    debootstrap --variant=minbase --include="$packages" "$suite" "$root.new" "$mirror" >"$cache/debootstrap.log" 2>&1 &&
      { made=yes; break; }
    grep -q "Couldn't download packages" "$cache/debootstrap.log" || break
  done
  if [ -z "$made" ]; then
    tail -n 20 "$cache/debootstrap.log" >&2
    rm -rf "$root.new"
    # 3: the archive cannot be reached from here (no root is made, none is wrong).
    grep -q "Failed getting release file\|Temporary failure resolving\|Could not resolve\|Connection refused\|Network is unreachable" \
      "$cache/debootstrap.log" && exit 3
    exit 1
  fi
  rm -rf "$root.new"/var/cache/apt/archives/*.deb
  touch "$root.new/.complete"
  mv "$root.new" "$root"
fi
echo "$root"
