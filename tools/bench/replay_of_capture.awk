# Turns what statement_capture.cpp wrote during a batch run into a script for
# the database's own client: the session settings first (PRAGMA, SET), the
# start-up statements as they came, then the statements of each class inside
# one transaction of its own, opened by `begin` (-v begin=BEGIN for SQLite,
# START TRANSACTION for MariaDB). The batch's own transaction statements are
# left out: the replay sets the transactions. The named lock and run-lock
# statements stay, in their class.
BEGIN { classes = 0; session = 0; rollbacks = 0; broken = 0 }
/^SQL-LINE-BREAK$/ { broken = 1; next }
# The batch says "正在處理...<class>" before each class (with its name in front
# since it writes its messages on standard error).
/^(tq47150-batch: )?正在處理\.\.\./ { classes++; next }
/^SQL\t/ {
  statement = substr($0, 5)
  sub(/[ \t;]+$/, "", statement)
  word = toupper(statement)
  sub(/^[ \t]+/, "", word)
  if (word ~ /^(BEGIN|START TRANSACTION|COMMIT|ROLLBACK|END|SAVEPOINT|RELEASE SAVEPOINT|SET AUTOCOMMIT)/) {
    if (word ~ /^ROLLBACK/) rollbacks++
    next
  }
  if (word ~ /^(PRAGMA|SET )/) {
    if (!(statement in seen)) { seen[statement] = 1; settings[++session] = statement }
    next
  }
  body[classes] = body[classes] statement ";\n"
  count++
}
END {
  if (broken) {
    print "replay: a statement holds a line break; the replay cannot carry it" > "/dev/stderr"
    exit 1
  }
  if (rollbacks) {
    print "replay: the batch rolled back " rollbacks " times; the replay carries every try" > "/dev/stderr"
  }
  for (i = 1; i <= session; i++) print settings[i] ";"
  printf "%s", body[0]
  for (c = 1; c <= classes; c++) {
    print begin ";"
    printf "%s", body[c]
    print "COMMIT;"
  }
  printf "-- %d statements, %d classes\n", count, classes
}
