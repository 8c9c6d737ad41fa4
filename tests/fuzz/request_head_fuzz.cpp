// The request head reader against any bytes: it never reads out of bounds,
// never overflows, and a head it takes holds what the front relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "remotetier/http_request.h"

namespace {

bool IsTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

void Check(bool holds) {
  if (!holds) std::abort();
}

void ReadAndCheck(std::string_view text) {
  const tq::tier::HeadReading reading = tq::tier::ReadRequestHead(text);
  if (!reading.head) {
    const int status = reading.refusal.status;
    Check(status == 400 || status == 411 || status == 431);
    Check(!reading.refusal.reason.empty());
    return;
  }
  const tq::tier::RequestHead& head = *reading.head;
  Check(text.size() <= tq::tier::kMaxRequestHeadBytes);
  Check(!head.method.empty());
  for (const char c : head.method) Check(IsTokenChar(c));
  // Routed exactly as sent: an origin-form path of visible bytes.
  Check(!head.path.empty() && head.path.front() == '/');
  for (const char c : head.path) Check(c > 0x20 && c < 0x7f);
  Check(!head.deadlineMillis || *head.deadlineMillis >= 0);
  // One line ending only: no head spans a blank line.
  Check(text.find("\r\n\r\n") == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // As the front gives it: the bytes before the first blank line.
  const size_t end = bytes.find("\r\n\r\n");
  if (end != std::string_view::npos) ReadAndCheck(bytes.substr(0, end));
  // And the bytes as they stand, line ends where they fall.
  ReadAndCheck(bytes);
  return 0;
}
