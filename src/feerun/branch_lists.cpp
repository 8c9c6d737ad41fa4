/*
 * Builds the SQL for a branch's classes and fee kinds and for a student's classes, and turns the
 * rows into plain lists or a count. Each query text has a NamedRead that joins it to a name and to
 * the arguments it was built from, and the loaders hand that NamedRead to the data layer. The
 * name, the argument order and the text therefore have to change together. Rows are read by column
 * position, so the order of a select list is part of its loader's contract.
 */
#include "feerun/branch_lists.h"

#include "common/number_text.h"
#include "common/text_helpers.h"
#include "common/value_forms.h"
#include "data/data_access.h"
#include "data/query_rows.h"

namespace tq {
namespace {

// A null and a blank column both end as the empty text, so callers cannot tell them apart.
std::string TrimmedOrEmpty(const DbValue& value) { return value ? TrimText(*value) : std::string(); }

// Columns 0 and 1 of every row, trimmed; a null gives the empty text.
std::vector<CodeAndDesc> LoadCodeAndDescList(DataAccess& data, const NamedRead& query) {
  return ReadQueryRows(data, query, [](ResultSet& result) {
    std::vector<CodeAndDesc> list;
    for (; !result.Eof(); result.MoveNext()) {
      list.push_back({TrimmedOrEmpty(result.Value(0)), TrimmedOrEmpty(result.Value(1))});
    }
    return list;
  });
}

// Column 0 of every row, trimmed; a null gives the empty text.
std::vector<std::string> LoadCodeList(DataAccess& data, const NamedRead& query) {
  return ReadQueryRows(data, query, [](ResultSet& result) {
    std::vector<std::string> codes;
    for (; !result.Eof(); result.MoveNext()) codes.push_back(TrimmedOrEmpty(result.Value(0)));
    return codes;
  });
}

}  // namespace

std::string ClassGridQuery(const std::string& branch) {
  std::string q;
  q += "Select CLASS_KEY,CLASS_NAME_CHI,ST_DATE,";
  // The description is a subquery rather than a join: a class whose kind has no row in TQC02 stays
  // in the list with a null description, where an inner join would drop it. LoadOpenClasses reads
  // these five columns as 0 to 4.
  q += "(SELECT CLASS_KIND_DESC FROM TQC02 WHERE CLASS_KIND=TQM02.CLASS_KIND),CLASS_KIND ";
  q += " From TQM02 WHERE 1 = 1 ";
  q += " AND STATUS_CODE='1' ";
  q += " AND BRANCH='" + PasteText(branch) + "' ";
  q += " ORDER BY CLASS_YEAR DESC,CLASS_NO ";
  return q;
}

std::string ClassKindsQuery(const std::string& branch) {
  std::string q;
  q += "Select CLASS_KIND,";
  q += "(SELECT CLASS_KIND_DESC FROM TQC02 WHERE CLASS_KIND=TQM02.CLASS_KIND) ";
  q += " From TQM02 WHERE 1 = 1 ";
  q += " AND STATUS_CODE='1' ";
  q += " AND BRANCH='" + PasteText(branch) + "' ";
  // One row for each kind, however many open classes share it. The description depends only on the
  // grouped column, so it needs no grouping of its own.
  q += " GROUP BY CLASS_KIND ";
  q += " ORDER BY CLASS_KIND";
  return q;
}

std::string FeeKindListQuery(const std::string& branch) {
  std::string q;
  // Distinct applies to the pair: a code stored with two different descriptions comes back as two
  // entries.
  q += "Select  distinct FEE_KIND, FEE_KIND_DESC ";
  q += " From TQC05 ";
  q += " WHERE 1=1 ";
  q += " and BRANCH = '" + PasteText(branch) + "' ";
  q += " and FEE_WAY IN ('1','2','3') ";
  q += " ORDER BY FEE_KIND";
  return q;
}

std::string BranchClassCountQuery(const std::string& branch) {
  std::string q;
  // There is no status condition, so zero means that the branch has no class row at all, not
  // merely no open one.
  q += "Select COUNT(*) ";
  q += " From TQM02 WHERE 1 = 1 ";
  q += " AND BRANCH='" + PasteText(branch) + "' ";
  return q;
}

std::string BranchFeeKindCodesQuery(const std::string& branch) {
  std::string q;
  // Without the description in the select, each code comes back once, even where FeeKindListQuery
  // would give it twice.
  q += "Select distinct FEE_KIND ";
  q += " From TQC05 ";
  q += " WHERE 1=1 ";
  q += " and BRANCH = '" + PasteText(branch) + "' ";
  q += " ORDER BY FEE_KIND";
  return q;
}

std::string StudentClassesQuery(const std::string& branch, const std::string& studNo) {
  std::string q;
  // Several enrolment rows of the student in one class collapse into one class number.
  q += "Select distinct CLASS_NO ";
  q += " From TQT02 WHERE 1 = 1 ";
  q += " AND BRANCH='" + PasteText(branch) + "' ";
  q += " AND STUD_NO = '" + PasteText(studNo) + "' ";
  q += " ORDER BY CLASS_NO";
  return q;
}

NamedRead ClassGridRead(const std::string& branch) { return {"class_grid", {branch}, ClassGridQuery(branch)}; }
NamedRead ClassKindsRead(const std::string& branch) { return {"class_kinds", {branch}, ClassKindsQuery(branch)}; }
NamedRead FeeKindListRead(const std::string& branch) { return {"fee_kinds", {branch}, FeeKindListQuery(branch)}; }
NamedRead BranchClassCountRead(const std::string& branch) {
  return {"branch_class_count", {branch}, BranchClassCountQuery(branch)};
}
NamedRead BranchFeeKindCodesRead(const std::string& branch) {
  return {"branch_fee_kind_codes", {branch}, BranchFeeKindCodesQuery(branch)};
}
NamedRead StudentClassesRead(const std::string& branch, const std::string& studNo) {
  // The arguments stand in the order of the builder's parameters, the branch first and then the
  // student.
  return {"student_classes", {branch, studNo}, StudentClassesQuery(branch, studNo)};
}

std::vector<ClassListRow> LoadOpenClasses(DataAccess& data, const std::string& branch) {
  return ReadQueryRows(data, ClassGridRead(branch), [](ResultSet& result) {
    std::vector<ClassListRow> rows;
    for (; !result.Eof(); result.MoveNext()) {
      ClassListRow row;
      row.classKey = TrimmedOrEmpty(result.Value(0));
      row.className = TrimmedOrEmpty(result.Value(1));
      // A null date leaves startDate empty and skips the conversion. A stored 20050301 becomes
      // 94/03/01, since 2005 less 1911 is 94.
      if (result.Value(2)) row.startDate = FormatRocDate(ToRocDate(TrimText(*result.Value(2))));
      row.kindDesc = TrimmedOrEmpty(result.Value(3));
      row.kindCode = TrimmedOrEmpty(result.Value(4));
      rows.push_back(std::move(row));
    }
    return rows;
  });
}

std::vector<ClassKind> LoadClassKindList(DataAccess& data, const std::string& branch) {
  // The shared loader fits both lists because ClassKind and FeeKindEntry are aliases of
  // CodeAndDesc; making either a struct of its own would need a separate loader.
  return LoadCodeAndDescList(data, ClassKindsRead(branch));
}

std::vector<FeeKindEntry> LoadFeeKindList(DataAccess& data, const std::string& branch) {
  return LoadCodeAndDescList(data, FeeKindListRead(branch));
}

long long CountBranchClasses(DataAccess& data, const std::string& branch) {
  return ReadWholeNumber(data.QueryScalar(BranchClassCountRead(branch)));
}

std::vector<std::string> LoadBranchFeeKindCodes(DataAccess& data, const std::string& branch) {
  return LoadCodeList(data, BranchFeeKindCodesRead(branch));
}

std::vector<std::string> LoadStudentClasses(DataAccess& data, const std::string& branch, const std::string& studNo) {
  return LoadCodeList(data, StudentClassesRead(branch, studNo));
}

}  // namespace tq
