# Sourced by bench/run.sh: a 100 MB upload and download over loopback, with the
# server's peak resident memory before and after (bench/files/).


scenario_files() {
  g++ -std=c++20 -O2 -Wall -Wextra -Werror -o "$OUT/file_bench" bench/files/file_bench.cpp
  local out up down before after
  before=$(hwm_kb "$SERVER_PID")
  out=$("$OUT/file_bench" --port "$PORT" --pid "$SERVER_PID" --mb "${FILES_MB:-100}" --rounds 3 --user s1)
  echo "$out" | tail -1 >&2
  after=$(hwm_kb "$SERVER_PID")
  up=$(echo "$out" | awk '/^best/ { print $3 }')
  down=$(echo "$out" | awk '/^best/ { print $6 }')
  row "${FILES_MB:-100} MB upload / download (MB/s)" "$up / $down" "target download >= 1000" \
    "peak memory $((before / 1024)) -> $((after / 1024)) MB"
}
