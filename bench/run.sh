#!/usr/bin/env bash
# Runs every benchmark scenario against a Release build on loopback ports and
# prints one table: scenario, figure, baseline, ratio.
#   bench/run.sh              all scenarios
#   bench/run.sh static idle  only these
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
./scripts/setup.sh --bench >/dev/null
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMERVANE_E2E=OFF >/dev/null
cmake --build build-bench -j"$(nproc)" --target mervane mervane_bench | grep -E "error|warning" || true
BIN=${BENCH_BIN:-$ROOT/build-bench/mervane}  # another build's server, to compare
TOOL=$ROOT/build-bench/mervane_bench
OUT=$(mktemp -d /tmp/mervane-bench-XXXXXX)
PORT=${BENCH_PORT:-18060}
NGINX_PORT=${BENCH_NGINX_PORT:-18061}
WEB_PORT=${BENCH_WEB_PORT:-18062}
DURATION=${BENCH_SECONDS:-10}
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
ROWS=()
SERVER_PID=""
NGINX_PID=""

cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  [ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$OUT"
}
trap cleanup EXIT

row() { ROWS+=("$1|$2|$3|$4"); printf '  %s: %s (baseline %s, ratio %s)\n' "$1" "$2" "$3" "$4" >&2; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
rss_kb() { awk '/VmRSS/ { print $2 }' "/proc/$1/status"; }
hwm_kb() { awk '/VmHWM/ { print $2 }' "/proc/$1/status"; }

# start_server [students]: 2,000 accounts, of which the first [students] (all by
# default) have the role student; the demo classroom besides.
start_server() {
  rm -rf "$OUT/db" && mkdir -p "$OUT/db"
  "$BIN" db init --demo --db "$OUT/db/bench.db" >/dev/null
  "$TOOL" seed --db "$OUT/db/bench.db" --students "${SEED_STUDENTS:-2000}" --exam-students "${1:-2000}" --questions 100
  ${SERVER_WRAP:-} "$BIN" serve --db "$OUT/db/bench.db" --port "$PORT" --web-port "$WEB_PORT" --listen 127.0.0.1 --network always \
    --work-folder "$OUT/db/work" --log-level error 2>"$OUT/server.log" &
  SERVER_PID=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "server did not start" >&2; cat "$OUT/server.log" >&2; exit 1
}

start_nginx() {
  mkdir -p "$OUT/nginx"
  sed -e "s#@DIR@#$OUT/nginx#g" -e "s#@PORT@#$NGINX_PORT#g" bench/nginx.conf.in >"$OUT/nginx/nginx.conf"
  nginx -c "$OUT/nginx/nginx.conf" -p "$OUT/nginx" 2>>"$OUT/nginx/stderr" &
  NGINX_PID=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$NGINX_PORT") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nginx did not start" >&2; cat "$OUT/nginx/stderr" >&2; exit 1
}

# Requests per second that wrk reports, with 200 keep-alive connections
# (WRK_SCRIPT: another script of bench/wrk).
wrk_rps() {
  local port=$1; shift
  wrk -t2 -c200 -d"${DURATION}s" -s "bench/wrk/${WRK_SCRIPT:-post.lua}" "http://127.0.0.1:$port" -- "$@" 2>&1 |
    awk '/Requests\/sec/ { print int($2) } /Non-2xx|Socket errors/ { print > "/dev/stderr" }'
}

STATIC_RPS=""
scenario_static() {
  local ours theirs
  ours=$(wrk_rps "$PORT" /Exam/GetNowTime b 1)
  theirs=$(wrk_rps "$NGINX_PORT" /Exam/GetNowTime b 1)
  STATIC_RPS=$ours
  row "static route /Exam/GetNowTime, 200 conns (req/s)" "$ours" "nginx $theirs" "$(ratio "$ours" "$theirs")"
}

# The same open route through the browsers' listener, under a Host it admits.
scenario_api() {
  local web
  web=$(WRK_SCRIPT=web_post.lua wrk_rps "$WEB_PORT" /Exam/GetNowTime)
  [ -n "$STATIC_RPS" ] || STATIC_RPS=$(wrk_rps "$PORT" /Exam/GetNowTime b 1)
  row "api /api/Exam/GetNowTime through the web port, Host localhost, 200 conns (req/s)" "$web" \
    "static $STATIC_RPS" "$(ratio "$web" "$STATIC_RPS")"
}

scenario_idle() {
  local before after
  before=$(rss_kb "$SERVER_PID")
  coproc IDLE { "$TOOL" idle --port "$PORT" --count 2000; }
  read -r -u "${IDLE[0]}" ready
  sleep 1
  after=$(rss_kb "$SERVER_PID")
  exec {IDLE[1]}>&-
  wait "$IDLE_PID" 2>/dev/null || true
  row "2,000 idle connections: resident memory above the empty server (MB)" \
    "$(awk -v a="$after" -v b="$before" 'BEGIN { printf "%.1f", (a - b) / 1024 }')" "target < 20" "-"
}

scenario_poll() {
  "$TOOL" logins --port "$PORT" --count 200 --concurrency 50 >/dev/null
  local polls
  polls=$(wrk_rps "$PORT" /Pad/GetOrderList b 200)
  [ -n "$STATIC_RPS" ] || STATIC_RPS=$(wrk_rps "$PORT" /Exam/GetNowTime b 1)
  row "poll /Pad/GetOrderList, 200 accounts on 200 conns (req/s)" "$polls" "static $STATIC_RPS" \
    "$(ratio "$polls" "$STATIC_RPS")"
}

scenario_logins() {
  local line one
  one=$("$TOOL" logins --port "$PORT" --count 100 --first 1501 --concurrency 1)
  line=$("$TOOL" logins --port "$PORT" --count 500 --first 1001 --concurrency 50)
  echo "$one" >&2; echo "$line" >&2
  row "one login, alone (p50 ms)" "$(echo "$one" | sed 's/.*p50 \([0-9.]*\) ms.*/\1/')" "-" "-"
  row "logins, 50 tablets at once (logins/s)" "$(echo "$line" | sed 's/.*: \([0-9]*\)\/s.*/\1/')" \
    "p50 $(echo "$line" | sed 's/.*p50 \([0-9.]*\) ms.*/\1/') ms" "-"
  LOCAL_LOGIN_P50=$(echo "$one" | sed 's/.*p50 \([0-9.]*\) ms.*/\1/')
  # The same against the school's directory (bench/scenarios/logins_directory.sh).
  if [ "$(type -t logins_directory_variant)" = function ]; then logins_directory_variant; fi
}

scenario_lesson() {
  # A fresh server: every account offline, nothing queued.
  kill "$SERVER_PID"; wait "$SERVER_PID" 2>/dev/null || true
  start_server 60
  local out p50 p99 errors unanswered
  out=$("$TOOL" lesson --port "$PORT" --accounts 2000 --seconds "${LESSON_SECONDS:-30}")
  echo "$out" | head -2 >&2
  read -r p50 p99 errors unanswered <<<"$(echo "$out" | awk '/^figures/ { print $2, $3, $4, $5 }')"
  row "lesson start: 2,000 log in, poll 1/s, lock all, exam for 60: poll p50 / p99 (ms)" "$p50 / $p99" \
    "target p99 < 5" "errors $errors, unanswered $unanswered"
}

# Scenarios added by later tools register themselves here.
for extra in bench/scenarios/*.sh; do
  [ -f "$extra" ] && . "$extra"
done

SCENARIOS=${*:-static api idle exam_start poll logins exam_results files lesson school school_2cpu school_mixed school_mixed_2cpu web_files}
start_server
start_nginx
for s in $SCENARIOS; do
  echo "running $s" >&2
  "scenario_$s"
done

echo
echo "| scenario | figure | baseline | ratio |"
echo "|---|---|---|---|"
for r in "${ROWS[@]}"; do
  IFS='|' read -r a b c d <<<"$r"
  echo "| $a | $b | $c | $d |"
done
echo
echo "machine: $(nproc) CPUs, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
