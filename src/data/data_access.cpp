#include "data/data_access.h"

#include <algorithm>

#include "common/host.h"
#include "common/text_helpers.h"
#include "data/connection_string.h"
#include "data/db_error.h"
#include "data/http_status.h"
#include "data/malformed_reply.h"
#include "data/remote_client.h"
#include "data/remote_wire.h"
#include "data/request_auth.h"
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

bool SameRead(const NamedRead& a, const NamedRead& b) { return a.name == b.name && a.arguments == b.arguments; }

wire::ReadAsked Asked(const NamedRead& read) { return {read.name, read.arguments}; }

// The trimmed column 0 of the last row whose column 0 is not null.
std::string ScalarOf(ResultSet& rows) {
  std::string result;
  if (rows.RecordCount() > 0) {
    while (!rows.Eof()) {
      if (const DbValue& value = rows.Value(0)) result = TrimText(*value);
      rows.MoveNext();
    }
  }
  return result;
}

}  // namespace

DataAccess::DataAccess(ProgramContext& context, Host& host) : context_(context), host_(host) {}

DataAccess::~DataAccess() {
  ReleaseRunLease();
  ReleaseDataObjects();
}

void DataAccess::SetRemoteObjectFactory(RemoteObjectFactory factory) { remoteFactory_ = std::move(factory); }

RunLease DataAccess::AcquireRunLease(const ClassMonthKey& key, const std::string& holder) {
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
  return ScalarOf(*sharedResultSet_);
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

std::string DataAccess::CallTier(std::string_view path, const wire::RequestStamp& stamp, const std::string& body) {
  const std::string sealed =
      wire::SealedBody(RequestKeyOf(context_.SigningWeightLine, context_.ConnectionKey), path, stamp, body);
  CreateDataObjects();
  ReleaseDataObjectsAtEnd release(*this);
  return remoteObject_->Call(path, sealed, body);
}

void DataAccess::ReadAhead(std::vector<NamedRead> reads) {
  // Kept whatever the mode: start-up says them before the connection file
  // has chosen it; only the remote mode sends them.
  ForgetStaleAnswers();
  for (NamedRead& read : reads) {
    // Each read once: one answered ahead a moment ago waits to be taken.
    const auto same = [&](const NamedRead& other) { return SameRead(other, read); };
    const bool answered = std::any_of(answeredAhead_.begin(), answeredAhead_.end(),
                                      [&](const AnsweredRead& a) { return same(a.read); });
    if (!answered && std::none_of(readsToCome_.begin(), readsToCome_.end(), same)) readsToCome_.push_back(std::move(read));
  }
}

void DataAccess::ForgetStaleAnswers() {
  // Long enough for start-up's reads and the checks that follow them; an
  // answer kept past it (a read the work did not come to) is not used for
  // the clerk's next run an hour later.
  constexpr auto kFreshFor = std::chrono::seconds(30);
  const auto now = std::chrono::steady_clock::now();
  std::erase_if(answeredAhead_, [&](const AnsweredRead& a) { return now - a.answeredAt > kFreshFor; });
}

ResultSet DataAccess::RemoteNamedRead(const NamedRead& read) {
  ForgetStaleAnswers();
  for (auto answered = answeredAhead_.begin(); answered != answeredAhead_.end(); ++answered) {
    if (!SameRead(answered->read, read)) continue;
    AnsweredRead taken = std::move(*answered);
    answeredAhead_.erase(answered);
    if (taken.error) throw *taken.error;
    return std::move(*taken.rows);
  }
  // With it the reads said to come, as many as one request takes.
  std::vector<NamedRead> asked = {read};
  std::vector<NamedRead> later;
  for (NamedRead& toCome : readsToCome_) {
    if (SameRead(toCome, read)) continue;
    if (asked.size() < wire::kMostReadsPerRequest) {
      asked.push_back(std::move(toCome));
    } else {
      later.push_back(std::move(toCome));
    }
  }
  readsToCome_ = std::move(later);
  std::vector<wire::ReadAsked> reads;
  for (const NamedRead& a : asked) reads.push_back(Asked(a));
  // Sent for the clerk's branch, so that the branch's own key may sign it.
  const std::string branch = wire::IsEnvelopeBranch(context_.Branch) ? context_.Branch : std::string();
  const std::string body = CallTier(wire::kReadPath, {NewRequestId(), SecondsNow(), branch}, wire::ReadsBody(reads));
  wire::ReadsReply reply;
  try {
    reply = wire::ReadReadsReply(body);
  } catch (const wire::WireFault& fault) {
    throw MalformedReplyError(
        {.tier = MaskPassword(context_.ConnectionText), .fault = fault.what(), .statement = read.query});
  }
  // A refusal of the whole request comes with a status of failure, which
  // the remote object raises; one in a reply of success is a database's.
  if (reply.failure) throw wire::ClerkErrorOf(*reply.failure, http::kOk, read.query);
  tierKeyBranch_ = reply.keyBranch;
  if (reply.answers.size() != asked.size()) {
    throw MalformedReplyError(
        {.tier = MaskPassword(context_.ConnectionText), .fault = "答覆的筆數不符", .statement = read.query});
  }
  for (size_t i = 1; i < asked.size(); ++i) {
    AnsweredRead ahead{asked[i], std::nullopt, std::nullopt, std::chrono::steady_clock::now()};
    if (reply.answers[i].failure) {
      ahead.error = wire::ClerkErrorOf(*reply.answers[i].failure, http::kOk, asked[i].query);
    } else {
      ahead.rows = ResultSet(std::move(reply.answers[i].rows));
    }
    answeredAhead_.push_back(std::move(ahead));
  }
  if (const std::optional<wire::Failure>& failure = reply.answers[0].failure) {
    throw wire::ClerkErrorOf(*failure, http::kOk, read.query);
  }
  return ResultSet(std::move(reply.answers[0].rows));
}

void DataAccess::OpenNamedRead(const NamedRead& read) {
  if (context_.AccessMode != AccessMode::Remote) {
    OpenQuery(read.query);
    return;
  }
  ResultSet rows = RemoteNamedRead(read);
  ReleaseDataObjects();
  sharedResultSet_ = std::make_unique<ResultSet>(std::move(rows));
}

std::string DataAccess::QueryScalar(const NamedRead& read) {
  OpenNamedRead(read);
  ReleaseDataObjectsAtEnd release(*this);
  return ScalarOf(*sharedResultSet_);
}

}  // namespace tq
