#!/usr/bin/env bash
# scripts/bench's capture of a batch run on a real SQLite file, as the bench
# takes it (tools/bench/statement_capture.cpp preloaded, then
# tools/bench/replay_of_capture.awk): a lone run rolls no class back, the
# start-up's check that the file can be written being told as no class's;
# a class the database refuses is rolled back once, told with the code
# and the statement. On the test server (TQ_TEST_MARIADB_SOCKET) too: a
# lone run rolls nothing back, and a class rolled back by a deadlock is
# run again, the batch telling the try and its cause.
#   bench_capture_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
source_dir=$1
bin=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tq47150-bench-capture-XXXXXX")
socket=${TQ_TEST_MARIADB_SOCKET:-}
database=bench_capture_$$
server() {  # client arguments...
  mariadb --no-defaults --socket="$socket" -uroot "$@"
}
cleanup() {
  if [ -n "$socket" ]; then server -e "DROP DATABASE IF EXISTS $database" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "bench_capture_test: $*" >&2
  exit 1
}
c++ -std=c++20 -O2 -shared -fPIC -o "$work/capture.so" "$source_dir/tools/bench/statement_capture.cpp" -lsqlite3 -ldl

# Makes a demo database of 3 classes x 20 students in the folder and runs
# the batch on it with the capture preloaded; the replay's script, its
# messages and the batch's exit status are left beside it.
captured_run() {  # folder, SQL run on the database first (or "")
  local d=$1 rc=0 begin=BEGIN
  mkdir -p "$d"
  if [ "${on_server:-}" = yes ]; then
    begin="START TRANSACTION"
    server -e "DROP DATABASE IF EXISTS $database; CREATE DATABASE $database CHARACTER SET utf8mb4 COLLATE utf8mb4_bin"
    "$bin/tq-demo-db" --branches 1 --classes 3 --students-per-class 20 \
      --connect "Driver=MariaDB;Socket=$socket;Database=$database;Uid=root;Pwd=" --write-connect "$d" >/dev/null
    if [ -n "$2" ]; then server "$database" <<<"$2"; fi
  else
    "$bin/tq-demo-db" --branches 1 --classes 3 --students-per-class 20 "$d/demo.db" --write-connect "$d" >/dev/null
    if [ -n "$2" ]; then sqlite3 "$d/demo.db" "$2"; fi
  fi
  LD_PRELOAD=$work/capture.so "$bin/tq47150-batch" --app-folder "$d" --no-pause --month 9405 --all DEMO X 01 Y \
    >"$d/capture.out" 2>&1 || rc=$?
  echo "$rc" >"$d/rc"
  awk -v begin="$begin" -f "$source_dir/tools/bench/replay_of_capture.awk" "$d/capture.out" >"$d/replay.sql" 2>"$d/replay.err"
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

if [ -z "$socket" ]; then
  echo "bench_capture_test: passed on SQLite; no test server (TQ_TEST_MARIADB_SOCKET), MariaDB not tried"
  exit 0
fi
on_server=yes
captured_run "$work/server-lone" ""
[ "$(cat "$work/server-lone/rc")" = 0 ] || { cat "$work/server-lone/capture.out" >&2; fail "the lone run on the server failed"; }
expect_counts "$work/server-lone" "0 rolled back in classes, 0 retries told, 0 refused"

# The second class's first insert of fee lines meets a deadlock once (the
# count of conflicts left lives in a table no rollback undoes): the class
# is rolled back, run again and done, and the batch says so.
captured_run "$work/server-conflict" "CREATE TABLE CONFLICTS_LEFT (N INT) ENGINE=MyISAM;
INSERT INTO CONFLICTS_LEFT VALUES (1);
DELIMITER //
CREATE TRIGGER conflict_once BEFORE INSERT ON TQT08 FOR EACH ROW BEGIN
  IF NEW.CLASS_NO = 'E9401' AND (SELECT N FROM CONFLICTS_LEFT) > 0 THEN
    UPDATE CONFLICTS_LEFT SET N = N - 1;
    SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, MESSAGE_TEXT = 'Deadlock found by the test';
  END IF;
END//
DELIMITER ;"
[ "$(cat "$work/server-conflict/rc")" = 0 ] || { cat "$work/server-conflict/capture.out" >&2; fail "the class run again was not done"; }
expect_counts "$work/server-conflict" "1 rolled back in classes, 1 retries told, 1 refused"
expect_told "$work/server-conflict" "class E9401（2/3）: refused, MariaDB 1213 (Deadlock found by the test) on: Insert Into TQT08"
expect_told "$work/server-conflict" \
  "班級 E9401：與其他轉檔衝突，重新處理（第 1 次；依班級收費標準產生費用明細：執行錯誤，Error Code:1213 Deadlock found by the test）"
if grep -q "did not tell" "$work/server-conflict/replay.err"; then cat "$work/server-conflict/replay.err" >&2; fail "the retry taken for an untold rollback"; fi
echo "bench_capture_test: passed"
