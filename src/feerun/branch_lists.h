#pragma once
// The branch's lists that the screen shows and the batch reads: the open
// classes as the class grid lists them, their class kinds, and the fee kinds
// the picker offers.
#include <string>
#include <vector>

#include "data/named_read.h"

namespace tq {

class DataAccess;

struct ClassListRow {
  std::string classKey;    // shown as class number and handed to the run
  std::string className;
  std::string startDate;   // as shown: an ROC date with slashes, 94/03/01
  std::string kindDesc;
  std::string kindCode;
};

// A code with its description: a class kind, or a fee kind of the picker.
struct CodeAndDesc {
  std::string code;
  std::string desc;
};
using ClassKind = CodeAndDesc;
using FeeKindEntry = CodeAndDesc;

std::string ClassGridQuery(const std::string& branch);
std::string ClassKindsQuery(const std::string& branch);
// The branch's fee kinds of fee ways 1, 2 and 3, distinct, in code order.
std::string FeeKindListQuery(const std::string& branch);
// The same, as the remote mode asks the tier for them by name.
NamedRead ClassGridRead(const std::string& branch);
NamedRead ClassKindsRead(const std::string& branch);
NamedRead FeeKindListRead(const std::string& branch);

// Open classes of the branch, newest class year first, by class number
// within a year. Raises DbError when the query fails.
std::vector<ClassListRow> LoadOpenClasses(DataAccess& data, const std::string& branch);
// The kinds of those classes, in code order.
std::vector<ClassKind> LoadClassKindList(DataAccess& data, const std::string& branch);
// The fee kinds the picker offers. Raises DbError when the query fails.
std::vector<FeeKindEntry> LoadFeeKindList(DataAccess& data, const std::string& branch);

// What the batch checks before it writes anything, so that a mistyped
// branch, fee kind or student is told rather than run as an empty class.
// Every class of the branch, open or closed.
std::string BranchClassCountQuery(const std::string& branch);
// Every fee kind code of the branch, whatever its fee way, in code order.
std::string BranchFeeKindCodesQuery(const std::string& branch);
// The classes the student is enrolled in, whatever the enrolment's status.
std::string StudentClassesQuery(const std::string& branch, const std::string& studNo);
NamedRead BranchClassCountRead(const std::string& branch);
NamedRead BranchFeeKindCodesRead(const std::string& branch);
NamedRead StudentClassesRead(const std::string& branch, const std::string& studNo);

// Each raises DbError when its query fails.
long long CountBranchClasses(DataAccess& data, const std::string& branch);
std::vector<std::string> LoadBranchFeeKindCodes(DataAccess& data, const std::string& branch);
std::vector<std::string> LoadStudentClasses(DataAccess& data, const std::string& branch, const std::string& studNo);

}  // namespace tq
