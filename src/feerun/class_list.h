#pragma once
// The branch's open classes as the class grid lists them, and their class
// kinds; the screen and the batch read the same lists.
#include <string>
#include <vector>

namespace tq {

class DataAccess;

struct ClassListRow {
  std::string classKey;    // shown as class number and handed to the run
  std::string className;
  std::string startDate;   // as shown: an ROC date with slashes, 94/03/01
  std::string kindDesc;
  std::string kindCode;
};

struct ClassKind {
  std::string code;
  std::string desc;
};

std::string ClassGridQuery(const std::string& branch);
std::string ClassKindsQuery(const std::string& branch);

// Open classes of the branch, newest class year first, by class number
// within a year. Raises DbError when the query fails.
std::vector<ClassListRow> LoadOpenClasses(DataAccess& data, const std::string& branch);
// The kinds of those classes, in code order.
std::vector<ClassKind> LoadClassKindList(DataAccess& data, const std::string& branch);

}  // namespace tq
