#!/usr/bin/env bash
# scripts/bench's capture of a batch run on a real SQLite file, as the bench
# takes it (tools/bench/statement_capture.cpp preloaded, then
# tools/bench/replay_of_capture.awk): a lone run rolls no class back, the
# start-up's check that the file can be written being told as no class's;
# a class the database refuses is rolled back once, told with the code
# and the statement.
#   bench_capture_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
source_dir=$1
bin=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tq47150-bench-capture-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "bench_capture_test: $*" >&2
  exit 1
}
c++ -std=c++20 -O2 -shared -fPIC -o "$work/capture.so" "$source_dir/tools/bench/statement_capture.cpp" -lsqlite3 -ldl

# Makes a demo database of 3 classes x 20 students in the folder and runs
# the batch on it with the capture preloaded; the replay's script, its
# messages and the batch's exit status are left beside it.
captured_run() {  # folder, SQL run on the database first (or "")
  local d=$1 rc=0
  mkdir -p "$d"
  "$bin/tq-demo-db" --branches 1 --classes 3 --students-per-class 20 "$d/demo.db" --write-connect "$d" >/dev/null
  if [ -n "$2" ]; then sqlite3 "$d/demo.db" "$2"; fi
  LD_PRELOAD=$work/capture.so "$bin/tq47150-batch" --app-folder "$d" --no-pause --month 9405 --all DEMO X 01 Y \
    >"$d/capture.out" 2>&1 || rc=$?
  echo "$rc" >"$d/rc"
  awk -v begin=BEGIN -f "$source_dir/tools/bench/replay_of_capture.awk" "$d/capture.out" >"$d/replay.sql" 2>"$d/replay.err"
}

expect_counts() {  # folder, the counts the replay's last line ends with
  local last
  last=$(tail -n 1 "$1/replay.sql")
  [[ $last == "-- "*" statements, 3 classes, $2" ]] || fail "$1: expected '$2', the replay says: $last"
}

expect_told() {  # folder, text the replay's messages hold
  grep -qF -- "$2" "$1/replay.err" || { cat "$1/replay.err" >&2; fail "$1: the replay does not tell: $2"; }
}

# Alone on its file: no class rolled back or run again, no statement refused.
captured_run "$work/lone" ""
[ "$(cat "$work/lone/rc")" = 0 ] || { cat "$work/lone/capture.out" >&2; fail "the lone run failed"; }
expect_counts "$work/lone" "0 rolled back in classes, 0 retries told, 0 refused"
expect_told "$work/lone" "the start-up rolled back (no class's unit of work): PRAGMA user_version; PRAGMA user_version = 0"
if grep -q ": refused, \|did not tell" "$work/lone/replay.err"; then cat "$work/lone/replay.err" >&2; fail "the lone run met a refusal"; fi

# The second class's rows refused by a trigger: that class alone is rolled
# back, the batch lists it as not done, and the replay names the code, the
# message and the statement.
captured_run "$work/refused" \
  "CREATE TRIGGER refuse_one BEFORE INSERT ON TQT08 WHEN NEW.CLASS_NO = 'E9401' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"
[ "$(cat "$work/refused/rc")" = 1 ] || fail "the run with a refused class did not exit 1"
expect_counts "$work/refused" "1 rolled back in classes, 0 retries told, 1 refused"
expect_told "$work/refused" "class E9401（2/3）: refused, SQLITE_CONSTRAINT 1811 (refused by the test) on: Insert Into TQT08"
expect_told "$work/refused" "class E9401（2/3） rolled back: "
expect_told "$work/refused" "; after SQLITE_CONSTRAINT 1811 (refused by the test)"
if grep -q "did not tell" "$work/refused/replay.err"; then cat "$work/refused/replay.err" >&2; fail "a failed class's rollback taken for an untold one"; fi
echo "bench_capture_test: passed"
