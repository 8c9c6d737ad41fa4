#pragma once
// The rows of the school's fee tables that runs of a class and month delete
// or change though no run wrote them, kept in the program's own table
// TQ_RUN_KEPT_ROW so that an undo of the month gives each back as it was:
//  - the automatic rows an undo deletes (the month's 'ZZZZZZ' lines and
//    summary rows, the month before's carried-forward lines and closing
//    rows) as the first run since the last undo found them: rows there
//    before any run on record, such as an older program's, come back;
//  - the rows saved by hand that the carry-forward's clean-up deletes
//    from the month before ('Z3' lines, 'Z3' closing rows), kept by the
//    run that deletes them;
//  - the lines saved by hand that the new-price step reprices, as the
//    first run that repriced each found it.
// All are kept inside the class's unit of work, before the statement that
// deletes or changes them.
#include <string>
#include <vector>

#include "data/connection.h"
#include "data/program_tables.h"
#include "feerun/class_month_undo.h"
#include "feerun/fee_run_request.h"

namespace tq {

class DataAccess;
struct ClassRun;

std::string RunKeptRowTableCreation(SqlDialect dialect);
extern const ProgramTable kRunKeptRowTable;

// Whether a run of the class and month is done on record since its last undo.
std::string RunsSinceLastUndoCount(const UndoneMonth& month);
// The automatic rows each deletion of an undo of the month takes, kept as
// they stand.
std::vector<std::string> AutomaticRowsKeeping(const UndoneMonth& month);
// Keeps them when no run of the month is done since its last undo.
void KeepAutomaticRowsBeforeFirstRun(DataAccess& data, const FeeRunRequest& request);

// The rows saved by hand that a deletion of the run ("DELETE FROM TQT08
// WHERE ...", built by its phase) will take, kept as they stand.
std::string HandRowsDeletedKeeping(const ClassRun& run, const std::string& deletion);
void KeepHandRowsDeletedBy(DataAccess& data, const ClassRun& run, const std::string& deletion);

// The lines saved by hand the new-price step will reprice, unless an
// earlier run since the last undo kept them already.
std::string HandLinesRepricedKeeping(const ClassRun& run);
void KeepHandLinesRepricedBy(DataAccess& data, const ClassRun& run);

// The undo's statements: the repriced lines that are still there given
// their amounts back, the deleted rows written back into their tables, and
// then none of them kept any longer.
std::string KeptAutomaticRowCount(const UndoneMonth& month);
std::string RepricedLinesPutBack(const UndoneMonth& month);
std::string KeptFeeLinesPutBack(const UndoneMonth& month);
std::string KeptSummaryRowsPutBack(const UndoneMonth& month);
std::string KeptRowsDeletion(const UndoneMonth& month);

}  // namespace tq
