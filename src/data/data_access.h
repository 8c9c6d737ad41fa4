#pragma once
// The four data operations through which all database work goes, in both
// access modes, with the one program-wide set of data objects.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/host.h"
#include "data/db_error.h"
#include "data/named_read.h"
#include "data/program_context.h"
#include "data/remote_object.h"
#include "data/remote_wire.h"
#include "data/result_set.h"
#include "data/class_month_key.h"

namespace tq {

class DataAccess {
 public:
  DataAccess(ProgramContext& context, Host& host);
  ~DataAccess();
  DataAccess(const DataAccess&) = delete;
  DataAccess& operator=(const DataAccess&) = delete;

  ProgramContext& Context() { return context_; }
  const ProgramContext& Context() const { return context_; }
  // The host the run's statements pace and pump through.
  Host& HostInterface() { return paced_ ? host_ : unpaced_; }
  // Unpaced, the run's pauses only let events through (a preview's).
  void SetPaced(bool paced) { paced_ = paced; }

  // The remote mode's way to its business object. Unset, the http client
  // of data/remote_client.h speaks to the tier at ConnectionText.
  void SetRemoteObjectFactory(RemoteObjectFactory factory);

  // Remote mode, as a client that runs a class statement by statement
  // speaks to the tier: asks it for the run lease of a class and month, so
  // that no other run of it (direct or remote, through any tier) overlaps
  // this one. Granted, the lease is held until ReleaseRunLease and every
  // statement meanwhile renews it; refused, `holder` says who runs the
  // class. A lease still held is freed first. Raises DbError when the tier
  // cannot be asked. This version's client has the tier run each class
  // whole and takes no lease; the tier keeps the lease for older clients.
  RunLease AcquireRunLease(const ClassMonthKey& key, const std::string& holder);
  // Frees the lease this DataAccess holds; nothing when none. A tier that
  // cannot be told lets the lease run out by itself.
  void ReleaseRunLease() noexcept;
  bool HoldsRunLease() const { return heldLease_.has_value(); }

  // Carries out a statement that returns no rows. Direct mode: a failure is
  // raised as DbError. Remote mode: a tier that cannot be reached raises
  // DbError; other failures are shown in the boxes "執行失敗！" and the
  // time-out or other-error box and swallowed. The result tells whether the
  // statement was carried out.
  bool ExecuteStatement(const std::string& statement);

  // Opens SharedResultSet() on the query's rows. Failures raise DbError.
  void OpenQuery(const std::string& statement);
  // The open result set; valid from OpenQuery until the next operation or
  // ReleaseDataObjects.
  ResultSet& SharedResultSet();
  bool HasSharedResultSet() const { return sharedResultSet_ != nullptr; }

  // The trimmed column 0 of the last row whose column 0 is not null; empty
  // when there is none.
  std::string QueryScalar(const std::string& statement);

  // "select fields from table" with the fields split at the separator (";"
  // when absent); the values of every row and column joined by the
  // separator.
  std::string LookupValues(const std::string& fields, const std::string& table,
                           const std::optional<std::string>& separator = std::nullopt);

  // Opens SharedResultSet() on a named read's rows: its query on the held
  // connection, or, in the remote mode, the tier's answer (asked together
  // with the reads said to come, or taken from their answers). Failures
  // raise DbError with the read's query.
  void OpenNamedRead(const NamedRead& read);
  // QueryScalar of a named read.
  std::string QueryScalar(const NamedRead& read);
  // These reads will follow soon: in the remote mode the next named read
  // asks the tier for them too, in the same request, and each answer is
  // kept until that read is made once. The direct mode runs each read when
  // it is made.
  void ReadAhead(std::vector<NamedRead> reads);

  // The remote mode: posts one operation of the tier's own work, its body
  // sealed in the envelope (data/remote_wire.h) under the stamp, and gives
  // the reply's body. Raises what the remote object raises:
  // RemoteTierUnreachable when nothing was sent, DbError for a call that
  // broke off or timed out, that the tier refused, or for a tier without
  // the operation (kTierTooOldNumber).
  std::string CallTier(std::string_view path, const wire::RequestStamp& stamp, const std::string& body);
  // The remote mode: the branch whose own key the tier accepted for the
  // last named reads, empty for the head office's; nullopt while the tier
  // has not said.
  const std::optional<std::string>& TierKeyBranch() const { return tierKeyBranch_; }

  void CreateDataObjects();
  void ReleaseDataObjects();

  // The direct connection for one unit of work (null in the remote mode).
  Connection* DirectConnectionOrNull() { return context_.DirectConnection.get(); }

 private:
  // The held connection; DbError when there is none.
  Connection& HeldConnection(const std::string& statement);
  // The tier's answer to a named read, asked with the reads said to come.
  ResultSet RemoteNamedRead(const NamedRead& read);

  ProgramContext& context_;
  Host& host_;
  HostWithoutPauses unpaced_{host_};
  bool paced_ = true;
  RemoteObjectFactory remoteFactory_;
  std::unique_ptr<RemoteObject> remoteObject_;
  std::optional<HeldRunLease> heldLease_;
  std::unique_ptr<ResultSet> sharedResultSet_;
  std::vector<NamedRead> readsToCome_;
  // The answers of reads asked ahead, each taken by its first read.
  struct AnsweredRead {
    NamedRead read;
    std::optional<ResultSet> rows;
    std::optional<DbError> error;
    std::chrono::steady_clock::time_point answeredAt{};
  };
  // Answers older than a moment are what the database held then: dropped.
  void ForgetStaleAnswers();
  std::vector<AnsweredRead> answeredAhead_;
  std::optional<std::string> tierKeyBranch_;
};

}  // namespace tq
