/*
 * Turns the words of the command line into a BatchOptions and holds the usage text.
 * ParseBatchOptions walks the words once, storing options and collecting the rest as the four
 * values; it tests combinations only afterwards, since options may stand in any order. The helpers
 * before it check a single value as it is met, so a bad report name or date is refused ahead of a
 * wrong count of values or a conflict. Each refusal is a std::invalid_argument carrying a message
 * for the user. Nothing is looked up in the branch's data here; that is left to PlanBatch.
 */
#include "batch/batch_options.h"

#include <algorithm>
#include <stdexcept>

#include "feerun/run_history.h"
#include "feerun/run_record.h"

namespace tq::batch {

// One string made of adjacent literals, so each line needs its own \n or it runs into the next.
// The text is kept by hand: a new option needs its lines here, its name in TakesValue if it takes
// a value, and its handling in ParseBatchOptions.
const char* const kBatchUsage =
    "usage: tq47150-batch [OPTIONS] USER_ID ARG2 BRANCH ARG4\n"
    "       tq47150-batch --undo --month TEXT (--class KEY ... | --all) [--dry-run] USER_ID ARG2 BRANCH ARG4\n"
    "       tq47150-batch --history [--month TEXT] [--class KEY] [--branch B] [--user U] [--kind K]\n"
    "                     [--since DATE] [--until DATE] USER_ID ARG2 BRANCH ARG4\n"
    "       tq47150-batch --check [--app-folder DIR] USER_ID ARG2 BRANCH ARG4\n"
    "The month-end fee run of the window (學費管理--學生收費整批複製結轉) without a screen, for a\n"
    "scheduler or an operator: for each class, in order, it removes what its earlier run wrote\n"
    "for the fee month, writes the fee lines, carries balances forward, offsets prepayments and\n"
    "rebuilds the receivable summary. Each class is all or nothing. --undo takes a class's month\n"
    "back (撤銷轉檔); --history prints every run on record (轉檔紀錄).\n"
    "\n"
    "The four values, as the calling program of the system passes them (an empty value: \"\"):\n"
    "  USER_ID   the operator's user id; the operator's groups must hold program TQ47150\n"
    "  ARG2      the calling program's second value, passed on as it is, not read\n"
    "  BRANCH    the branch code: every class, fee kind and student is the branch's\n"
    "  ARG4      the calling program's fourth value, passed on as it is, not read\n"
    "\n"
    "Options:\n"
    "  --month TEXT        fee month as typed in the month box (9405, 94/05), or previous or\n"
    "                      current: the month before the machine's date, or its month, as a clerk\n"
    "                      would type it that day (on 2027-01-03: 115/12, 116/01), named in the run's\n"
    "                      heading; for a scheduled month-end run\n"
    "  --class KEY         a class to run (repeatable, run in the order first given, each once);\n"
    "                      it must be an open class of the branch\n"
    "  --all               every open class of the branch, in the class grid's order\n"
    "  --add CODES         fee kinds of the branch to add, joined by \",\"\n"
    "  --drop CODES        fee kinds of the branch to leave out, joined by \",\"\n"
    "  --price-mark C      take the current price of the fee kinds whose remark starts with C\n"
    "  --student NO        run for this one student only (enrolled in a class asked for)\n"
    "  --dry-run           run and count every class exactly as a real run would, each finding\n"
    "                      what the classes before it wrote, and undo the whole run at its end:\n"
    "                      the report shows what the month holds now and what it would hold\n"
    "                      (\"145,050 → 146,200\"), and the database ends as it began but for its\n"
    "                      rows of the run record; in the remote mode the tier runs the classes\n"
    "                      so in one request\n"
    "  --undo              撤銷轉檔: take each class's month back as it was before its first run:\n"
    "                      the month's automatic fee lines and summary rows and the closing rows\n"
    "                      (Z3) its run wrote into the month before go, and the prepayments it\n"
    "                      offset are unapplied again, naming the class they named before; the\n"
    "                      rows the runs deleted or repriced though no run wrote them come back;\n"
    "                      other rows saved by hand stay; one transaction a class under the run\n"
    "                      lock, and the report shows each figure before → after; with --dry-run\n"
    "                      it shows what it would take back and writes nothing; classes with\n"
    "                      nothing to take back are left out, and when none has, the undo is\n"
    "                      refused (沒有可撤銷的轉檔, exit status 2); refused for a class whose next\n"
    "                      month was run after it (undo that month first) or whose automatic rows\n"
    "                      no run on record wrote (an older program's run)\n"
    "  --history           轉檔紀錄: print every run, preview and undo on record, newest first, a\n"
    "                      line a run (start and end, kind, branch, classes done of those\n"
    "                      ticked, month as typed and as stored, user, computer, outcome, run id)\n"
    "                      with a line for each of its classes beneath (its outcome as a code\n"
    "                      and a word: DONE 完成, FAILED 失敗, REFUSED 拒絕, STOPPED 已停止,\n"
    "                      NOT_RUN 未處理, UNCONFIRMED 結果未確認; its figures, failed step and\n"
    "                      reason); times in ISO 8601 with their zone; a class at work now shows\n"
    "                      first as 處理中 with who holds it; --month, --class (one), --branch,\n"
    "                      --user, --kind, --since and --until choose which; a --class that is\n"
    "                      no open class of the branch and has no record is refused (exit 2);\n"
    "                      --report FILE writes it as CSV or JSON too\n"
    "  --branch B          with --history: the record of branch B only (without it, every branch)\n"
    "  --user U            with --history: the runs of user U only\n"
    "  --kind K            with --history: the runs of one kind only: RUN, PREVIEW, UNDO or\n"
    "                      UNDO_PREVIEW\n"
    "  --since DATE        with --history: the runs started on DATE or later (94/05/01, 940501\n"
    "                      or 2005-05-01, the computer's local time)\n"
    "  --until DATE        with --history: the runs started on DATE or before\n"
    "  --any-month         run the month even for a class it does not fit: without it a month\n"
    "                      before the month the class opened (開班日期), or more than one month\n"
    "                      after the latest month the class has automatic fee lines in (its start\n"
    "                      month when it has none), is refused with exit status 2 before anything is\n"
    "                      written, naming each such class and why (0101 typed for 9405 is January\n"
    "                      1912); months in between, reruns of older months too, always run; a dry\n"
    "                      run writes nothing and is never refused for its month, but names the\n"
    "                      classes it does not fit before its figures\n"
    "  --report FILE       also write the report to FILE: FILE.csv as CSV (UTF-8 with a byte-order\n"
    "                      mark), FILE.json as JSON; any other name is refused\n"
    "  --no-pause          no pauses between the statements; without it the run keeps the\n"
    "                      window's pacing, 7 s or more a class (in the remote mode between the\n"
    "                      classes, which the tier runs one request each; with --no-pause the\n"
    "                      classes go to the tier in one request)\n"
    "  --check             check the site instead of running: the connect.TXT a run takes and\n"
    "                      where from, the signing file and the tier (its version, whether it runs\n"
    "                      whole classes), the database and its version, the user's right to\n"
    "                      TQ47150, the rights on every table a run reads or writes (tried by\n"
    "                      statements that touch no row, in a transaction that is rolled back;\n"
    "                      through a tier only the reads), the run-lock table TQ_RUN_LOCK there or\n"
    "                      creatable; one line each on stdout, [正常], [注意] (not tested, or worth\n"
    "                      knowing) or [錯誤] with what to do; writes nothing; exit 0 when no line\n"
    "                      is [錯誤], else 1; the run's other options are not used\n"
    "  --app-folder DIR    program folder (connect.TXT, ../Report/Enc.rpt); without it the executable's\n"
    "                      folder when it holds connect.TXT, else /etc/tq47150/ (connect.TXT, Report/Enc.rpt)\n"
    "  -h, --help          print this text\n"
    "  --version           print the program's version\n"
    "\n"
    "Files:\n"
    "  connect.TXT         in the program folder; its first line, up to the first comma, read in\n"
    "                      Big5: the connection string (Driver=SQLite3;Database=demo.db, or\n"
    "                      Driver=MariaDB;Server=...;Database=...;Uid=...), or an http address, which\n"
    "                      selects the remote mode: each class runs at the tier (tq-remote-tier),\n"
    "                      all or nothing as in the direct mode; a tier of an earlier version ends\n"
    "                      start-up (\"遠端服務版本過舊，請先更新\")\n"
    "  ../Report/Enc.rpt   beside the program folder: the remote mode's signing file\n"
    "\n"
    "Output:\n"
    "  stdout              first the database the run writes to (password masked; the remote\n"
    "                      tier's address), then the table of the classes: class, outcome, students\n"
    "                      billed, fee lines, receivable, balances carried (owed／credit), prepayments\n"
    "                      offset, and the totals; each figure as before → after when the class\n"
    "                      changed it; last \"tq47150-batch: 處理完成 \" when every class is done\n"
    "                      (a dry run: \"tq47150-batch: 試算完成，資料庫未寫入\"; an undo:\n"
    "                      \"tq47150-batch: 撤銷完成 \"); --all on a branch whose classes are all\n"
    "                      closed: one line saying so instead of the table; --history: the\n"
    "                      database, then the record's table\n"
    "  stderr              every other message, each starting \"tq47150-batch: \": one\n"
    "                      \"正在處理...KEY（n/N）\" line a class; on a terminal instead one progress\n"
    "                      line (class n of N, time taken, time left); the boxes as \"[caption] text\";\n"
    "                      the classes not done, with their step and reason\n"
    "\n"
    "Stopping: SIGINT (Ctrl-C) or SIGTERM lets the class at work finish, runs no class after it,\n"
    "prints the table of what was done, the rest as \"未處理（已停止）\", and exits 130 (SIGINT) or\n"
    "143 (SIGTERM). A second signal ends the program at once: the class at work is rolled back\n"
    "(in the remote mode a rerun of the class repairs it).\n"
    "\n"
    "exit status: 0 every class done, 1 a class failed, 2 bad usage or refused input (nothing written),\n"
    "             3 start-up ended the program (no user id, no connection, no right),\n"
    "             4 every class done but the report file could not be written,\n"
    "             5 remote mode: no class failed, but the outcome of a class is not known (結果未確認:\n"
    "               the tier could not be asked again in time; 轉檔紀錄 or --history shows it later),\n"
    "             130 or 143 stopped by SIGINT or SIGTERM;\n"
    "             --check: 0 every line [正常] or [注意], 1 a line [錯誤], 2 bad usage\n"
    "\n"
    "Examples:\n"
    "  tq47150-batch --dry-run --month 9405 --all DEMO X 01 Y\n"
    "                      what May 2005 (94/05) would bill for every open class of branch 01\n"
    "  tq47150-batch --no-pause --month previous --all --report /var/lib/tq47150-month-end/01.json DEMO X 01 Y\n"
    "                      the scheduled month-end: last month for every class, the report kept\n"
    "  tq47150-batch --undo --month 94/05 --class E9401 DEMO X 01 Y\n"
    "                      take May 2005 of class E9401 back as it was before its first run\n"
    "\n"
    "The manual page (man tq47150-batch) is the whole reference.\n";

namespace {

// Tells the options that need a value from the plain switches. A name missing here falls through
// to the switches in ParseBatchOptions and is refused there. Names are compared whole, so --mon
// does not stand for --month.
bool TakesValue(const std::string& name) {
  return name == "--app-folder" || name == "--month" || name == "--class" || name == "--add" || name == "--drop" ||
         name == "--price-mark" || name == "--student" || name == "--report" || name == "--branch" ||
         name == "--user" || name == "--kind" || name == "--since" || name == "--until";
}

// The form is settled from the file's name while the line is parsed, so result.txt is refused
// before any class runs and not when the report is due.
ReportFile ReportFileOf(const std::string& path) {
  const std::optional<ReportForm> form = ReportFormOf(path);
  if (!form) throw std::invalid_argument("報表檔 " + path + " 須以 .csv 或 .json 結尾");
  return {.path = path, .form = *form};
}

// A date of --since or --until: the start of its day.
long long HistoryDay(const std::string& option, const std::string& typed) {
  // The result counts in seconds. The option's name is passed in for the message alone, as --since
  // and --until share this.
  const std::optional<long long> day = RecordDateStart(typed);
  if (!day) throw std::invalid_argument(option + " 的日期「" + typed + "」無法辨識：請寫 94/05/01、940501 或 2005-05-01");
  return *day;
}

// Accepts the code in any letter case and returns it as RunKindCode spells it: undo_preview
// becomes UNDO_PREVIEW. A new kind is refused until it joins the list in the loop.
std::string HistoryKind(const std::string& typed) {
  std::string code;
  // Shifts a to z alone, so the result does not depend on the locale and other bytes, such as
  // those of Chinese text, pass unchanged.
  for (const char c : typed) code += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (const RunKind kind : {RunKind::Run, RunKind::Preview, RunKind::Undo, RunKind::UndoPreview}) {
    if (code == RunKindCode(kind)) return code;
  }
  throw std::invalid_argument("--kind 須為 RUN、PREVIEW、UNDO 或 UNDO_PREVIEW");
}

// 86400, added to the start of the day that --until names.
constexpr long long kSecondsInADay = 24 * 60 * 60;

}  // namespace

// The args are the words after the program's name, which would otherwise count among the four
// values. The first fault met throws, so a line with two faults tells of one. An option given
// twice keeps its last value, except --class, which gathers them. The month is stored as typed,
// and a missing one is not refused here.
BatchOptions ParseBatchOptions(const std::vector<std::string>& args) {
  BatchOptions options;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Needs its own test because it has a single dash; other such words, like -x, are taken as
    // values, and so is -h itself after a bare --.
    if (!optionsEnded && arg == "-h") {
      options.help = true;
      continue;
    }
    // With position 0, rfind can match only at the start, so this asks whether the word begins
    // with --. An empty word does not, and is kept as one of the four values.
    if (optionsEnded || arg.rfind("--", 0) != 0) {
      options.arguments.push_back(arg);
      continue;
    }
    // The first bare -- is dropped and ends the options, so that a value beginning with -- can be
    // passed. After it --all is a value, and so is a second --.
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    const size_t equals = arg.find('=');
    // Cut at the first =, so the value may hold more of them: --report=a=b.csv gives --report and
    // a=b.csv. With --month= the value is empty but present, so the next word is not taken for it.
    if (equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
    }
    if (TakesValue(name)) {
      // Without =, the next word is the value as it stands, even one beginning with --: in --month
      // --all the month becomes --all. Moving i past it keeps it from being read again as an
      // option or one of the four values.
      if (!value) {
        if (i + 1 >= args.size()) throw std::invalid_argument(name + " 需要一個值");
        value = args[++i];
      }
      // Each name of TakesValue needs its line among these tests; without one its value would be
      // read and dropped in silence.
      if (name == "--app-folder") options.appFolder = *value;
      if (name == "--month") options.month = *value;
      // A class named twice is run once, where it was first named.
      if (name == "--class" && std::find(options.classes.begin(), options.classes.end(), *value) ==
                                   options.classes.end()) {
        // The order matters, as PlanBatch copies it into the plan: B, A, B gives B, A.
        options.classes.push_back(*value);
      }
      if (name == "--add") options.addFeeKind = *value;
      if (name == "--drop") options.delFeeKind = *value;
      if (name == "--price-mark") options.priceMark = *value;
      if (name == "--student") options.studNo = *value;
      if (name == "--report") options.report = ReportFileOf(*value);
      if (name == "--branch") options.historyBranch = *value;
      if (name == "--user") options.historyUser = *value;
      if (name == "--kind") options.historyKind = HistoryKind(*value);
      if (name == "--since") options.historySince = HistoryDay(name, *value);
      // Through the whole of that day.
      if (name == "--until") options.historyUntil = HistoryDay(name, *value) + kSecondsInADay;
      continue;
    }
    // Refuses --all=yes instead of reading it as --all. An unknown name written with = ends here
    // as well, before the tests below can call it unknown.
    if (value) throw std::invalid_argument(name + " 不接受值");
    if (name == "--all") {
      options.allClasses = true;
    } else if (name == "--no-pause") {
      options.noPause = true;
    } else if (name == "--dry-run") {
      options.dryRun = true;
    } else if (name == "--check") {
      options.check = true;
    } else if (name == "--any-month") {
      options.anyMonth = true;
    } else if (name == "--undo") {
      options.undo = true;
    } else if (name == "--history") {
      options.history = true;
    } else if (name == "--help") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else {
      // A mistyped switch stops the batch instead of being passed over; otherwise --dryrun would
      // leave dryRun unset and ask for a real run.
      throw std::invalid_argument("不認得的選項 " + name);
    }
  }
  // Stands before the count, so --help alone is enough. A fault met during the walk still comes
  // first: --colour --help throws.
  if (options.help || options.version) return options;
  // An empty word counts, so DEMO X 01 "" makes four values where DEMO X 01 makes three.
  if (options.arguments.size() != 4) {
    throw std::invalid_argument("需要四個值：USER_ID ARG2 BRANCH ARG4（空值請寫 \"\"）");
  }
  // Leaves before the combinations are tested, so --check needs no class and --check --all --class
  // A is accepted.
  if (options.check) return options;
  // Has to return ahead of the last two tests, since the record may be asked for without naming a
  // class.
  if (options.history) {
    // The record is read, nothing is run: only what chooses its rows.
    if (options.undo || options.dryRun || options.allClasses || !options.addFeeKind.empty() ||
        !options.delFeeKind.empty() || options.priceMark || !options.studNo.empty() || options.anyMonth) {
      throw std::invalid_argument(
          "--history 只接受 --month、--class、--branch、--user、--kind、--since、--until 與 --report");
    }
    // Counted after repeats were dropped, so --class A --class A passes as one.
    if (options.classes.size() > 1) throw std::invalid_argument("--history 只接受一個 --class");
    return options;
  }
  // From here on the line asks for a run, a dry run or an undo. The two days are tested for being
  // set and not for their value, so a day that starts at second 0 still counts as given.
  if (!options.historyBranch.empty() || !options.historyUser.empty() || !options.historyKind.empty() ||
      options.historySince || options.historyUntil) {
    throw std::invalid_argument("--branch、--user、--kind、--since 與 --until 只用於 --history");
  }
  // An undo takes back the whole class and month as its runs wrote it.
  if (options.undo && (!options.addFeeKind.empty() || !options.delFeeKind.empty() || options.priceMark ||
                       !options.studNo.empty())) {
    throw std::invalid_argument("--undo 撤銷整個班級的月份，不接受 --add、--drop、--price-mark 與 --student");
  }
  // Exactly one of --class and --all gets past these two tests, and PlanBatch counts on it: with
  // --all it ignores named classes, and with neither it would report an empty list as a branch
  // whose classes are all closed.
  if (options.allClasses && !options.classes.empty()) throw std::invalid_argument("--class 與 --all 不可同時使用");
  if (!options.allClasses && options.classes.empty()) throw std::invalid_argument("請勾選班級：--class 班級編號 或 --all");
  return options;
}

}  // namespace tq::batch
