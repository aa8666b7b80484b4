#!/usr/bin/env bash
# The package under a real systemd: a minimal Debian 12 booted with
# systemd-nspawn, on a private network (a veth pair, nothing routed out), the
# package installed inside as the README's install section says, then checked
# through systemctl, journalctl and the wire: status, logins on both ports, an
# upload, the backup unit, the files' modes, the exposure, the network going
# down and up, stop, upgrade and purge.
#
# MERVANE_DEB: a package built already (scripts/build-deb.sh); without it the
# test builds one. Exits 77 (skipped) with the reason when this machine
# cannot boot a container.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
started=$(date +%s)

skip() { echo "system test SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "it needs root (debootstrap and systemd-nspawn)"
for tool in systemd-nspawn debootstrap nsenter ip python3; do
  command -v "$tool" >/dev/null || skip "no $tool here (scripts/setup.sh --test installs it)"
done

work=$(mktemp -d /var/tmp/mervane-systest-XXXXXX)
name="mst$(( $$ % 100000 ))"
veth="ve-$name"
# A /24 of our own for the veth pair: none this machine has (another run's).
for n in $(seq $(( $$ % 250 + 1 )) 250) $(seq 1 250); do
  net="10.213.$n"
  ip -o -4 addr show | grep -q " $net\." || break
done
host="$net.1" guest="$net.2"
nspawn="" leader=""
cleanup() {
  if [ -n "$nspawn" ] && kill -0 "$nspawn" 2>/dev/null; then
    kill -TERM "$nspawn" 2>/dev/null || true  # the container powers off
    for _ in $(seq 100); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$nspawn" 2>/dev/null || true
    wait "$nspawn" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
step() { echo "system test [$(( $(date +%s) - started ))s]: $*"; }
fail() {
  echo "system test FAILED: $*"
  if [ -n "$leader" ]; then
    inside systemctl status --no-pager mervane mervane-backup 2>&1 | tail -n 30 || true
    inside journalctl --no-pager -n 40 2>&1 || true
  fi
  exit 1
}
# A command inside the container, as its root, with a clean environment.
inside() {
  timeout 120 nsenter -t "$leader" -a -r -w -- /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 SYSTEMD_PAGER= SYSTEMD_COLORS=0 "$@"
}
wire() { python3 "$here/wire.py" "$@"; }
# Waits up to $1 seconds for a command to succeed.
within() {
  local seconds=$1; shift
  for _ in $(seq $(( seconds * 5 ))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.2; done
  return 1
}

deb=${MERVANE_DEB:-}
if [ -z "$deb" ]; then
  step "building the package"
  deb=$("$repo/scripts/build-deb.sh" "$work/deb" | tail -n 1)
fi
[ -f "$deb" ] || fail "no package at $deb"
step "the Debian root"
# The package's dependencies by name (the first of alternatives).
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/[[:space:]]//g' | grep . | paste -sd, -)
rc=0
root=$("$here/nspawn_root.sh" "$depends") || rc=$?
[ "$rc" -ne 3 ] || skip "the package archive apt uses cannot be reached to make the Debian root"
[ "$rc" -eq 0 ] || fail "cannot make the Debian root"
version=$(dpkg-deb -f "$deb" Version)
cp -a --reflink=auto "$root" "$work/root"
# Beside the root's own: the README's install section runs in /root.
mkdir -p "$work/root/root/build-deb"
cp "$deb" "$work/root/root/build-deb/"

probe=$(systemd-nspawn -q -D "$work/root" --register=no --keep-unit /bin/true 2>&1) ||
  skip "systemd-nspawn cannot run a container here: $probe"

step "booting the container (systemd-nspawn -b)"
systemd-nspawn -q -D "$work/root" -M "$name" -b --register=no --keep-unit --network-veth \
  --console=passive >"$work/nspawn.log" 2>&1 &
nspawn=$!
for _ in $(seq 100); do
  leader=$(pgrep -P "$nspawn" -x systemd || true)
  [ -n "$leader" ] && break
  kill -0 "$nspawn" 2>/dev/null || { cat "$work/nspawn.log"; fail "systemd-nspawn ended"; }
  sleep 0.1
done
[ -n "$leader" ] || fail "no systemd in the container"
state=$(inside systemctl is-system-running --wait || true)
case "$state" in running | degraded) ;; *) fail "the container's systemd is $state" ;; esac
[ "$(inside cat /proc/1/comm)" = systemd ] || fail "PID 1 inside is not systemd"

step "the private network: $host here, $guest inside"
ip addr add "$host/24" dev "$veth"
ip link set "$veth" up
inside ip addr add "$guest/24" dev host0
inside ip link set host0 up

step "the README's install section, word for word"
readme_block() {  # the first sh block under a heading
  awk -v h="$1" '$0 == h { under = 1; next } under && /^```sh/ { code = 1; next }
                 code && /^```/ { exit } code { print }' "$repo/README.md"
}
install=$(readme_block "## Installing" | tail -n +2)  # its first line, the build, was done here
echo "$install" | sed 's/^/  # /'
printf 'pw-t1\n' | inside bash -ec "cd /root && $install" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "the README's install section"; }

step "systemctl: active (running), its status text naming both ports"
status=$(inside systemctl status --no-pager mervane || true)
echo "$status" | grep -q "Active: active (running)" || { echo "$status"; fail "mervane is not active (running)"; }
echo "$status" | grep -q 'Status: "serving tablets on 0.0.0.0:8060, browsers on 0.0.0.0:8061"' ||
  { echo "$status"; fail "the status text does not name both ports"; }
[ "$(inside mervane --version | cut -d' ' -f2)" = "$version" ] || fail "--version is not the package's $version"

private() {  # no file or folder under /var/lib/mervane that others may read
  local open
  open=$(inside find /var/lib/mervane -perm /o=rwx -printf '%m %p\n')
  [ -z "$open" ] || fail "open to every user ($1): $open"
  inside runuser -u nobody -- head -c 15 /var/lib/mervane/TavrinDb.db >/dev/null 2>&1 &&
    fail "user nobody reads the database ($1)"
  return 0
}

step "on the wire: logins on both ports, a wrong password, an upload"
[ "$(wire login "$guest" 8060 t1 pw-t1)" = 1 ] || fail "the tablets' login of t1"
[ "$(wire login "$guest" 8060 t1 wrong)" = 2 ] || fail "a wrong password was not refused"
[ "$(wire weblogin "$guest" 8061 t1 pw-t1)" = "1 cookie" ] || fail "the browsers' login of t1"
[ "$(wire weblogin "$guest" 8061 t1 wrong)" = "2 " ] || fail "a wrong password on the web port was not refused"
# t1 is online now, and one account logs in once: a student uploads.
printf 'pw-s1\n' | inside mervane user add s1 --name "Student One" --role student >/dev/null || fail "user add s1"
answer=$(printf 'a picture' | wire upload "$guest" 8060 s1 pw-s1 pic.png 2>&1) || true
[ "$answer" = 1 ] || fail "the upload answered: $answer"
uploaded=$(inside find /var/lib/mervane/work -name pic.png -type f)
[ -n "$uploaded" ] && [ "$(inside cat "$uploaded")" = "a picture" ] || fail "the uploaded file is not in the work folder"
private "before the backup"

step "the backup unit"
inside systemctl start mervane-backup.service || fail "systemctl start mervane-backup.service"
[ "$(inside systemctl show -p Result --value mervane-backup.service)" = success ] || fail "the backup's result"
private "after the backup"
copy=$(inside sh -c 'ls /var/lib/mervane/TavrinDb.db.backup-*.db' | tail -n 1)
[ -n "$copy" ] || fail "the backup unit made no copy"
inside mervane db check "$copy" >"$work/check.log" 2>&1 || { cat "$work/check.log"; fail "db check of the copy"; }
grep -q ": ok (schema version" "$work/check.log" || fail "db check of the copy: $(cat "$work/check.log")"
grep -q "warning:" "$work/check.log" && fail "db check warns: $(cat "$work/check.log")"

step "the README's backup example, word for word"
backup=$(readme_block "## Backups")
inside bash -ec "$backup" >"$work/backup.log" 2>&1 || { cat "$work/backup.log"; fail "the README's backup example"; }
grep -q ": ok (schema version" "$work/backup.log" || { cat "$work/backup.log"; fail "the README's backup check"; }

step "systemd-analyze security (live)"
exposure=$(inside systemd-analyze security mervane.service 2>/dev/null |
           sed -n 's/.*Overall exposure level for mervane.service: \([0-9.]*\).*/\1/p')
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }' || fail "exposure '$exposure' is above 2.0"
step "exposure $exposure"

step "one journal line per log line at log-level debug"
inside sed -i 's/^# log-level = .*/log-level = "debug"/' /etc/mervane/mervane.toml
since=$(inside date '+%Y-%m-%d %H:%M:%S')
sleep 1
inside systemctl restart mervane || fail "restart at debug level"
within 10 sh -c "[ \"\$(python3 '$here/wire.py' login '$guest' 8060 t1 pw-t1)\" = 1 ]" || fail "no login after the restart"
journal=$(inside journalctl -u mervane --since "$since" -o cat --no-pager)
started_lines=$(echo "$journal" | grep -c "Service started" || true)
listening_lines=$(echo "$journal" | grep -c "listening on" || true)
[ "$started_lines" = 1 ] && [ "$listening_lines" = 1 ] ||
  { echo "$journal" | head -n 20; fail "the journal has 'Service started' $started_lines times, 'listening on' $listening_lines"; }

step "the network goes down and comes up"
inside ip link set host0 down
within 10 inside sh -c "journalctl -u mervane --since '$since' -o cat | grep -q 'network down: server stopped'" ||
  fail "the server did not follow the network down"
inside systemctl status --no-pager mervane | grep -q 'Status: "waiting for the network"' || fail "no status while down"
inside ip link set host0 up
within 15 sh -c "[ \"\$(python3 '$here/wire.py' login '$guest' 8060 t1 pw-t1)\" = 1 ]" ||
  fail "no login within 15 s after the network came up"

step "systemctl stop: exit 0 within 5 s"
t0=$(date +%s%N)
inside systemctl stop mervane || fail "systemctl stop"
ms=$(( ($(date +%s%N) - t0) / 1000000 ))
[ "$ms" -le 5000 ] || fail "stop took $ms ms"
[ "$(inside systemctl show -p ExecMainStatus --value mervane)" = 0 ] || fail "the service did not exit 0"
[ "$(inside systemctl show -p Result --value mervane)" = success ] || fail "the stop's result"
step "stopped in $ms ms"
inside systemctl start mervane

step "upgrading to a newer build (which closes what an earlier version left open)"
inside chmod 0755 /var/lib/mervane
inside chmod 0644 /var/lib/mervane/TavrinDb.db "$copy"
mkdir "$work/repack"
dpkg-deb -R "$deb" "$work/repack/root"
sed -i 's/^Version: .*/&+1/' "$work/repack/root/DEBIAN/control"
dpkg-deb -b "$work/repack/root" "$work/root/root/mervane-newer.deb" >/dev/null
inside apt-get install -y --no-install-recommends /root/mervane-newer.deb >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "the upgrade"; }
[ "$(inside dpkg-query -W -f='${Version}' mervane)" = "$version+1" ] || fail "the newer build is not installed"
within 15 sh -c "[ \"\$(python3 '$here/wire.py' login '$guest' 8060 t1 pw-t1)\" = 1 ]" || fail "t1 cannot log in after the upgrade"
inside mervane user list | grep -q "^t1	" || fail "t1 was lost in the upgrade"
inside test -f "$copy" || fail "the upgrade lost the backup copy"
private "after the upgrade"

step "purging"
inside apt-get purge -y mervane >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "purge"; }
for f in /var/lib/mervane /etc/mervane /usr/bin/mervane /lib/systemd/system/mervane.service; do
  inside test -e "$f" && fail "purge left $f"
done
inside systemctl is-active mervane >/dev/null 2>&1 && fail "mervane is still active after the purge"
step "passed in $(( $(date +%s) - started )) s"
