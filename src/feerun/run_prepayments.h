#pragma once
// The prepayments each run of a class and month offset, kept in the
// program's own table TQ_RUN_PREPAYMENT with the class each named before:
// TQM06 holds neither the month of an offset nor the class a prepayment
// named before it, and an undo of the month puts each back as it was. They
// are kept as the class starts, with the offset's own conditions, inside
// the class's unit of work; a prepayment a rerun frees and offsets again
// was kept by the run that first offset it.
#include <string>

#include "data/connection.h"
#include "data/program_tables.h"
#include "feerun/fee_run_request.h"

namespace tq {

class DataAccess;
struct ClassRun;

std::string RunPrepaymentTableCreation(SqlDialect dialect);
extern const ProgramTable kRunPrepaymentTable;

// The class's prepayments the offset will take, kept with the class they
// name now.
std::string PrepaymentsToOffsetKeeping(const ClassRun& run);
// A rerun keeps one by one (VALUES) the prepayments it will offset, but for
// those kept already and unapplied by hand since.
std::string PrepaymentsToOffsetQuery(const ClassRun& run);
std::string PrepaymentToOffsetKeeping(const ClassRun& run, const DbRow& prepayment);
void KeepPrepaymentsToOffset(DataAccess& data, const FeeRunRequest& request);

// The prepayments the runs of a class and month offset, oldest first:
// ENTRY_NO, STUD_NO, ACTIVE_YM, PREPAY_AMT, PRIOR_CLASS_NO.
std::string OffsetPrepaymentsQuery(const FeeRunRequest& request, const std::string& feeYm);
// One kept prepayment, once it is put back.
std::string OffsetPrepaymentDeletion(const std::string& entryNo);

}  // namespace tq
