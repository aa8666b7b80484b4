# Sourced by bench/run.sh: `user import` of a 2,000-row class list on 2 CPUs
# (taskset -c 0,1), the figure the README gives. Run it by name:
#   bench/run.sh user_import

scenario_user_import() {
  local dir="$OUT/import" start end
  rm -rf "$dir" && mkdir -p "$dir"
  "$BIN" db init --db "$dir/class.db" >/dev/null
  { echo "id,name,role,password"; for i in $(seq 2000); do echo "imp$i,Student $i,student,pw$i"; done; } >"$dir/class.csv"
  start=$(date +%s.%N)
  taskset -c 0,1 "$BIN" user import "$dir/class.csv" --db "$dir/class.db" >"$dir/out.txt"
  end=$(date +%s.%N)
  cat "$dir/out.txt" >&2
  row "user import: 2,000 rows on 2 CPUs (s)" "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')" \
    "README: about 18" "-"
}
