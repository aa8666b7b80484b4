#!/usr/bin/env bash
# Times /Exam/GetExamPaperResult for one exam of 60 students x 100 questions
# against a Release server on a loopback port, as the teacher's client asks it.
#   bench/exam_results/run.sh [--students N] [--questions N] [--requests N]
set -euo pipefail
cd "$(dirname "$0")/../.."
STUDENTS=60
QUESTIONS=100
REQUESTS=200
while [ $# -gt 0 ]; do
  case $1 in
    --students) STUDENTS=$2; shift 2 ;;
    --questions) QUESTIONS=$2; shift 2 ;;
    --requests) REQUESTS=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
BUILD=${BENCH_BUILD:-build-bench}
PORT=${BENCH_PORT:-18070}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DMERVANE_E2E=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target mervane mervane_bench_exam_results | grep -E "error|warning" || true
OUT=$(mktemp -d /tmp/mervane-exam-results-XXXXXX)
SERVER_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$OUT"
}
trap cleanup EXIT

"$BUILD/mervane" db init --demo --db "$OUT/bench.db" >/dev/null
"$BUILD/mervane_bench_exam_results" seed --db "$OUT/bench.db" --students "$STUDENTS" --questions "$QUESTIONS"
"$BUILD/mervane" serve --db "$OUT/bench.db" --port "$PORT" --listen 127.0.0.1 --network always \
  --work-folder "$OUT/work" --log-level error 2>"$OUT/server.log" &
SERVER_PID=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
  sleep 0.1
done
"$BUILD/mervane_bench_exam_results" measure --port "$PORT" --requests "$REQUESTS"
echo "machine: $(nproc) CPUs, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
