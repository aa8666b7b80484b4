# Sourced by bench/run.sh: the results of one exam of 60 students x 100
# questions, fetched by the teacher (bench/exam_results/).


scenario_exam_results() {
  cmake --build build-bench -j"$(nproc)" --target mervane_bench_exam_results | grep -E "error|warning" || true
  local tool=$ROOT/build-bench/mervane_bench_exam_results out p50 p95 max
  "$tool" seed --db "$OUT/db/bench.db" --students 60 --questions 100 --record bench-results-rec >/dev/null
  out=$("$tool" measure --port "$PORT" --requests 100 --record bench-results-rec)
  echo "$out" | head -1 >&2
  read -r p50 p95 max <<<"$(echo "$out" | awk '/^figures/ { print $2, $3, $4 }')"
  row "exam results /Exam/GetExamPaperResult, 60 students x 100 questions: p50 / p95 (ms)" "$p50 / $p95" \
    "target < 50" "max $max"
}
