#pragma once
// Reading a query's rows through the shared result set: open, read, and
// release the data objects on every way out, also when the reading raises.
#include <string>
#include <utility>

#include "data/data_access.h"

namespace tq {

class ReleaseDataObjectsAtEnd {
 public:
  explicit ReleaseDataObjectsAtEnd(DataAccess& data) : data_(data) {}
  ~ReleaseDataObjectsAtEnd() { data_.ReleaseDataObjects(); }
  ReleaseDataObjectsAtEnd(const ReleaseDataObjectsAtEnd&) = delete;
  ReleaseDataObjectsAtEnd& operator=(const ReleaseDataObjectsAtEnd&) = delete;

 private:
  DataAccess& data_;
};

// Opens the query and hands its rows to `read`; what `read` returns is the
// result. The rows must be read completely inside `read`.
template <typename Read>
auto ReadQueryRows(DataAccess& data, const std::string& query, Read&& read) {
  data.OpenQuery(query);
  ReleaseDataObjectsAtEnd release(data);
  return std::forward<Read>(read)(data.SharedResultSet());
}

// The same for a named read.
template <typename Read>
auto ReadQueryRows(DataAccess& data, const NamedRead& named, Read&& read) {
  data.OpenNamedRead(named);
  ReleaseDataObjectsAtEnd release(data);
  return std::forward<Read>(read)(data.SharedResultSet());
}

}  // namespace tq
