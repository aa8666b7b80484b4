# Sourced by bench/run.sh: a whole school in one exam (mervane_bench school),
# on every CPU and with the server pinned to two, and the plain SQLite insert
# of the start's rows that the start is measured against. After the exam the
# teacher ends it, starts a second one and ends that: the polls during each of
# these long writes, and the database's log after them.

school_run() {  # label, server wrapper, p99 target, [student pages, memory target]
  local browsers=${4:-0} memtarget=${5:-64}
  kill "$SERVER_PID"; wait "$SERVER_PID" 2>/dev/null || true
  SEED_STUDENTS=$((2000 + browsers)) SERVER_WRAP=$2 start_server $((2000 + browsers))
  local client=() out p50 p99 max start rp50 rmax sp50 smax peak errors unanswered whole
  local s1 s1p99 s1max e1 e1p99 e1max s2 s2p99 s2max e2 e2p99 e2max walmid walend
  # The load generator stays off the server's CPUs.
  [ -n "$2" ] && [ "$(nproc)" -gt 4 ] && client=(taskset -c "2-$(($(nproc) - 1))")
  out=$("${client[@]}" "$TOOL" school --port "$PORT" --accounts 1996 --pid "$SERVER_PID" \
    --web-port "$WEB_PORT" --browsers "$browsers" --submit-window "${SCHOOL_WINDOW:-30}" --db "$OUT/db/bench.db")
  echo "$out" | grep -v '^figures\|^long\|^logins\|^browsers' >&2
  read -r p50 p99 max start rp50 rmax sp50 smax peak errors unanswered whole \
    <<<"$(echo "$out" | awk '/^figures/ { $1 = ""; print }')"
  read -r s1 s1p99 s1max e1 e1p99 e1max s2 s2p99 s2max e2 e2p99 e2max walmid walend \
    <<<"$(echo "$out" | awk '/^long/ { $1 = ""; print }')"
  SCHOOL_START=$start
  row "school$1: 1,996 tablets + 4 teachers$([ "$browsers" -gt 0 ] && echo " + $browsers pages"), exam of 100 for all, 3 teachers on reports: poll p50 / p99 / max (ms)" \
    "$p50 / $p99 / $max" "target p99 < $3, max < 250" "errors $errors, unanswered $unanswered"
  row "school$1: start $((1996 + browsers)) x 100 / results p50, max / statistics p50, max (ms)" \
    "$start / $rp50, $rmax / $sp50, $smax" "target start < 500" "-"
  if [ "$browsers" -gt 0 ]; then
    local wn wc wp50 wp99 wmax
    read -r wn wc wp50 wp99 wmax <<<"$(echo "$out" | awk '/^browsers/ { print $2, $3, $4, $5, $6 }')"
    row "school$1: $wn student pages on the web port: poll p50 / p99 / max (ms)" "$wp50 / $wp99 / $wmax" \
      "target p99 < $3, max < 250" "$wc polls"
  fi
  row "school$1: server peak memory above idle (MB); slow reader got the whole results" "$peak" "target < $memtarget" \
    "$([ "$whole" = 1 ] && echo whole || echo cut)"
  row "school$1: polls during the start / its end / a second start / its end: p99, max (ms)" \
    "$s1p99, $s1max / $e1p99, $e1max / $s2p99, $s2max / $e2p99, $e2max" "target p99 < $3, max < 250" \
    "start $s1, end $e1, start $s2, end $e2 ms"
  row "school$1: database log before the second start / once the last end is copied (MB)" "$walmid / $walend" "target <= 128" "-"
  # The bell: every password check at once, against what the server's CPUs can hash.
  local n loginms cost cpus bound
  read -r n loginms <<<"$(echo "$out" | awk '/^logins/ { print $2, $3 }')"
  cost=$("$ROOT/build-bench/mervane_password_cost" --rounds 20 | sed -n 's/.*: \([0-9.]*\) ms per verification.*/\1/p')
  cpus=$([ -n "$2" ] && echo 2 || nproc)
  bound=$(awk -v n="$n" -v c="$cost" -v p="$cpus" 'BEGIN { printf "%.0f", n * c / p }')
  row "school$1: $n logins sent at once, until all are in (ms)" "$loginms" \
    "bound $n x $cost ms / $cpus CPUs = $bound ms, target <= 1.25" "$(ratio "$loginms" "$bound")"
  # What the same CPUs hash with every one of them checking at once, without
  # the server: Argon2's memory per check outgrows the shared cache.
  local pwall pcost
  read -r pwall pcost <<<"$(${2:-} "$ROOT/build-bench/mervane_password_cost" --parallel "$cpus" --checks "$n" |
    awk '/^parallel/ { print $4, $5 }')"
  row "school$1: the same $n checks in $cpus processes at once, without the server (ms)" "$pwall" \
    "$pcost ms a check with all $cpus checking ($cost alone); the logins' time against it" "$(ratio "$loginms" "$pwall")"
}

scenario_school() {
  cmake --build build-bench -j"$(nproc)" --target mervane_insert_baseline mervane_password_cost | grep -E "error|warning" || true
  school_run "" "" 50
  local base ms rate
  base=$("$ROOT/build-bench/mervane_insert_baseline" --students 2000 --questions 100 --dir "$OUT")
  echo "$base" | head -1 >&2
  read -r ms rate <<<"$(echo "$base" | awk '/^figures/ { print $2, $3 }')"
  local rbase rms rrate
  rbase=$("$ROOT/build-bench/mervane_insert_baseline" --students 2000 --questions 100 --dir "$OUT" --ids random)
  echo "$rbase" | head -1 >&2
  read -r rms rrate <<<"$(echo "$rbase" | awk '/^figures/ { print $2, $3 }')"
  # The start wrote 1,996 x (100 answers + paper + command) + the record.
  local start_rate
  start_rate=$(awk -v s="$SCHOOL_START" 'BEGIN { if (s > 0) printf "%.0f", (1996 * 102 + 1) / (s / 1000); else print 0 }')
  row "school: exam start rate (rows/s)" "$start_rate" "plain insert of 2,000 x 100 in one transaction: $rate ($ms ms)" \
    "$(ratio "$start_rate" "$rate")"
  row "school: exam start rate against the plain insert with random ids (rows/s)" "$start_rate" \
    "random ids: $rrate ($rms ms), target ratio >= 2" "$(ratio "$start_rate" "$rrate")"
}

scenario_school_2cpu() {
  cmake --build build-bench -j"$(nproc)" --target mervane_password_cost | grep -E "error|warning" || true
  school_run " (server on 2 CPUs)" "taskset -c 0,1" 100
}

# Half the school on tablets (port 8060's 2,001 places), half in student pages
# on the web port: each listener has its own places.
scenario_school_mixed() {
  cmake --build build-bench -j"$(nproc)" --target mervane_password_cost | grep -E "error|warning" || true
  school_run " mixed" "" 50 2000 128
}

scenario_school_mixed_2cpu() {
  cmake --build build-bench -j"$(nproc)" --target mervane_password_cost | grep -E "error|warning" || true
  school_run " mixed (server on 2 CPUs)" "taskset -c 0,1" 100 2000 128
}
