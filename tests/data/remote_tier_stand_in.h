#pragma once
// A stand-in for the remote tier inside the tests: it checks the signature
// as the tier does and carries the statement out on a real SQLite database;
// named reads it answers when their name is among the reads it knows, after
// checking their envelope's HMAC as the tier does. Failures of the tier
// (a refusal, a time-out, another error) can be asked for, one call at a
// time.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/connection.h"
#include "data/db_error.h"
#include "data/named_read.h"
#include "data/remote_object.h"
#include "data/remote_wire.h"
#include "data/request_auth.h"
#include "data/statement_signing.h"

namespace tq::test {

struct RemoteCall {
  std::string operation;  // "proc_data", "Qry_Data" or a path of the tier's own work ("/read")
  std::string signedStatement;
  std::optional<std::string> connectionKey;
  std::vector<std::string> reads{};  // "/read": the names asked for
};

enum class NextRemoteFailure { None, Refuse, TimeOut, OtherError };

struct RemoteTierStandIn {
  Connection* database = nullptr;
  SigningWeightTable weights{};
  // The HMAC key of the tier's signing file (RequestKeyOf).
  std::string requestKey;
  // The named reads it answers, by name; the connection test always.
  std::vector<NamedRead> reads = {ConnectionTestRead()};
  std::vector<RemoteCall> calls;
  NextRemoteFailure nextFailure = NextRemoteFailure::None;
  int objectsCreated = 0;
  int objectsAlive = 0;
  std::vector<std::string> addresses;

  RemoteObjectFactory Factory();
};

class StandInObject : public RemoteObject {
 public:
  explicit StandInObject(RemoteTierStandIn& tier) : tier_(tier) {
    ++tier_.objectsCreated;
    ++tier_.objectsAlive;
  }
  ~StandInObject() override { --tier_.objectsAlive; }

  bool proc_data(const std::string& signedStatement, const std::optional<std::string>& connectionKey) override {
    tier_.calls.push_back({"proc_data", signedStatement, connectionKey});
    const NextRemoteFailure failure = TakeFailure();
    if (failure == NextRemoteFailure::Refuse) return false;
    if (failure == NextRemoteFailure::TimeOut) {
      throw DbError(kRemoteTimeoutNumber, "逾時", signedStatement, DbFailureKind::TimeOut);
    }
    if (failure == NextRemoteFailure::OtherError) throw DbError(-2147217900L, "語法錯誤", signedStatement);
    tier_.database->Execute(Verified(signedStatement));
    return true;
  }

  ResultSet Qry_Data(const std::string& signedStatement, const std::optional<std::string>& connectionKey) override {
    tier_.calls.push_back({"Qry_Data", signedStatement, connectionKey});
    if (TakeFailure() != NextRemoteFailure::None) throw DbError(-2147217900L, "查詢失敗", signedStatement);
    return tier_.database->Query(Verified(signedStatement));
  }

  std::string Call(std::string_view path, const std::string& body, const std::string& signedText) override {
    const wire::Envelope envelope = wire::ReadEnvelope(body);
    if (envelope.hmac != wire::EnvelopeHmac(tier_.requestKey, path, envelope.stamp, Sha256Hex(envelope.body))) {
      throw DbError(wire::kKeyMismatch, "hmac does not match", signedText, DbFailureKind::Refused);
    }
    const std::vector<wire::ReadAsked> asked = wire::ReadReadsBody(envelope.body);
    RemoteCall call{std::string(path), signedText, std::nullopt};
    std::vector<wire::ReadAnswer> answers;
    for (const wire::ReadAsked& read : asked) {
      call.reads.push_back(read.name);
      wire::ReadAnswer answer;
      const auto known = std::find_if(tier_.reads.begin(), tier_.reads.end(),
                                      [&](const NamedRead& r) { return r.name == read.name; });
      if (known == tier_.reads.end() || TakeFailure() != NextRemoteFailure::None) {
        answer.failure = wire::Failure{-2147217900L, "查詢失敗"};
      } else {
        const ResultSet rows = tier_.database->Query(known->query);
        answer.rows = rows.Rows();
      }
      answers.push_back(std::move(answer));
    }
    tier_.calls.push_back(std::move(call));
    return wire::ReadsReplyBody(answers, std::string());
  }

 private:
  NextRemoteFailure TakeFailure() {
    const NextRemoteFailure failure = tier_.nextFailure;
    tier_.nextFailure = NextRemoteFailure::None;
    return failure;
  }
  // The statement behind a signature that matches it; a wrong signature is
  // refused as the tier refuses it.
  std::string Verified(const std::string& signedStatement) const {
    const std::string statement = signedStatement.size() >= 10 ? signedStatement.substr(10) : std::string();
    if (signedStatement.substr(0, 10) != StatementSignature(statement, tier_.weights)) {
      throw DbError(-1, "signature does not match", signedStatement);
    }
    return statement;
  }

  RemoteTierStandIn& tier_;
};

inline RemoteObjectFactory RemoteTierStandIn::Factory() {
  return [this](const std::string& address) {
    addresses.push_back(address);
    return std::make_unique<StandInObject>(*this);
  };
}

}  // namespace tq::test
