#pragma once
// A read-only, fully fetched result: record count, end-of-rows flag, move to
// the next row, value by position from 0 (null possible). Values are texts
// in their usual form: 1500, 250.5, -300.
#include <optional>
#include <string>
#include <vector>

namespace tq {

using DbValue = std::optional<std::string>;
using DbRow = std::vector<DbValue>;

class ResultSet {
 public:
  ResultSet() = default;
  explicit ResultSet(std::vector<DbRow> rows) : rows_(std::move(rows)) {}

  long RecordCount() const { return static_cast<long>(rows_.size()); }
  bool Eof() const { return current_ >= rows_.size(); }
  void MoveNext() {
    if (current_ < rows_.size()) ++current_;
  }
  // The value of a column of the current row; null past the end or past
  // the last column.
  const DbValue& Value(size_t column) const {
    static const DbValue kNull;
    if (Eof() || column >= rows_[current_].size()) return kNull;
    return rows_[current_][column];
  }
  const std::vector<DbRow>& Rows() const& { return rows_; }
  // Rows of a temporary result would dangle: keep the result in a variable.
  const std::vector<DbRow>& Rows() const&& = delete;

 private:
  std::vector<DbRow> rows_;
  size_t current_ = 0;
};

}  // namespace tq
