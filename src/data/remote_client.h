#pragma once
// The remote mode's client: the remote object that speaks to tq-remote-tier
// over http or https in the format of data/remote_wire.h. Each operation
// has its own remote object; beneath them one transport per DataAccess
// keeps its connection to the tier open between operations, which saves a
// connection (and a TLS handshake) per statement.
#include <chrono>
#include <string>

#include "data/remote_object.h"

namespace tq {

struct RemoteClientSettings {
  // https: a file of CA certificates (a school's own), used instead of the
  // system's store when the file exists.
  std::string caFile;
  std::chrono::milliseconds connectTimeout{10000};
  // How long a call waits for the tier's answer; a call that waits longer
  // is stopped and counts as timed out (kRemoteTimeoutNumber). Longer than
  // the tier's own statement time-out, so that the tier's answer normally
  // comes first.
  std::chrono::milliseconds replyTimeout{60000};
};

// The CA file of a program folder: tier-ca.pem beside connect.TXT.
std::string TierCaFile(const std::string& appFolder);

// The body of the tier's answer to GET /health, asked on a connection of
// its own; raises RemoteTierUnreachable, saying what to do, when the tier
// cannot be reached.
std::string TierHealthReply(const std::string& address, const RemoteClientSettings& settings);

// Remote objects for an http or https address. A tier that cannot be
// reached raises RemoteTierUnreachable; a reply that does not follow the
// format, a call that breaks off and the tier's own refusals raise DbError.
RemoteObjectFactory HttpRemoteObjectFactory(const RemoteClientSettings& settings);

}  // namespace tq
