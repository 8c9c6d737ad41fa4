#include "data/data_access.h"

#include <algorithm>

#include "common/host.h"
#include "common/text_helpers.h"
#include "data/connection_string.h"
#include "data/db_error.h"
#include "data/remote_client.h"
#include "data/remote_wire.h"
#include "data/query_rows.h"
#include "data/sql_error_box.h"
#include "data/statement_signing.h"

namespace tq {
namespace {

// The remote operations take ConnectionKey as a second argument only when
// the signing file gave one.
std::optional<std::string> KeyArgument(const ProgramContext& context) {
  if (context.ConnectionKey.empty()) return std::nullopt;
  return context.ConnectionKey;
}

}  // namespace

DataAccess::DataAccess(ProgramContext& context, Host& host) : context_(context), host_(host) {}

DataAccess::~DataAccess() {
  ReleaseRunLease();
  ReleaseDataObjects();
}

void DataAccess::SetRemoteObjectFactory(RemoteObjectFactory factory) { remoteFactory_ = std::move(factory); }

RunLease DataAccess::AcquireRunLease(const RunLockKey& key, const std::string& holder) {
  if (context_.AccessMode != AccessMode::Remote) {
    RunLease granted;
    granted.granted = true;
    return granted;
  }
  ReleaseRunLease();
  std::string signedClaim;
  try {
    signedClaim = wire::RunLeaseClaimText(key, holder);
  } catch (const wire::WireFault& fault) {
    throw DbError(wire::kMalformedRequest, fault.what(), holder);
  }
  SignStatement(signedClaim, context_);
  CreateDataObjects();
  RunLease lease;
  try {
    lease = remoteObject_->AcquireRunLease(signedClaim, KeyArgument(context_));
  } catch (...) {
    ReleaseDataObjects();
    throw;
  }
  ReleaseDataObjects();
  if (lease.granted) heldLease_ = HeldRunLease{key, lease.leaseId};
  return lease;
}

void DataAccess::ReleaseRunLease() noexcept {
  if (!heldLease_) return;
  std::string signedLeaseId = heldLease_->leaseId;
  heldLease_.reset();
  try {
    SignStatement(signedLeaseId, context_);
    CreateDataObjects();
    remoteObject_->ReleaseRunLease(signedLeaseId, KeyArgument(context_));
  } catch (...) {
    // The tier frees the lease when it runs out.
  }
  ReleaseDataObjects();
}

void DataAccess::CreateDataObjects() {
  ReleaseDataObjects();
  if (context_.AccessMode == AccessMode::Remote) {
    if (!remoteFactory_) {
      RemoteClientSettings settings;
      settings.caFile = TierCaFile(context_.AppFolder);
      remoteFactory_ = HttpRemoteObjectFactory(settings);
    }
    remoteObject_ = remoteFactory_(context_.ConnectionText);
    if (!remoteObject_) throw DbError(-1, "遠端服務無法連線：" + MaskPassword(context_.ConnectionText), std::string());
    remoteObject_->CarryRunLease(heldLease_);
  } else {
    sharedResultSet_ = std::make_unique<ResultSet>();
  }
}

void DataAccess::ReleaseDataObjects() {
  sharedResultSet_.reset();
  remoteObject_.reset();
}

Connection& DataAccess::HeldConnection(const std::string& statement) {
  if (!context_.DirectConnection) throw DbError(-1, "資料庫尚未連線", statement);
  return *context_.DirectConnection;
}

bool DataAccess::ExecuteStatement(const std::string& statement) {
  if (context_.AccessMode != AccessMode::Remote) {
    CreateDataObjects();
    ReleaseDataObjectsAtEnd release(*this);
    HeldConnection(statement).Execute(statement);
    return true;
  }

  // A failure to reach the tier is raised; everything after it is shown
  // to the clerk and the caller goes on.
  CreateDataObjects();
  bool carriedOut = false;
  bool callFailed = false;
  long errorNumber = 0;
  DbFailureKind errorKind = DbFailureKind::Other;
  std::string errorDescription;
  std::string signedStatement = statement;
  try {
    SignStatement(signedStatement, context_);
    carriedOut = remoteObject_->proc_data(signedStatement, KeyArgument(context_));
  } catch (const RemoteTierUnreachable&) {
    // Nothing reached the tier: raised like a failure to create the
    // remote object.
    ReleaseDataObjects();
    throw;
  } catch (const DbError& error) {
    callFailed = true;
    errorNumber = error.Number();
    errorKind = error.Kind();
    errorDescription = error.Description();
  } catch (const std::exception& error) {
    callFailed = true;
    errorNumber = -1;
    errorDescription = error.what();
  }
  if (!carriedOut || callFailed) host_.ShowMessage(kRefusedStatementText, kAppTitle, MessageIcon::Warning);
  if (callFailed && errorKind == DbFailureKind::TimeOut) {
    host_.ShowMessage(TimeoutBoxText(errorDescription, signedStatement), kSqlErrorCaption, MessageIcon::Error);
  } else if (errorNumber != 0) {
    host_.ShowMessage(OtherErrorBoxText(errorNumber, errorDescription, signedStatement), kSqlErrorCaption,
                      MessageIcon::Error);
  }
  ReleaseDataObjects();
  return carriedOut && !callFailed;
}

void DataAccess::OpenQuery(const std::string& statement) {
  CreateDataObjects();
  try {
    if (context_.AccessMode == AccessMode::Remote) {
      std::string signedStatement = statement;
      SignStatement(signedStatement, context_);
      sharedResultSet_ =
          std::make_unique<ResultSet>(remoteObject_->Qry_Data(signedStatement, KeyArgument(context_)));
    } else {
      *sharedResultSet_ = HeldConnection(statement).Query(statement);
    }
  } catch (...) {
    // A query that failed leaves nothing to read.
    ReleaseDataObjects();
    throw;
  }
}

ResultSet& DataAccess::SharedResultSet() {
  // Read after a release, it is a set without rows.
  static ResultSet noRows;
  if (!sharedResultSet_) {
    noRows = ResultSet();
    return noRows;
  }
  return *sharedResultSet_;
}

std::string DataAccess::QueryScalar(const std::string& statement) {
  OpenQuery(statement);
  ReleaseDataObjectsAtEnd release(*this);
  ResultSet& rows = *sharedResultSet_;
  std::string result;
  if (rows.RecordCount() > 0) {
    while (!rows.Eof()) {
      if (const DbValue& value = rows.Value(0)) result = TrimText(*value);
      rows.MoveNext();
    }
  }
  return result;
}

std::string DataAccess::LookupValues(const std::string& fields, const std::string& table,
                                     const std::optional<std::string>& separator) {
  const std::string sep = TrimText(separator.value_or(";"));

  // An empty separator cannot split anything: NextToken shows its box once
  // and each list counts as one item.
  std::string fieldList = fields;
  std::string joinedFields;
  size_t columnCount = 0;
  while (!fieldList.empty()) {
    const std::string before = fieldList;
    std::string item = NextToken(fieldList, sep, host_);
    if (fieldList == before) {
      item = fieldList;
      fieldList.clear();
    }
    if (columnCount > 0) joinedFields += ",";
    joinedFields += item;
    ++columnCount;
  }

  const std::string statement = "select " + joinedFields + " from " + table;
  OpenQuery(statement);
  ReleaseDataObjectsAtEnd release(*this);
  ResultSet& rows = *sharedResultSet_;
  std::string result;
  if (rows.RecordCount() > 0) {
    while (!rows.Eof()) {
      for (size_t column = 0; column < columnCount; ++column) {
        result += sep;
        if (const DbValue& value = rows.Value(column)) result += TrimText(*value);
      }
      rows.MoveNext();
    }
  }
  // Without the separator in front of the first value.
  return result.substr(std::min(result.size(), sep.size()));
}

}  // namespace tq
