/*
 * Gathers rows as literal tuples in one string and sends them as a single INSERT when the batch
 * fills or Flush is called.
 */
#include "demo_db/row_batch.h"

#include "common/text_helpers.h"

namespace tq::demo {

std::string Text(std::string_view value) { return "'" + PasteText(value) + "'"; }

std::string Amount(int64_t whole) { return std::to_string(whole); }

RowBatch::RowBatch(Connection& connection, std::string table, std::string columns)
    : connection_(connection), head_("INSERT INTO " + table + " (" + columns + ") VALUES ") {}

void RowBatch::Add(std::initializer_list<std::string_view> literals) {
  pending_ += pendingRows_ == 0 ? "(" : ",(";
  bool first = true;
  for (std::string_view literal : literals) {
    if (!first) pending_ += ',';
    pending_ += literal;
    first = false;
  }
  pending_ += ')';
  ++count_;
  // After 251 rows, 250 are sent and one waits for the caller's Flush.
  if (++pendingRows_ == kRowsPerStatement) Flush();
}

void RowBatch::Flush() {
  // With no tuples the statement would end at VALUES, which is invalid SQL.
  if (pendingRows_ == 0) return;
  connection_.Execute(head_ + pending_);
  pending_.clear();
  pendingRows_ = 0;
}

}  // namespace tq::demo
