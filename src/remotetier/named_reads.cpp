#include "remotetier/named_reads.h"

#include <functional>

#include "feerun/branch_lists.h"
#include "feerun/class_month_fit.h"
#include "startup/startup.h"

namespace tq::tier {
namespace {

using Arguments = std::vector<std::string>;

struct ReadBuilder {
  size_t arguments;
  std::function<NamedRead(const Arguments&)> build;
};

// Every read of this version's screen and batch. A read's name is the one
// its builder gives it.
const std::vector<ReadBuilder>& Builders() {
  static const std::vector<ReadBuilder> builders = {
      {0, [](const Arguments&) { return ConnectionTestRead(); }},
      {2, [](const Arguments& a) { return ProgramRightRead(a[0], a[1]); }},
      {1, [](const Arguments& a) { return ClassGridRead(a[0]); }},
      {1, [](const Arguments& a) { return ClassKindsRead(a[0]); }},
      {1, [](const Arguments& a) { return FeeKindListRead(a[0]); }},
      {1, [](const Arguments& a) { return BranchClassCountRead(a[0]); }},
      {1, [](const Arguments& a) { return BranchFeeKindCodesRead(a[0]); }},
      {2, [](const Arguments& a) { return StudentClassesRead(a[0], a[1]); }},
      {1, [](const Arguments& a) { return BranchStartDatesRead(a[0]); }},
      {1, [](const Arguments& a) { return BranchLastBilledMonthsRead(a[0]); }},
  };
  return builders;
}

std::string NameOf(const ReadBuilder& builder) { return builder.build(Arguments(builder.arguments)).name; }

}  // namespace

std::optional<NamedRead> BuildNamedRead(const wire::ReadAsked& asked) {
  for (const ReadBuilder& builder : Builders()) {
    if (builder.arguments != asked.arguments.size() || NameOf(builder) != asked.name) continue;
    return builder.build(asked.arguments);
  }
  return std::nullopt;
}

std::vector<std::string> NamedReadNames() {
  std::vector<std::string> names;
  for (const ReadBuilder& builder : Builders()) names.push_back(NameOf(builder));
  return names;
}

}  // namespace tq::tier
