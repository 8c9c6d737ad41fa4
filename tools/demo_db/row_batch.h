#pragma once
// Rows of one table written many at a time: one multi-row INSERT per batch,
// so that a large demo data set takes seconds, not minutes.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "data/connection.h"

namespace tq::demo {

// Literals of a demo row.
std::string Text(std::string_view value);  // 'value', quotes doubled
std::string Amount(int64_t whole);         // a whole amount, bare: 1500, -300
inline const std::string kNull = "NULL";

class RowBatch {
 public:
  // `columns` as they stand in the INSERT: "BRANCH,CLASS_NO,...".
  RowBatch(Connection& connection, std::string table, std::string columns);
  RowBatch(const RowBatch&) = delete;
  RowBatch& operator=(const RowBatch&) = delete;

  // One row of literals, in the order of the columns.
  void Add(std::initializer_list<std::string_view> literals);
  // Writes what is pending; call it once at the end (a destructor cannot
  // report a failed insert).
  void Flush();
  long Count() const { return count_; }

 private:
  static constexpr int kRowsPerStatement = 250;
  Connection& connection_;
  std::string head_;
  std::string pending_;
  int pendingRows_ = 0;
  long count_ = 0;
};

}  // namespace tq::demo
