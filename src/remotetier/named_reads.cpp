#include "remotetier/named_reads.h"

#include <functional>

#include "feerun/branch_lists.h"
#include "feerun/class_month_fit.h"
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
  std::function<std::optional<NamedRead>(const Arguments&, SqlDialect)> build;
};

RunHistoryFilter FilterOf(const Arguments& a) { return {.branch = a[0], .feeYm = a[1], .classNo = a[2]}; }

// Every read of this version's screen and batch. A read's name is the one
// its builder gives it.
const std::vector<ReadBuilder>& Builders() {
  static const std::vector<ReadBuilder> builders = {
      {0, [](const Arguments&, SqlDialect) { return ConnectionTestRead(); }},
      {2, [](const Arguments& a, SqlDialect) { return ProgramRightRead(a[0], a[1]); }},
      {1, [](const Arguments& a, SqlDialect) { return ClassGridRead(a[0]); }},
      {1, [](const Arguments& a, SqlDialect) { return ClassKindsRead(a[0]); }},
      {1, [](const Arguments& a, SqlDialect) { return FeeKindListRead(a[0]); }},
      {1, [](const Arguments& a, SqlDialect) { return BranchClassCountRead(a[0]); }},
      {1, [](const Arguments& a, SqlDialect) { return BranchFeeKindCodesRead(a[0]); }},
      {2, [](const Arguments& a, SqlDialect) { return StudentClassesRead(a[0], a[1]); }},
      {1, [](const Arguments& a, SqlDialect) { return BranchStartDatesRead(a[0]); }},
      {1, [](const Arguments& a, SqlDialect) { return BranchLastBilledMonthsRead(a[0]); }},
      {3, [](const Arguments& a, SqlDialect) { return RunHistoryRead(FilterOf(a)); }},
      {3, [](const Arguments& a, SqlDialect dialect) { return ClassesAtWorkRead(FilterOf(a), dialect); }},
      // The outcomes of a client's requests it could not learn.
      {1, [](const Arguments& a, SqlDialect) { return RequestOutcomesRead(a[0]); }},
      // Only a table a run uses: its name goes into the statement.
      {1, [](const Arguments& a, SqlDialect) { return TableProbeRead(a[0]); }},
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

std::optional<NamedRead> BuildNamedRead(const wire::ReadAsked& asked, SqlDialect dialect) {
  for (const ReadBuilder& builder : Builders()) {
    if (builder.arguments != asked.arguments.size() || NameOf(builder) != asked.name) continue;
    return builder.build(asked.arguments, dialect);
  }
  return std::nullopt;
}

}  // namespace tq::tier
