#!/usr/bin/env bash
# Builds the server and runs it in the foreground on a demo database. Extra
# arguments go to 'mervane serve' (e.g. --listen 127.0.0.1 --port 8070).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DMERVANE_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target mervane
mkdir -p demo
# An empty settings file of its own keeps an installed package's
# /etc/mervane/mervane.toml out of the demo.
: >demo/mervane.toml
[ -f demo/TavrinDb.db ] || ./build-release/mervane db init --demo --config demo/mervane.toml --db demo/TavrinDb.db
listen=0.0.0.0 port=8060 web=8061
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --listen) listen=${args[i+1]:-$listen} ;;
    --listen=*) listen=${args[i]#--listen=} ;;
    --port) port=${args[i+1]:-$port} ;;
    --port=*) port=${args[i]#--port=} ;;
    --web-port) web=${args[i+1]:-$web} ;;
    --web-port=*) web=${args[i]#--web-port=} ;;
  esac
done
where="$listen:$port (tablets)"
[ "$listen" = 0.0.0.0 ] && where="port $port (tablets) on every interface of this machine"
host=$listen; [ "$listen" = 0.0.0.0 ] && host=$(hostname)
[ "$web" != 0 ] && where="$where, and http://$host:$web/ for browsers"
cat >&2 <<TEXT
Mervane demo: serving demo/TavrinDb.db on $where.
The demo accounts t1, s1..s30 and PC01 all have the published password 123456:
anyone who can reach this port can log in with them. Run it on a trusted network,
or pass --listen 127.0.0.1 to keep it to this machine. Ctrl-C stops it.
TEXT
exec ./build-release/mervane serve --config demo/mervane.toml --db demo/TavrinDb.db --work-folder "$PWD/demo/work" \
  --network always "$@"
