# Sourced by bench/run.sh: /Exam/StartDoTest for 60 online students on a paper
# of 100 questions (6,061 rows and 60 commands each time), over the wire.


scenario_exam_start() {
  local out p50 max
  out=$("$TOOL" examstart --port "$PORT" --students 60 --runs 20)
  echo "$out" | head -1 >&2
  read -r p50 max <<<"$(echo "$out" | awk '/^figures/ { print $2, $3 }')"
  row "exam start, 60 students x 100 questions: p50 / max (ms)" "$p50 / $max" "target < 50" "-"
}
