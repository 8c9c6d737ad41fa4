# Turns what statement_capture.cpp wrote during a batch run into a script for
# the database's own client: the session settings first (PRAGMA, SET), the
# start-up statements as they came, then the statements of each class inside
# one transaction of its own, opened by `begin` (-v begin=BEGIN for SQLite,
# START TRANSACTION for MariaDB). The batch's own transaction statements are
# left out: the replay sets the transactions. The named lock and run-lock
# statements stay, in their class.
#
# A rollback inside a class is a class's unit of work undone (and, after a
# conflict, run again: the replay carries every try); one before the first
# class is the start-up's own (the SQLite driver's check that the file can
# be written begins a write and rolls it back) and no class's. Each is told
# on standard error with what it undid and the statement the database
# refused before it, if any (SQL-FAILED lines); so are the batch's own lines
# for a class run again ("班級 ...：與其他轉檔衝突，重新處理"). A class is
# rolled back once for each retry the batch told, and once more when it
# ends in the batch's list of classes not done; any other rollback is named
# as one the batch did not tell. The last line carries the counts for
# scripts/bench:
#   -- N statements, C classes, R rolled back in classes, T retries told, F refused
BEGIN {
  classes = 0; session = 0; count = 0; broken = 0
  rollbacks = 0; before_first = 0; told = 0; refused = 0
  unit = ""; failure = ""; at = "the start-up"; not_done_list = 0
}
/^SQL-LINE-BREAK$/ { broken = 1; next }
# A statement the database refused: its code, message and text.
/^SQL-FAILED\t/ {
  split($0, part, "\t")
  refused++
  failure = part[2] " (" part[3] ")"
  print "replay: " at ": refused, " failure " on: " part[4] > "/dev/stderr"
  next
}
# The batch says "正在處理...<class>" before each class (with its name in front
# since it writes its messages on standard error).
/^(tq47150-batch: )?正在處理\.\.\./ {
  classes++
  at = $0
  sub(/^(tq47150-batch: )?正在處理\.\.\./, "", at)
  key = at
  sub(/（.*$/, "", key)
  number_of[key] = classes
  at = "class " at
  class_rollbacks[classes] = 0
  class_told[classes] = 0
  next
}
# The batch's own word that a class met a conflict and is run again.
/與其他轉檔衝突，重新處理/ {
  told++
  if (classes > 0) class_told[classes]++
  print "replay: " at ": the batch told: " $0 > "/dev/stderr"
  next
}
# The batch's closing list of the classes not done, one "班級 KEY：" line each.
/^(tq47150-batch: )?下列班級.*未完成/ { not_done_list = 1; next }
not_done_list && /^班級 [^：]+：/ {
  key = substr($0, length("班級 ") + 1)
  sub(/：.*$/, "", key)
  if (key in number_of) not_done[number_of[key]] = 1
  next
}
/^SQL\t/ {
  statement = substr($0, 5)
  sub(/[ \t;]+$/, "", statement)
  word = toupper(statement)
  sub(/^[ \t]+/, "", word)
  if (word ~ /^(BEGIN|START TRANSACTION|COMMIT|ROLLBACK|END|SAVEPOINT|RELEASE SAVEPOINT|SET AUTOCOMMIT)/) {
    if (word ~ /^(BEGIN|START TRANSACTION|COMMIT|END)/) { unit = ""; failure = "" }
    if (word ~ /^ROLLBACK/) {
      undone = unit == "" ? "nothing" : unit
      if (length(undone) > 300) undone = substr(undone, 1, 300) "..."
      why = failure == "" ? "no statement refused before it" : "after " failure
      if (classes == 0) {
        before_first++
        print "replay: the start-up rolled back (no class's unit of work): " undone "; " why > "/dev/stderr"
      } else {
        rollbacks++
        class_rollbacks[classes]++
        print "replay: " at " rolled back: " undone "; " why > "/dev/stderr"
      }
      unit = ""; failure = ""
    }
    next
  }
  unit = unit (unit == "" ? "" : "; ") statement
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
  for (c = 1; c <= classes; c++) {
    if (class_rollbacks[c] > class_told[c] + (c in not_done)) {
      print "replay: class " c " of " classes " was rolled back " class_rollbacks[c] " times; the batch told " class_told[c] " retries" ((c in not_done) ? " and listed it as not done" : "") ": a rollback it did not tell" > "/dev/stderr"
    }
  }
  for (i = 1; i <= session; i++) print settings[i] ";"
  printf "%s", body[0]
  for (c = 1; c <= classes; c++) {
    print begin ";"
    printf "%s", body[c]
    print "COMMIT;"
  }
  printf "-- %d statements, %d classes, %d rolled back in classes, %d retries told, %d refused\n", count, classes, rollbacks, told, refused
}
