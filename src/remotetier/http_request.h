#pragma once
// The head of one http/1.1 request, read strictly: a request line in origin
// form, header lines each ending in CR LF, and one unambiguous length. What
// another server or a proxy might read differently is refused, so that no
// request can mean one thing to a proxy and another to the tier.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tq::tier {

// A request head is at most this long (request line and header lines).
inline constexpr size_t kMaxRequestHeadBytes = 16 * 1024;

struct RequestHead {
  std::string method;
  std::string path;  // exactly as sent: never decoded
  size_t contentLength = 0;
  bool keepAlive = true;  // http/1.1 unless "Connection: close"
  // When the client stops waiting for the reply ("X-Tq-Deadline", Unix time
  // in milliseconds): a request still queued then is not run.
  std::optional<long long> deadlineMillis{};
};

// Why a head is refused: the http status and the reason for the reply.
struct HeadRefusal {
  int status = 400;
  std::string reason;
  std::string method;  // as far as it could be read, for the log line
  std::string path;
};

struct HeadReading {
  std::optional<RequestHead> head;  // set when the head is sound
  HeadRefusal refusal;              // otherwise
};

// Reads a head without its closing empty line: `text` ends where the
// "\r\n\r\n" that closes it begins.
HeadReading ReadRequestHead(std::string_view text);

}  // namespace tq::tier
