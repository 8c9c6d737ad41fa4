/*
 * Builds a small tuition-billing history in memory and sends it to the database through one
 * RowBatch per table. WriteDemoData makes a DemoWriter, which writes the rows common to all
 * branches and then each branch: fee kinds, classes with their templates, and the students of each
 * class. A student's Category decides dates, status, April lines and payments. Each open class
 * draws from its own Random, so the order of the draws is part of the result: one draw more or
 * less changes what follows in that class. Write flushes all batches at the end and returns the
 * counts.
 */
#include "demo_db/demo_data.h"

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/value_forms.h"
#include "demo_db/row_batch.h"
#include "feedata/fee_codes.h"

namespace tq::demo {
namespace {

// The month before the natural first run (9405 = 200505), and that month.
constexpr std::string_view kLastMonth = "200504";
// No row of this month carries the automatic entry id. May holds just the few rows that
// WriteOpenClass saves by hand in the first two classes of a branch.
constexpr std::string_view kRunMonth = "200505";
// The clerk who saved rows by hand, took payments and holds the program right.
constexpr std::string_view kClerk = "DEMO";
// When the April run wrote its rows.
constexpr std::string_view kAprilRunDate = "20050426";
constexpr std::string_view kAprilRunTime = "183000";

// Deterministic numbers from the seed (splitmix64), the same on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // Moves the state on by a fixed step and mixes a copy of it. The arithmetic relies on unsigned
  // 64-bit wrap-around, so the types must stay uint64_t.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must be above zero, because it is the divisor.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint64_t>(n)); }
  // Both ends are included: Between(1, 6) is 1 + Below(6), so 1 to 6.
  int Between(int low, int high) { return low + Below(high - low + 1); }
  // Uses up one draw whatever the answer. Chance(20) is true for the draws 0 to 19 of 100.
  bool Chance(int percent) { return Below(100) < percent; }

 private:
  uint64_t state_;
};

// One fee kind, written once for every branch. Its price is separate from the amounts in the class
// templates: A1 costs 4800 here while the template of class kind A still charges 4500.
struct FeeKind {
  std::string_view code;
  std::string_view desc;
  std::string_view way;
  int64_t price;  // the current price; some templates still hold an older one
  std::string_view remk;
};

// The kinds whose remark starts with "*" take their current price when the
// clerk ticks the new-price mark "*"; D1 carries another mark.
constexpr std::array<FeeKind, 22> kFeeKinds = {{
    {"A1", "安親班月費", "2", 4800, "*九十四年五月起調整"},
    {"B1", "教材費", "1", 1000, ""},
    {"B2", "報名費", "1", 500, ""},
    {"B3", "書籍費", "1", 850, "*"},
    {"C1", "餐費", "2", 2000, "*五月起調整"},
    {"C2", "交通車費", "2", 1000, ""},
    {"C3", "點心費", "2", 600, ""},
    {"D1", "美術班月費", "2", 2500, "#舊價續用"},
    {"E1", "英語班月費", "2", 3400, "*"},
    {"M1", "數學班月費", "2", 3000, ""},
    {"P1", "鋼琴班月費", "2", 4000, ""},
    {"Q1", "保險費", "3", 300, "每學期收取"},
    {"Q2", "冷氣費", "3", 500, "夏季收取"},
    {"Q3", "活動費", "3", 400, ""},
    {"S1", "暑期班費", "2", 6000, ""},
    {"W1", "作文班月費", "2", 2800, ""},
    {"X1", "課後輔導費", "2", 1500, ""},
    {"X2", "校外教學費", "1", 350, ""},
    {"X3", "制服費", "1", 650, ""},
    {"X4", "畢業紀念冊", "1", 450, ""},
    {"X5", "才藝材料費", "2", 300, ""},
    {"X6", "檢定報名費", "1", 1200, ""},
}};

// One line of a class template. The views point at string literals, so items can be copied from a
// ClassKind into a DemoClass without any question of ownership.
struct TemplateItem {
  std::string_view seq;
  std::string_view kind;
  std::string_view way;
  int64_t amount;
  std::string_view months;  // FEE_YYMM of a periodic item
};

// Periodic items: insurance charged in May and September, air conditioning
// over the summer, activities in June and December (so not in May).
constexpr std::string_view kInsuranceMonths = "200505,200509";
constexpr std::string_view kSummerMonths = "200505,200506,200507,200508,200509";
constexpr std::string_view kActivityMonths = "200506,200512";

// A kind of class with the names and template items its classes are made from. MakeClasses lowers
// the first item for earlier years and WriteApril discounts it, so the tuition has to stay in
// front.
struct ClassKind {
  std::string_view code;
  std::string_view desc;
  std::vector<std::string_view> names;
  std::vector<TemplateItem> items;  // the first is the monthly tuition
};

// MakeClasses picks from this list by position, so a new order or a new entry changes class keys
// and rows. The list is static because each DemoClass keeps a pointer to its kind.
const std::vector<ClassKind>& ClassKinds() {
  static const std::vector<ClassKind> kinds = {
      {"A", "安親班", {"低年級安親班", "中年級安親班", "高年級安親班", "全日安親班"},
       {{"0001", "A1", "2", 4500, ""}, {"0002", "B1", "1", 1000, ""}, {"0003", "B2", "1", 500, ""},
        {"0004", "C1", "2", 1800, ""}, {"0005", "C3", "2", 600, ""}, {"0007", "Q1", "3", 300, kInsuranceMonths},
        {"0008", "Q2", "3", 500, kSummerMonths}}},
      {"E", "英語班", {"兒童英語初級班", "兒童英語中級班", "兒童英語高級班", "全民英檢初級班", "全民英檢中級班"},
       {{"0001", "E1", "2", 3200, ""}, {"0002", "B1", "1", 1200, ""}, {"0003", "B2", "1", 500, ""},
        {"0004", "B3", "1", 800, ""}, {"0007", "Q1", "3", 300, kInsuranceMonths},
        {"0008", "Q2", "3", 500, kSummerMonths}}},
      {"M", "數學班", {"國小數學資優班", "國小數學基礎班", "國中數學先修班"},
       {{"0001", "M1", "2", 3000, ""}, {"0002", "B1", "1", 800, ""}, {"0003", "B2", "1", 500, ""},
        {"0007", "Q1", "3", 300, kInsuranceMonths}, {"0008", "Q2", "3", 500, kSummerMonths}}},
      {"P", "鋼琴班", {"鋼琴個別班", "鋼琴團體班"},
       {{"0001", "P1", "2", 4000, ""}, {"0002", "B1", "1", 1500, ""}, {"0004", "X5", "2", 300, ""},
        {"0007", "Q1", "3", 300, kInsuranceMonths}, {"0009", "Q3", "3", 400, kActivityMonths}}},
      {"D", "美術班", {"兒童美術班", "素描水彩班"},
       {{"0001", "D1", "2", 2500, ""}, {"0002", "B1", "1", 900, ""}, {"0004", "X5", "2", 300, ""},
        {"0007", "Q1", "3", 300, kInsuranceMonths}, {"0009", "Q3", "3", 400, kActivityMonths}}},
      {"W", "作文班", {"作文基礎班", "作文進階班"},
       {{"0001", "W1", "2", 2800, ""}, {"0002", "B1", "1", 700, ""}, {"0003", "B3", "1", 800, ""},
        {"0007", "Q1", "3", 300, kInsuranceMonths}, {"0009", "Q3", "3", 400, kActivityMonths}}},
  };
  return kinds;
}

// Only closed classes have this kind, so its box never shows.
const ClassKind& SummerKind() {
  static const ClassKind kind = {
      "S", "暑期班", {"暑期育樂營"}, {{"0001", "S1", "2", 6000, ""}, {"0002", "B1", "1", 1000, ""}}};
  return kind;
}

// A class as MakeClasses builds it. The items are its own copy of the kind's template, so the
// tuition can differ by year without touching the shared list.
struct DemoClass {
  std::string key;       // CLASS_KEY, written to CLASS_NO of the fee tables
  std::string orderKey;  // TQM02.CLASS_NO
  std::string name;
  std::string stDate;
  std::string year;
  bool open = true;
  const ClassKind* kind = nullptr;
  std::vector<TemplateItem> items;
  // Prepayments select classes by the first three characters of the number.
  std::string Prefix() const { return key.substr(0, 3); }
};

// What the billing rules tell apart about a student of a class.
enum class Category {
  Owes,             // in class since before May; paid part of April
  OwesDiscount,     // the same, with a discount on April's tuition
  Settled,          // paid April exactly
  Overpaid,         // paid April and more
  HandLine,         // April lines partly saved by hand, settled
  JoinedApril,      // started in April: April holds one-off lines too
  New,              // no April rows: gets the template lines
  NotYetStarted,    // starts 20050601: nothing for May
  Left0501,         // left on 20050501: not billed for May
  Left0502,         // left on 20050502: billed for May
  Left0601,         // left on 20050601: billed for May
  Left0401,         // left on 20050401: billed for neither month
};

// Every class of twenty students holds each kind at least once.
constexpr std::array<Category, 20> kCategoryCycle = {
    Category::Owes,      Category::Settled,       Category::Overpaid,     Category::New,
    Category::OwesDiscount, Category::Left0501,   Category::Settled,      Category::Left0502,
    Category::JoinedApril, Category::Left0601,    Category::Overpaid,     Category::NotYetStarted,
    Category::Left0401,  Category::Owes,          Category::New,          Category::Settled,
    Category::HandLine,  Category::Settled,       Category::OwesDiscount, Category::Overpaid,
};

// Students of the three categories named here get no April fee lines, summary rows or payment, and
// WriteApril is not called for them.
bool BilledInApril(Category category) {
  return category != Category::New && category != Category::NotYetStarted && category != Category::Left0401;
}

// An enrolled student. The category is never written to the database; it only steers which other
// rows are made.
struct Student {
  std::string no;
  Category category;
  std::string status;
  std::string stDate;
  std::string updateDate;
};

// Two digits from an inclusive range. ClockTime uses it for hours, minutes and seconds too.
std::string Day(Random& random, int low, int high) { return FormatDigits(random.Between(low, high), 2); }

std::string ClockTime(Random& random) { return Day(random, 9, 17) + Day(random, 0, 59) + Day(random, 0, 59); }

// Who entered a row and when. AddLine and AddSummary also use the date and time for the modify
// columns.
struct Stamp {
  std::string_view entryId;
  std::string date;
  std::string time;
};

// The same stamp for every row of the run, and it takes no draw from the generator.
Stamp AprilRun() { return {fee::kAutoEntryId, std::string(kAprilRunDate), std::string(kAprilRunTime)}; }
// A clerk's entry on day 2 to 28, which exists in every month. The braces fix the order of
// evaluation: the date is drawn before the time.
Stamp ByHand(Random& random, std::string_view month) {
  return {kClerk, std::string(month) + Day(random, 2, 28), ClockTime(random)};
}

// Holds one batch per table, the counts and the running student number. It keeps a reference to
// the DemoSize, which must outlive it; WriteDemoData keeps both only for one call.
class DemoWriter {
 public:
  // The column lists here set the order of the values in every Add call below. A column added or
  // moved here has to be changed in those calls too.
  DemoWriter(Connection& connection, const DemoSize& size)
      : size_(size),
        classes_(connection, "TQM02", "BRANCH,CLASS_KEY,CLASS_NO,CLASS_NAME_CHI,ST_DATE,CLASS_KIND,CLASS_YEAR,STATUS_CODE"),
        classKinds_(connection, "TQC02", "CLASS_KIND,CLASS_KIND_DESC"),
        templates_(connection, "TQT01", "BRANCH,CLASS_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,FEE_YYMM"),
        enrolments_(connection, "TQT02", "BRANCH,CLASS_NO,STUD_NO,STATUS_CODE,ST_DATE,UPDATE_DATE"),
        feeKinds_(connection, "TQC05", "BRANCH,FEE_KIND,FEE_KIND_DESC,FEE_WAY,FEE_AMT,REMK"),
        lines_(connection, "TQT08",
               "BRANCH,CLASS_NO,FEE_YM,STUD_NO,DATA_SEQ,FEE_KIND,FEE_WAY,FEE_AMT,DISC_AMT,ADJ_AMT,REMK,REMK2,"
               "ENTRY_ID,ENTRY_DATE,ENTRY_TIME,MODIFY_ID,MODIFY_DATE,MODIFY_TIME"),
        summaries_(connection, "TQM05",
                   "BRANCH,CLASS_NO,FEE_YM,FEE_WAY,STUD_NO,COLL_AMT,PAY_AMT,MONTH_COLL_AMT,MONTH_PAY_AMT,ACCT_EMP,"
                   "ENTRY_ID,ENTRY_DATE,ENTRY_TIME,MODIFY_ID,MODIFY_DATE,MODIFY_TIME"),
        prepayments_(connection, "TQM06", "BRANCH,STUD_NO,CLASS_NO,PREPAY_AMT,ACTIVE_YM,PROC_YN"),
        users_(connection, "PMC01", "USER_ID"),
        memberships_(connection, "PMT03", "USER_ID,GROUP_ID"),
        grants_(connection, "PMT01", "GROUP_ID,PROG_ID"),
        systems_(connection, "ZTM00", "SYS_ID"),
        functions_(connection, "FNC01", "FNC_ID") {}

  DemoCounts Write() {
    WriteSharedRows();
    for (int b = 1; b <= size_.branches; ++b) WriteBranch(b);
    // Every batch member must be in this list, or rows still waiting in it would not be flushed.
    // Add a new table here as well as in the constructor.
    for (RowBatch* batch : {&classes_, &classKinds_, &templates_, &enrolments_, &feeKinds_, &lines_, &summaries_,
                            &prepayments_, &users_, &memberships_, &grants_, &systems_, &functions_}) {
      batch->Flush();
    }
    // The remaining counts come from the batches; WriteBranch has already counted the open and
    // closed classes. The students figure counts enrolment rows, so a student in two classes
    // counts twice.
    counts_.students = enrolments_.Count();
    counts_.feeKinds = feeKinds_.Count();
    counts_.feeLines = lines_.Count();
    counts_.summaryRows = summaries_.Count();
    counts_.prepayments = prepayments_.Count();
    return counts_;
  }

 private:
  // Class kinds, users and their rights, the connection-test rows.
  void WriteSharedRows() {
    for (const ClassKind& kind : ClassKinds()) classKinds_.Add({Text(kind.code), Text(kind.desc)});
    classKinds_.Add({Text(SummerKind().code), Text(SummerKind().desc)});
    // A class kind that no class uses, since MakeClasses takes its kinds from ClassKinds and
    // SummerKind alone.
    classKinds_.Add({Text("T"), Text("檢定班")});

    // DEMO holds the right through two groups, NORIGHT through none.
    for (std::string_view user : {"DEMO", "NORIGHT"}) users_.Add({Text(user)});
    memberships_.Add({Text("DEMO"), Text("FEE01")});
    memberships_.Add({Text("DEMO"), Text("ADMIN")});
    memberships_.Add({Text("NORIGHT"), Text("GUEST")});
    grants_.Add({Text("FEE01"), Text(fee::kProgramId)});
    grants_.Add({Text("FEE01"), Text("TQ63820")});
    grants_.Add({Text("ADMIN"), Text(fee::kProgramId)});
    grants_.Add({Text("ADMIN"), Text("TQ00010")});
    grants_.Add({Text("GUEST"), Text("TQ00010")});

    systems_.Add({Text("TQ")});
    functions_.Add({Text(fee::kProgramId)});
  }

  void WriteBranch(int branchIndex) {
    const std::string branch = FormatDigits(branchIndex, 2);
    // A size given by the user holds for every branch; the defaults differ. Closed classes follow
    // from it: 16 open ones give 16 / 5 = 3 closed, 2 open ones give 1.
    const int open = size_.classes.value_or(branchIndex == 1 ? 16 : 2);
    const int closed = open >= 5 ? open / 5 : 1;
    // Student numbers start again in each branch. They stay distinct because NextStudentNo puts
    // the branch in front.
    nextStudent_ = 0;

    for (const FeeKind& kind : kFeeKinds) {
      // Each further branch charges 50 more than the one before: A1 is 4800 in the first and 4850
      // in the second. Template amounts do not change with the branch.
      feeKinds_.Add({Text(branch), Text(kind.code), Text(kind.desc), Text(kind.way),
                     Amount(kind.price + 50 * (branchIndex - 1)), Text(kind.remk)});
    }

    // All classes are made before any student is written, because the search for a sibling looks
    // ahead. The vector does not grow afterwards, so pointers into it stay valid.
    std::vector<DemoClass> classes = MakeClasses(open, closed);
    for (const DemoClass& cls : classes) {
      classes_.Add({Text(branch), Text(cls.key), Text(cls.orderKey), Text(cls.name), Text(cls.stDate),
                    Text(cls.kind->code), Text(cls.year), Text(cls.open ? fee::kClassOpen : "2")});
      for (const TemplateItem& item : cls.items) {
        // An item without a list of months gets NULL in FEE_YYMM, not an empty text.
        templates_.Add({Text(branch), Text(cls.key), Text(item.seq), Text(item.kind), Text(item.way),
                        Amount(item.amount), item.months.empty() ? kNull : Text(item.months)});
      }
      (cls.open ? counts_.openClasses : counts_.closedClasses) += 1;
    }
    for (size_t c = 0; c < classes.size(); ++c) {
      if (!classes[c].open) {
        WriteClosedClass(branch, classes[c]);
        continue;
      }
      // The class that shares the first three characters, for a student in both.
      const DemoClass* sibling = nullptr;
      // Takes the nearest later open class of the same kind and year, if there is one. With 16
      // classes the first, A9401, finds A9402 at index 6; with fewer than seven it finds none.
      // Only the first class of a branch makes use of the result.
      for (size_t s = c + 1; s < classes.size() && !sibling; ++s) {
        if (classes[s].open && classes[s].Prefix() == classes[c].Prefix()) sibling = &classes[s];
      }
      WriteOpenClass(branch, branchIndex, static_cast<int>(c), classes[c], sibling);
    }
  }

  // Returns the open classes first and the closed ones after them. WriteBranch uses the position
  // in this vector as the class index, which goes into the seed and selects the special cases.
  std::vector<DemoClass> MakeClasses(int open, int closed) {
    std::vector<DemoClass> classes;
    std::map<std::string, int> numberInKindAndYear;
    auto make = [&](const ClassKind& kind, std::string year, bool isOpen) {
      DemoClass cls;
      cls.kind = &kind;
      cls.year = std::move(year);
      cls.open = isOpen;
      // Numbers run separately for each kind and year, which keeps the keys distinct: the first
      // two classes of kind A in year 94 become A9401 and A9402.
      const int n = ++numberInKindAndYear[std::string(kind.code) + cls.year];
      cls.key = std::string(kind.code) + cls.year + FormatDigits(n, 2);
      // Counts the classes made so far in the branch, so it follows the order of creation and not
      // the key.
      cls.orderKey = FormatDigits(static_cast<int64_t>(classes.size()) + 1, 4);
      cls.name = std::string(kind.names[static_cast<size_t>(n - 1) % kind.names.size()]);
      if (cls.year == "93") cls.name += "（九十三年度）";
      if (cls.year == "92") cls.name = "九十二年" + cls.name;
      // Once the names of a kind are used up they repeat, and the number tells the classes apart.
      // Kind P has two names, so its third class of one year takes the first name again with 3
      // added.
      if (static_cast<size_t>(n) > kind.names.size()) cls.name += "第" + std::to_string(n) + "班";
      cls.stDate = cls.year == "94" ? "20050301" : cls.year == "93" ? "20040901" : "20030701";
      cls.items = kind.items;
      // Classes of the earlier year still pay the old tuition.
      if (cls.year != "94") cls.items.front().amount -= 200;
      classes.push_back(std::move(cls));
    };
    const auto& kinds = ClassKinds();
    // Goes round the kinds, and every fifth class belongs to year 93. Index 4 gives D9301, whose
    // tuition is 2500 - 200 = 2300.
    for (int i = 0; i < open; ++i) make(kinds[static_cast<size_t>(i) % kinds.size()], i % 5 == 4 ? "93" : "94", true);
    // The first closed class is the summer class. The others start from the second kind, so three
    // closed classes are S9201, E9201 and M9201.
    for (int j = 0; j < closed; ++j) make(j == 0 ? SummerKind() : kinds[static_cast<size_t>(j) % kinds.size()], "92", false);
    return classes;
  }

  std::string NextStudentNo(const std::string& branch) { return branch + FormatDigits(++nextStudent_, 6); }

  // Sets the dates of a long-standing student first; the switch then replaces what the category
  // needs. The Left categories keep the drawn start date and change only status and update date.
  Student MakeStudent(const std::string& branch, const DemoClass& cls, Category category, Random& random) {
    Student s{NextStudentNo(branch), category, std::string(fee::kStudentInClass), "", ""};
    // In the class since before May.
    s.stDate = cls.year == "94" ? "200503" + Day(random, 1, 20) : "2004" + Day(random, 9, 12) + Day(random, 1, 28);
    s.updateDate = random.Chance(20) ? "200504" + Day(random, 2, 28) : s.stDate;
    switch (category) {
      case Category::JoinedApril:
        s.stDate = s.updateDate = "200504" + Day(random, 1, 15);
        break;
      case Category::New:
        // Late in April (never billed there) or early in May.
        s.stDate = s.updateDate = random.Chance(50) ? "200504" + Day(random, 20, 28) : "200505" + Day(random, 1, 10);
        break;
      case Category::NotYetStarted:
        s.stDate = s.updateDate = "20050601";
        break;
      case Category::Left0501:
        s.status = "1";
        s.updateDate = "20050501";
        break;
      case Category::Left0502:
        s.status = "1";
        s.updateDate = "20050502";
        break;
      case Category::Left0601:
        s.status = "1";
        s.updateDate = "20050601";
        break;
      case Category::Left0401:
        // The only category with status 2; the other students who left have 1, so both codes occur
        // in the data.
        s.status = "2";
        s.updateDate = "20050401";
        break;
      default:
        break;
    }
    return s;
  }

  // ADJ_AMT is always amount less discount. MODIFY_ID is the clerk even on lines of the April run,
  // so ENTRY_ID is the column that tells the run's lines from those saved by hand.
  void AddLine(const std::string& branch, const DemoClass& cls, std::string_view month, const Student& s,
               std::string_view seq, std::string_view kind, std::string_view way, int64_t amount, int64_t discount,
               std::string_view remk, std::string_view remk2, const Stamp& stamp) {
    lines_.Add({Text(branch), Text(cls.key), Text(month), Text(s.no), Text(seq), Text(kind), Text(way), Amount(amount),
                Amount(discount), Amount(amount - discount), Text(remk), Text(remk2), Text(stamp.entryId),
                Text(stamp.date), Text(stamp.time), Text(kClerk), Text(stamp.date), Text(stamp.time)});
  }

  // The two month columns repeat the amounts to collect and paid, since each row is written once
  // and covers a single month.
  void AddSummary(const std::string& branch, const DemoClass& cls, std::string_view month, std::string_view way,
                  const Student& s, int64_t collect, int64_t pay, const Stamp& stamp) {
    summaries_.Add({Text(branch), Text(cls.key), Text(month), Text(way), Text(s.no), Amount(collect), Amount(pay),
                    Amount(collect), Amount(pay), Text(kClerk), Text(stamp.entryId), Text(stamp.date),
                    Text(stamp.time), Text(kClerk), Text(stamp.date), Text(stamp.time)});
  }

  // With a class given, the prepayment is marked as applied there. With null it stays open and
  // CLASS_NO is NULL. The callers pass a class prefix such as A94 as activeYm.
  void AddPrepayment(const std::string& branch, const Student& s, const DemoClass* appliedIn, int64_t amount,
                     const std::string& activeYm) {
    prepayments_.Add({Text(branch), Text(s.no), appliedIn ? Text(appliedIn->key) : kNull, Amount(amount),
                      Text(activeYm), Text(appliedIn ? fee::kPrepaymentApplied : fee::kPrepaymentOpen)});
  }

  // April as the April run and the counter left it: fee lines, the run's
  // summary rows per fee way, and a payment row saved by hand.
  void WriteApril(const std::string& branch, const DemoClass& cls, const Student& s, Random& random) {
    // Adds up the adjusted amounts by fee way. Each line must go through the lambda below, not
    // straight to AddLine, or the summary rows would no longer agree with the lines.
    std::map<std::string, int64_t> dueByWay;
    auto line = [&](std::string_view seq, std::string_view kind, std::string_view way, int64_t amount,
                    int64_t discount, std::string_view remk, std::string_view remk2, const Stamp& stamp) {
      AddLine(branch, cls, kLastMonth, s, seq, kind, way, amount, discount, remk, remk2, stamp);
      dueByWay[std::string(way)] += amount - discount;
    };
    static constexpr std::array<std::string_view, 6> kRemarks2 = {"", "", "", "月繳", "續讀生", "老師推薦"};
    bool first = true;
    for (const TemplateItem& item : cls.items) {
      const bool monthly = item.way == fee::kFeeWayMonthly;
      // Monthly items are kept for everyone; items of the template-only way are kept just for a
      // student who joined in April. Periodic items of other ways are left out.
      if (!monthly && !(s.category == Category::JoinedApril && item.way == fee::kFeeWayTemplateOnly)) continue;
      int64_t discount = 0;
      std::string_view remk;
      if (first && s.category == Category::OwesDiscount) {
        // Ten percent, in whole numbers: 4500 / 100 * 10 = 450, which leaves 4050 to collect. Only
        // the first line written, the tuition, can get it.
        discount = item.amount / 100 * 10;
        remk = "兄弟姊妹優惠";
      }
      first = false;
      // All lines of a HandLine student are saved by hand; for the others it is one line in twenty
      // on average.
      const bool byHand = s.category == Category::HandLine || random.Chance(5);
      line(item.seq, item.kind, item.way, item.amount, discount, remk,
           monthly ? kRemarks2[static_cast<size_t>(random.Below(6))] : std::string_view(),
           byHand ? ByHand(random, kLastMonth) : AprilRun());
    }
    if (s.category == Category::HandLine) {
      // A line with no counterpart in the template. Its number lies above the template numbers,
      // which end at 0009.
      line("0010", "X1", fee::kFeeWayMonthly, 1500, 0, "", "家長申請", ByHand(random, kLastMonth));
    }
    // March's balance brought into April; a prepayment offset by the April run.
    if (s.category != Category::JoinedApril && random.Chance(12)) {
      // A positive balance of 500 to 3000 is still owed from March; a negative one of -100 to -500
      // is credit that lowers the amount due for April.
      const int64_t balance = random.Chance(70) ? 500 * random.Between(1, 6) : -100 * random.Between(1, 5);
      line(fee::kBalanceDataSeq, fee::kBroughtForwardKind, fee::kFeeWayMonthly, balance, 0, "", "", AprilRun());
    }
    if (s.status == fee::kStudentInClass && s.category != Category::JoinedApril && random.Chance(8)) {
      const int64_t prepaid = 500 * random.Between(2, 6);
      // The negative line and the applied prepayment carry the same amount and must stay a pair.
      // This line shares its sequence number with a balance brought forward; the fee kind tells
      // them apart.
      line(fee::kBalanceDataSeq, fee::kPrepaymentOffsetKind, fee::kFeeWayTemplateOnly, -prepaid, 0, "", "",
           AprilRun());
      AddPrepayment(branch, s, &cls, prepaid, cls.Prefix());
    }

    int64_t due = 0;
    // One row per fee way, in the map's sorted order, with nothing paid yet. The payment goes into
    // a row of its own below, so what a student still owes is the sum over all his rows.
    for (const auto& [way, amount] : dueByWay) {
      AddSummary(branch, cls, kLastMonth, way, s, amount, 0, AprilRun());
      due += amount;
    }

    enum { kOwes, kSettled, kOverpaid } balance = kSettled;
    switch (s.category) {
      case Category::Owes:
      case Category::OwesDiscount:
        balance = kOwes;
        break;
      case Category::Overpaid:
        balance = kOverpaid;
        break;
      case Category::Settled:
      case Category::HandLine:
        balance = kSettled;
        break;
      default:
        // For students who joined in April or left in May or June: 40 percent owe, 70 percent of
        // the rest (42) have settled, and the remaining 18 have overpaid.
        balance = random.Chance(40) ? kOwes : random.Chance(70) ? kSettled : kOverpaid;
        break;
    }
    int64_t paid = due;
    if (balance == kOwes) {
      // Pays nothing, or falls short by 500 to 3000 but never by more than is due. With 6450 due
      // and a draw of 4 the payment is 6450 - 2000 = 4450.
      paid = random.Chance(25) || due <= 0 ? 0 : due - std::min<int64_t>(due, 500 * random.Between(1, 6));
    } else if (balance == kOverpaid) {
      // When credits exceed the charges the payment is counted from zero, so an overpaid student
      // always has a positive payment.
      paid = std::max<int64_t>(due, 0) + 100 * random.Between(1, 10);
    }
    // The test is for nonzero, not positive. If a prepayment of 3000 meets a tuition of 2800, a
    // settled student gets a row of -200 that brings the balance to zero.
    if (paid != 0) {
      const Stamp counter = ByHand(random, kLastMonth);
      AddSummary(branch, cls, kLastMonth, fee::kFeeWayMonthly, s, 0, paid, counter);
    }
  }

  // A student whose May was saved by hand at the counter: the run leaves him out.
  void WriteHandSavedMay(const std::string& branch, const DemoClass& cls, const Student& s, Random& random) {
    int64_t due = 0;
    const Stamp stamp = ByHand(random, kRunMonth);
    // Takes only the monthly items, at full price, all under one stamp. The summary row then shows
    // the same sum as due and as paid.
    for (const TemplateItem& item : cls.items) {
      if (item.way != fee::kFeeWayMonthly) continue;
      AddLine(branch, cls, kRunMonth, s, item.seq, item.kind, item.way, item.amount, 0, "櫃台預收", "", stamp);
      due += item.amount;
    }
    AddSummary(branch, cls, kRunMonth, fee::kFeeWayMonthly, s, due, due, stamp);
  }

  void WriteOpenClass(const std::string& branch, int branchIndex, int classIndex, const DemoClass& cls,
                      const DemoClass* sibling) {
    // The seed depends on the data set, the branch and the position of the class, so draws made in
    // one class do not disturb another. Wrap-around in the product does no harm.
    Random random(size_.seed * 1000003ULL + static_cast<uint64_t>(branchIndex) * 100003ULL +
                  static_cast<uint64_t>(classIndex));
    // Starts each class at a random place in the cycle, so the categories do not fall on the same
    // positions. With offset 18 the first student is OwesDiscount, the second Overpaid, and the
    // third wraps round to Owes.
    const int offset = random.Below(static_cast<int>(kCategoryCycle.size()));
    std::vector<Student> students;
    for (int i = 0; i < size_.studentsPerClass; ++i) {
      const Category category = kCategoryCycle[static_cast<size_t>(i + offset) % kCategoryCycle.size()];
      students.push_back(MakeStudent(branch, cls, category, random));
    }
    for (const Student& s : students) {
      enrolments_.Add({Text(branch), Text(cls.key), Text(s.no), Text(s.status), Text(s.stDate), Text(s.updateDate)});
      if (BilledInApril(s.category)) WriteApril(branch, cls, s, random);
      // Unapplied prepayments for this class's run.
      if (s.status == fee::kStudentInClass && random.Chance(10)) {
        AddPrepayment(branch, s, nullptr, 500 * random.Between(2, 10), cls.Prefix());
      }
    }

    // Points into the students vector, which must not grow from here on. A class of fewer than
    // twenty may lack a category, so each caller checks for null.
    auto firstOf = [&](Category category) -> const Student* {
      for (const Student& s : students) {
        if (s.category == category) return &s;
      }
      return nullptr;
    };
    if (classIndex <= 1) {
      if (const Student* s = firstOf(Category::Settled)) WriteHandSavedMay(branch, cls, *s, random);
    }
    if (classIndex == 0) {
      // A line of May saved by hand for a student the run does not leave out.
      if (const Student* s = firstOf(Category::Owes)) {
        AddLine(branch, cls, kRunMonth, *s, "0011", "X2", fee::kFeeWayTemplateOnly, 350, 0, "五月校外教學", "",
                ByHand(random, kRunMonth));
      }
      if (const Student* s = firstOf(Category::New)) {
        // Two open prepayments for the same student and prefix, 5000 together, give the case of
        // more than one to apply.
        AddPrepayment(branch, *s, nullptr, 3000, cls.Prefix());
        AddPrepayment(branch, *s, nullptr, 2000, cls.Prefix());
      }
      // Left the class: the prepayment stays unapplied.
      if (const Student* s = firstOf(Category::Left0501)) AddPrepayment(branch, *s, nullptr, 1500, cls.Prefix());
      // Also new in a class of the same three first characters: the
      // prepayment goes to whichever of the two runs first.
      if (const Student* s = firstOf(Category::Overpaid); s && sibling) {
        // The second enrolment uses the sibling's key but the same student number, and starts in
        // May, so this class has no April rows for him.
        enrolments_.Add({Text(branch), Text(sibling->key), Text(s->no), Text(fee::kStudentInClass), Text("20050503"),
                         Text("20050503")});
        AddPrepayment(branch, *s, nullptr, 2500, cls.Prefix());
      }
    }
    if (classIndex == 1) {
      // Meant for next year's classes: no run of this year applies it.
      if (const Student* s = firstOf(Category::Owes)) {
        // The second class of a branch is of kind E, so the prefix is E95, which matches none of
        // the classes made here.
        AddPrepayment(branch, *s, nullptr, 2000, std::string(cls.kind->code) + "95");
      }
    }
  }

  // Writes enrolments only: these students all left in 2003 and have no fee rows. There is a
  // quarter of the usual number, at least one, and no random draw; the start days run from 1 to 28
  // and then repeat.
  void WriteClosedClass(const std::string& branch, const DemoClass& cls) {
    const int count = std::max(1, size_.studentsPerClass / 4);
    for (int i = 0; i < count; ++i) {
      enrolments_.Add({Text(branch), Text(cls.key), Text(NextStudentNo(branch)), Text("1"),
                       Text("200307" + FormatDigits(1 + i % 28, 2)), Text("20030901")});
    }
  }

  const DemoSize& size_;
  RowBatch classes_, classKinds_, templates_, enrolments_, feeKinds_, lines_, summaries_, prepayments_, users_,
      memberships_, grants_, systems_, functions_;
  DemoCounts counts_;
  int64_t nextStudent_ = 0;
};

}  // namespace

DemoCounts WriteDemoData(Connection& connection, const DemoSize& size) {
  DemoWriter writer(connection, size);
  return writer.Write();
}

}  // namespace tq::demo
