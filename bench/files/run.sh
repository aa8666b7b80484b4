#!/usr/bin/env bash
# Upload and download throughput of large files over loopback, and the
# server's peak resident memory (VmHWM) while they run.
#   bench/files/run.sh            100 MB files, 3 rounds, after a 10 MB warm-up
#   BENCH_MB=500 bench/files/run.sh
# The work folder lies under BENCH_DIR (default /tmp), so upload speed is that
# file system's write speed.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=$ROOT/build-bench-files
MB=${BENCH_MB:-100}
ROUNDS=${BENCH_ROUNDS:-3}
PORT=${BENCH_PORT:-18070}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMERVANE_E2E=OFF -DMERVANE_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target mervane | grep -E "error|warning" || true
g++ -std=c++20 -O2 -Wall -Wextra -Werror -o "$BUILD/file_bench" bench/files/file_bench.cpp

OUT=$(mktemp -d "${BENCH_DIR:-/tmp}/mervane-files-XXXXXX")
SERVER_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$OUT"
}
trap cleanup EXIT

"$BUILD/mervane" db init --demo --db "$OUT/bench.db" >/dev/null
"$BUILD/mervane" serve --db "$OUT/bench.db" --port "$PORT" --listen 127.0.0.1 --network always \
  --work-folder "$OUT/work" --log-level error 2>"$OUT/server.log" &
SERVER_PID=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
  sleep 0.1
done

echo "file system of the work folder: $(df -hT "$OUT" | awk 'NR==2 { print $2 }')"
echo "-- warm-up, 10 MB"
"$BUILD/file_bench" --port "$PORT" --pid "$SERVER_PID" --mb 10 --rounds 1 --user t1
echo "-- $MB MB, $ROUNDS rounds"
"$BUILD/file_bench" --port "$PORT" --pid "$SERVER_PID" --mb "$MB" --rounds "$ROUNDS" --user s1
