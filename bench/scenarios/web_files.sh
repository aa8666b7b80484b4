# Sourced by bench/run.sh: a 100 MB file sent from a console on the browsers'
# port (its body streamed to the work folder) and downloaded as a page does,
# with the server's peak resident memory before and after (bench/files/).


scenario_web_files() {
  g++ -std=c++20 -O2 -Wall -Wextra -Werror -o "$OUT/file_bench" bench/files/file_bench.cpp
  local out up down before after
  before=$(hwm_kb "$SERVER_PID")
  out=$("$OUT/file_bench" --port "$WEB_PORT" --pid "$SERVER_PID" --mb "${FILES_MB:-100}" --rounds 3 --user t1 --web 1)
  echo "$out" | tail -1 >&2
  after=$(hwm_kb "$SERVER_PID")
  up=$(echo "$out" | awk '/^best/ { print $3 }')
  down=$(echo "$out" | awk '/^best/ { print $6 }')
  row "${FILES_MB:-100} MB console upload / page download on the web port (MB/s)" "$up / $down" \
    "memory flat" "peak memory $((before / 1024)) -> $((after / 1024)) MB"
}
