#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it on this
# machine, uses it as a school's IT person would (a teacher added with no
# flags, the unit's command line run as the service user, a login over the
# wire, a backup while it serves, an upgrade), then purges it and checks what
# is left. Runs as root; systemd need not be running. The package is purged
# at the end whatever happens: its /etc/mervane/mervane.toml would otherwise
# be read by every later mervane command on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "package test: needs root (it installs the package)"; exit 1; }

work=$(mktemp -d /tmp/mervane-pkgtest-XXXXXX)
server=""
sourceinstall=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  if [ -n "$sourceinstall" ]; then
    rm -f /etc/systemd/system/mervane.service
    rm -rf /etc/mervane /var/lib/mervane
  fi
  if dpkg-query -W -f='${Status}' mervane 2>/dev/null | grep -q "ok installed\|config-files"; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y mervane >/dev/null 2>&1 || dpkg --purge mervane >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package test FAILED: $*"; [ -f "$work/server.log" ] && tail -n 30 "$work/server.log"; exit 1; }
step() { echo "package test: $*"; }

if dpkg-query -W -f='${Status}' mervane 2>/dev/null | grep -q "installed"; then
  fail "a mervane package is installed already; purge it first (apt-get purge mervane)"
fi

if [ -n "${MERVANE_DEB:-}" ]; then
  deb=$MERVANE_DEB  # built once for this test and the system test
else
  step "building the package"
  deb=$(scripts/build-deb.sh "$work/deb" | tail -n 1)
fi
step "lintian $(basename "$deb")"
lintian --fail-on error "$deb" 2>&1 | grep -v "running with root privileges" || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors"

step "installing"
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install"; }
db=/var/lib/mervane/TavrinDb.db
for f in /usr/bin/mervane /etc/mervane/mervane.toml /lib/systemd/system/mervane.service \
         /lib/systemd/system/mervane-backup.timer /usr/share/man/man8/mervane.8.gz "$db"; do
  [ -e "$f" ] || fail "$f is missing after the install"
done
getent passwd mervane >/dev/null || fail "no system user mervane"
[ "$(stat -c %U:%a /var/lib/mervane)" = "mervane:750" ] || fail "/var/lib/mervane is $(stat -c %U:%a /var/lib/mervane)"
dpkg-query -W -f='${Conffiles}' mervane | grep -q "/etc/mervane/mervane.toml" || fail "the settings file is no conffile"
/usr/bin/mervane --version | grep -q "^mervane $(dpkg-deb -f "$deb" Version) (build " || fail "--version is not the package's"
exposure=$(systemd-analyze security --offline=true /lib/systemd/system/mervane.service 2>/dev/null |
           sed -n 's/.*Overall exposure level for mervane.service: \([0-9.]*\).*/\1/p')
step "systemd-analyze security: exposure $exposure"
systemd-analyze verify /lib/systemd/system/mervane.service /lib/systemd/system/mervane-backup.service \
  /lib/systemd/system/mervane-backup.timer >"$work/verify.log" 2>&1 || { cat "$work/verify.log"; fail "systemd-analyze verify"; }
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 2.0) }' || fail "exposure $exposure is above 2.0"

step "adding a teacher with no flags"
echo "pw-t9" | /usr/bin/mervane user add t9 --name "Teacher Nine" --role teacher >"$work/add.log" 2>&1 ||
  { cat "$work/add.log"; fail "user add"; }
/usr/bin/mervane user list | grep -q "^t9	Teacher Nine	teacher" || fail "user list does not show t9"
owned=$(find /var/lib/mervane -user root)
[ -z "$owned" ] || fail "root owns files of the service: $owned"

step "starting the unit's command line as user mervane"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
unitline() { sed -n "s/^$1=//p" /lib/systemd/system/mervane.service; }
user=$(unitline User)
# The unit's own command lines; this machine's port 8060 and its interfaces
# are not the test's, so it listens on a free loopback port in any case.
(cd /var/lib/mervane && setpriv --reuid="$user" --regid="$user" --init-groups $(unitline ExecStartPre)) >/dev/null ||
  fail "ExecStartPre"
(cd /var/lib/mervane && exec setpriv --reuid="$user" --regid="$user" --init-groups \
  $(unitline ExecStart) --port "$port" --web-port 0 --listen 127.0.0.1 --network always --log-level debug) >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 100); do
  grep -q "listening on" "$work/server.log" && break
  kill -0 "$server" 2>/dev/null || fail "the server ended at start"
  sleep 0.1
done
grep -q "listening on 127.0.0.1:$port" "$work/server.log" || fail "the server does not listen"

# One request over the wire: the answer's body.
post() {  # path user body
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'POST %s HTTP/1.1\r\nNET: tablet\r\nUSERID: %s\r\nContent-Length: %d\r\n\r\n%s' "$1" "$2" "${#3}" "$3" >&3
  local line length=0 body=""
  while IFS= read -r -t 5 line <&3; do
    line=${line%$'\r'}
    [ -z "$line" ] && break
    case "$line" in Content-Length:*) length=${line#Content-Length: } ;; esac
  done
  [ "$length" -gt 0 ] && IFS= read -r -t 5 -N "$length" body <&3
  exec 3>&-
  printf '%s' "$body"
}
step "logging in over the wire"
answer=$(post /Account/Login t9 "userid=t9&password=pw-t9")
case "$answer" in *'"resultCode":"1"'*) ;; *) fail "login answered: $answer" ;; esac
answer=$(post /Account/Login t9 "userid=t9&password=wrong")
case "$answer" in *'"resultCode":"2"'*) ;; *) fail "a wrong password answered: $answer" ;; esac
ps -o comm=,args= -u mervane | grep -q "^mervane *mervane password-helper" || fail "no password helper named mervane in ps"

step "backing up while it serves"
/usr/bin/mervane db backup /var/lib/mervane/test-copy.db >"$work/backup.log" 2>&1 || { cat "$work/backup.log"; fail "db backup"; }
/usr/bin/mervane db check /var/lib/mervane/test-copy.db | grep -q ": ok (schema version" || fail "db check of the copy"
/usr/bin/mervane db backup --keep 7 >/dev/null || fail "db backup --keep 7"
ls /var/lib/mervane/TavrinDb.db.backup-*.db >/dev/null || fail "no dated copy beside the database"
owned=$(find /var/lib/mervane -user root)
[ -z "$owned" ] || fail "root owns files of the service after the backup: $owned"
answer=$(post /Exam/GetNowTime t9 "")
case "$answer" in *'"resultCode":"1"'*) ;; *) fail "the clock after the backup answered: $answer" ;; esac
kill -TERM "$server"
wait "$server" || fail "the server did not exit 0 on SIGTERM"
server=""

step "upgrading to a newer build"
mkdir "$work/repack"
dpkg-deb -R "$deb" "$work/repack/root"
sed -i 's/^Version: .*/&+1/' "$work/repack/root/DEBIAN/control"
dpkg-deb -b "$work/repack/root" "$work/repack/mervane-newer.deb" >/dev/null
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$work/repack/mervane-newer.deb" \
  >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "the upgrade"; }
/usr/bin/mervane user list | grep -q "^t9	" || fail "t9 was lost in the upgrade"

step "removing (the database and the settings stay)"
DEBIAN_FRONTEND=noninteractive apt-get remove -y mervane >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "remove"; }
[ ! -e /usr/bin/mervane ] || fail "remove left /usr/bin/mervane"
[ -f "$db" ] && [ -f /etc/mervane/mervane.toml ] || fail "remove took the database or the settings"

step "purging"
DEBIAN_FRONTEND=noninteractive apt-get purge -y mervane >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "purge"; }
left=""
for f in /usr/bin/mervane /etc/mervane /var/lib/mervane /lib/systemd/system/mervane.service \
         /lib/systemd/system/mervane-backup.service /lib/systemd/system/mervane-backup.timer \
         /usr/share/man/man8/mervane.8.gz /usr/share/doc/mervane; do
  [ -e "$f" ] && left="$left $f"
done
[ -z "$left" ] || fail "purge left:$left"
dpkg-query -W mervane >/dev/null 2>&1 && dpkg-query -W -f='${Status}' mervane | grep -qv "not-installed" &&
  fail "dpkg still knows the package"
step "purge left only the system user mervane (as Debian policy keeps users)"

# The same executable as a build from source: install-service, then --remove.
for f in /etc/systemd/system/mervane.service /etc/mervane /var/lib/mervane; do
  [ -e "$f" ] && fail "$f exists before install-service"
done
sourceinstall=yes
mkdir "$work/bin"
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/mervane >"$work/bin/mervane"
chmod 755 "$work/bin/mervane"
step "install-service from a folder the service user cannot enter: refused"
chmod 700 "$work"
if "$work/bin/mervane" install-service >"$work/install.log" 2>&1; then fail "install-service did not refuse"; fi
grep -q "cannot run $work/bin/mervane" "$work/install.log" || { cat "$work/install.log"; fail "no reason given"; }
[ ! -e /etc/systemd/system/mervane.service ] || fail "a refused install-service wrote the unit"
step "install-service from a build every user can run"
chmod 755 "$work"
"$work/bin/mervane" install-service >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "install-service"; }
for f in /etc/systemd/system/mervane.service /etc/mervane/mervane.toml "$db"; do
  [ -e "$f" ] || fail "install-service did not make $f"
done
grep -q "^ExecStart=$work/bin/mervane serve$" /etc/systemd/system/mervane.service || fail "the unit's ExecStart"
[ "$(stat -c %U "$db")" = mervane ] || fail "the database is not the service user's"
echo "pw-t8" | "$work/bin/mervane" user add t8 --name "Teacher Eight" --role teacher >/dev/null || fail "user add"
owned=$(find /var/lib/mervane -user root)
[ -z "$owned" ] || fail "root owns files of the service: $owned"
"$work/bin/mervane" install-service --remove >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "--remove"; }
[ ! -e /etc/systemd/system/mervane.service ] || fail "--remove left the unit"
[ -f "$db" ] || fail "--remove took the database"
rm -rf /etc/mervane /var/lib/mervane
sourceinstall=""
echo "package test passed"
