#include "remotetier/named_reads.h"

#include <functional>
#include <utility>

#include "common/text_helpers.h"

#include "feerun/branch_lists.h"
#include "feerun/class_month_fit.h"
#include "feerun/class_month_undo.h"
#include "feerun/run_history.h"
#include "feerun/unconfirmed_requests.h"
#include "startup/site_check.h"
#include "startup/startup.h"

namespace tq::tier {
namespace {

using Arguments = std::vector<std::string>;

// A read's builder: from the arguments and the tier's database, the read,
// or nullopt for arguments it does not take.
struct ReadBuilder {
  size_t arguments;
  bool branchFirst;  // its first argument is the branch it reads, empty for every branch
  std::function<std::optional<NamedRead>(const Arguments&, SqlDialect)> build;
};

RunHistoryFilter FilterOf(const Arguments& a) { return {.branch = a[0], .feeYm = a[1], .classNo = a[2]}; }

// Every read of this version's screen and batch. A read's name is the one
// its builder gives it.
const std::vector<ReadBuilder>& Builders() {
  static const std::vector<ReadBuilder> builders = {
      {0, false, [](const Arguments&, SqlDialect) { return ConnectionTestRead(); }},
      {2, false, [](const Arguments& a, SqlDialect) { return ProgramRightRead(a[0], a[1]); }},
      {1, true, [](const Arguments& a, SqlDialect) { return ClassGridRead(a[0]); }},
      {1, true, [](const Arguments& a, SqlDialect) { return ClassKindsRead(a[0]); }},
      {1, true, [](const Arguments& a, SqlDialect) { return FeeKindListRead(a[0]); }},
      {1, true, [](const Arguments& a, SqlDialect) { return BranchClassCountRead(a[0]); }},
      {1, true, [](const Arguments& a, SqlDialect) { return BranchFeeKindCodesRead(a[0]); }},
      {2, true, [](const Arguments& a, SqlDialect) { return StudentClassesRead(a[0], a[1]); }},
      {1, true, [](const Arguments& a, SqlDialect) { return BranchStartDatesRead(a[0]); }},
      {1, true, [](const Arguments& a, SqlDialect) { return BranchLastBilledMonthsRead(a[0]); }},
      {3, true, [](const Arguments& a, SqlDialect) { return RunHistoryRead(FilterOf(a)); }},
      {3, true, [](const Arguments& a, SqlDialect dialect) { return ClassesAtWorkRead(FilterOf(a), dialect); }},
      // Before an undo: whether a class's month has anything to take back.
      {4, true, [](const Arguments& a, SqlDialect) { return UndoableMonthReadOf(a, true); }},
      // The outcomes of a client's requests it could not learn, by request
      // ID: 128 random bits, which only the client that sent it knows.
      {1, false, [](const Arguments& a, SqlDialect) { return RequestOutcomesRead(a[0]); }},
      // Only a table a run uses: its name goes into the statement.
      {1, false, [](const Arguments& a, SqlDialect) { return TableProbeRead(a[0]); }},
  };
  return builders;
}

// The name a builder gives its read, for arguments it takes.
std::string NameOf(const ReadBuilder& builder) {
  Arguments sample(builder.arguments);
  if (builder.arguments == 1) sample[0] = "TQT08";  // a table probe's, and a branch's
  const std::optional<NamedRead> read = builder.build(sample, SqlDialect::SQLite);
  return read ? read->name : std::string();
}

}  // namespace

namespace {

const ReadBuilder* BuilderOf(const wire::ReadAsked& asked) {
  for (const ReadBuilder& builder : Builders()) {
    if (builder.arguments == asked.arguments.size() && NameOf(builder) == asked.name) return &builder;
  }
  return nullptr;
}

}  // namespace

std::optional<NamedRead> BuildNamedRead(const wire::ReadAsked& asked, SqlDialect dialect) {
  const ReadBuilder* builder = BuilderOf(asked);
  if (builder == nullptr) return std::nullopt;
  return builder->build(asked.arguments, dialect);
}

namespace {

// What stands for argument `i` while the builder runs: no key, month or
// name holds a control character (the request's reader refuses them).
constexpr std::string_view kMarkerStart = "\x01tq-argument-";
std::string Marker(size_t i) { return std::string(kMarkerStart) + std::to_string(i) + "\x01"; }

// The builder's text made with markers for the arguments, each quoted
// marker a "?", and the values in the order the marks stand; nullopt when
// a marker stands anywhere but alone in its quotes.
std::optional<std::pair<std::string, std::vector<size_t>>> Marked(const std::string& query, size_t arguments) {
  std::string statement;
  std::vector<size_t> order;
  size_t at = 0;
  for (;;) {
    const size_t quote = query.find("'" + std::string(kMarkerStart), at);
    if (quote == std::string::npos) break;
    const size_t numberAt = quote + 1 + kMarkerStart.size();
    const size_t end = query.find("\x01'", numberAt);
    if (end == std::string::npos) return std::nullopt;
    const std::string number = query.substr(numberAt, end - numberAt);
    size_t i = arguments;
    for (size_t candidate = 0; candidate < arguments; ++candidate) {
      if (std::to_string(candidate) == number) i = candidate;
    }
    if (i == arguments) return std::nullopt;
    statement += query.substr(at, quote - at);
    statement += '?';
    order.push_back(i);
    at = end + 2;
  }
  statement += query.substr(at);
  if (statement.find('\x01') != std::string::npos) return std::nullopt;
  return std::make_pair(std::move(statement), std::move(order));
}

// The statement with each "?" given back its value, quoted as pasted.
std::string Pasted(const std::string& statement, const std::vector<DbValue>& values) {
  std::string text;
  size_t next = 0;
  for (const char c : statement) {
    if (c == '?' && next < values.size()) {
      text += "'" + PasteText(values[next++].value_or("")) + "'";
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

std::optional<BoundRead> BuildBoundRead(const wire::ReadAsked& asked, SqlDialect dialect) {
  const ReadBuilder* builder = BuilderOf(asked);
  if (builder == nullptr) return std::nullopt;
  std::optional<NamedRead> read = builder->build(asked.arguments, dialect);
  if (!read) return std::nullopt;
  BoundRead bound{*read, read->query, {}};
  // An empty argument stays as it is: for some reads it means every one.
  Arguments marked = asked.arguments;
  for (size_t i = 0; i < marked.size(); ++i) {
    if (!marked[i].empty()) marked[i] = Marker(i);
  }
  const std::optional<NamedRead> withMarkers = builder->build(marked, dialect);
  if (!withMarkers) return bound;
  const auto form = Marked(withMarkers->query, marked.size());
  // No argument quoted, or a "?" of the builder's own besides the marks.
  if (!form || form->second.empty()) return bound;
  size_t marks = 0;
  for (const char c : form->first) marks += c == '?' ? 1 : 0;
  if (marks != form->second.size()) return bound;
  // As pasted, or as the builder trims it.
  for (const bool trimmed : {false, true}) {
    std::vector<DbValue> values;
    for (const size_t i : form->second) values.emplace_back(trimmed ? TrimText(asked.arguments[i]) : asked.arguments[i]);
    if (Pasted(form->first, values) == read->query) {
      bound.statement = form->first;
      bound.values = std::move(values);
      return bound;
    }
  }
  return bound;
}

std::optional<std::string> BranchRead(const wire::ReadAsked& asked) {
  const ReadBuilder* builder = BuilderOf(asked);
  if (builder == nullptr || !builder->branchFirst) return std::nullopt;
  return asked.arguments[0];
}

}  // namespace tq::tier
