/*
 * Turns the text of one request head into either a RequestHead or a refusal with an http status
 * and reason. ReadRequestHead splits the text at each CR LF, checks the request line, then walks
 * the header lines once, collecting what it needs and counting those whose number matters. Rules
 * that depend on several headers together are applied after that walk. The small helpers above it
 * judge single characters, names, values and paths, and keep no state between calls. Headers it
 * has no use for must still be well formed.
 */
#include "remotetier/http_request.h"
#include "common/text_helpers.h"

#include <charconv>
#include <vector>

namespace tq::tier {
namespace {

constexpr int kBadRequest = 400;
constexpr int kLengthRequired = 411;
constexpr int kHeadTooLarge = 431;
constexpr size_t kMaxHeaderLines = 100;

bool IsTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Empty text is no token, so an empty method or a header line that starts with its colon is
// refused.
bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

// Visible ASCII only: no blank, no control character, nothing above 0x7e.
bool IsVisible(std::string_view text) {
  for (const char c : text) {
    // Bytes above 0x7f fail whether char is signed or not: as negative values they meet the first
    // test, as positive ones the second.
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

// A field value may hold blanks, tabs and bytes above 0x7f; no other
// control character (a lone CR or LF among them).
bool IsFieldValue(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, a byte above 0x7f would be negative and count as a control character
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7f) return false;
  }
  return true;
}


// Strips only blanks and tabs, so a stray CR or LF at either end stays in the value for
// IsFieldValue to refuse.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "%2f" and "%5c" are a "/" and a "\" that some servers decode before they
// route and others after: refused, as is a "\" written out.
bool HasEncodedSeparator(std::string_view path) {
  if (path.find('\\') != std::string_view::npos) return true;
  const std::string lower = AsciiLower(path);
  return lower.find("%2f") != std::string::npos || lower.find("%5c") != std::string::npos;
}

// The comma-separated tokens of a Connection header hold this one.
bool HasConnectionToken(std::string_view value, std::string_view token) {
  // The token must be given in lower case, since only the header's side is lowered: "Upgrade,
  // Close" holds "close".
  while (!value.empty()) {
    const size_t comma = value.find(',');
    if (AsciiLower(TrimBlanks(value.substr(0, comma))) == token) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

// The result has at least one entry, even for empty text, so the caller may take front()
// unchecked. A lone CR or LF does not split a line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const size_t end = text.find("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 2);
  }
  return lines;
}

}  // namespace

HeadReading ReadRequestHead(std::string_view text) {
  HeadReading reading;
  HeadRefusal& refusal = reading.refusal;
  // Returns the reading with its head unset, which is how the caller tells a refusal.
  const auto refuse = [&](int status, std::string reason) {
    refusal.status = status;
    refusal.reason = std::move(reason);
    return reading;
  };
  if (text.size() > kMaxRequestHeadBytes) return refuse(kHeadTooLarge, "要求的標頭過長");
  const std::vector<std::string_view> lines = SplitLines(text);

  // METHOD SP PATH SP HTTP/1.x, one blank between each.
  const std::string_view line = lines.front();
  const size_t first = line.find(' ');
  const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
    return refuse(kBadRequest, "要求行格式不正確");
  }
  const std::string_view method = line.substr(0, first);
  const std::string_view path = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  // Kept before the checks below, so that every later refusal can name them in the log.
  refusal.method = std::string(method);
  refusal.path = std::string(path);
  if (!IsToken(method) || !IsVisible(path) || (version != "HTTP/1.1" && version != "HTTP/1.0")) {
    return refuse(kBadRequest, "要求行格式不正確");
  }
  // Only the origin form: an absolute address names a host of its own.
  if (path.empty() || path.front() != '/') return refuse(kBadRequest, "要求的路徑必須以 / 開頭");
  if (HasEncodedSeparator(path)) return refuse(kBadRequest, "要求的路徑含有編碼的分隔符號");

  RequestHead head{.method = std::string(method), .path = std::string(path)};
  const bool http11 = version == "HTTP/1.1";
  head.keepAlive = http11;
  // The request line is not counted: 100 header lines pass, 101 are refused.
  if (lines.size() - 1 > kMaxHeaderLines) return refuse(kHeadTooLarge, "要求的標頭過多");
  int hosts = 0;
  int lengths = 0;
  bool transferEncoding = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view field = lines[i];
    // No folded lines, no blank before the colon.
    const size_t colon = field.find(':');
    if (colon == std::string_view::npos || !IsToken(field.substr(0, colon))) {
      return refuse(kBadRequest, "要求的標頭格式不正確");
    }
    const std::string name = AsciiLower(field.substr(0, colon));
    const std::string_view value = TrimBlanks(field.substr(colon + 1));
    if (!IsFieldValue(value)) return refuse(kBadRequest, "要求的標頭含有控制字元");
    if (name == "host") {
      ++hosts;
    } else if (name == "content-length") {
      ++lengths;
      size_t length = 0;
      // The whole value must be digits that fit size_t: "12a" stops short of the end, "+5" does
      // not parse, and too large a number sets the error.
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      if (value.empty() || error != std::errc() || end != value.data() + value.size()) {
        return refuse(kBadRequest, "要求的長度不正確");
      }
      head.contentLength = length;
    } else if (name == "x-tq-deadline") {
      long long millis = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), millis);
      // An optional already set means a second deadline header. The type is signed, so "-5" parses
      // and needs its own test.
      if (head.deadlineMillis || value.empty() || error != std::errc() || end != value.data() + value.size() ||
          millis < 0) {
        return refuse(kBadRequest, "要求的期限標頭不正確");
      }
      head.deadlineMillis = millis;
    } else if (name == "transfer-encoding") {
      transferEncoding = true;
    } else if (name == "connection") {
      if (HasConnectionToken(value, "close")) head.keepAlive = false;
      // http/1.0 starts without keep-alive and must ask for it; under http/1.1 nothing undoes a
      // "close" seen on an earlier line.
      if (!http11 && HasConnectionToken(value, "keep-alive")) head.keepAlive = true;
    }
  }
  // A length that two readers could take differently.
  if (lengths > 1) return refuse(kBadRequest, "要求有多個長度標頭");
  // Tested before the 411 below, so both headers together give 400, and transfer-encoding alone
  // gives 411.
  if (transferEncoding && lengths > 0) return refuse(kBadRequest, "要求同時有長度與分段傳送標頭");
  if (transferEncoding) return refuse(kLengthRequired, "要求必須標明長度，不接受分段傳送");
  if (http11 && hosts != 1) return refuse(kBadRequest, "要求必須有一個 Host 標頭");
  // A POST with "Content-Length: 0" passes; other methods may leave the length out and keep 0.
  if (head.method == "POST" && lengths == 0) return refuse(kLengthRequired, "要求必須標明長度");
  // The only place the head is set, once every check has passed.
  reading.head = std::move(head);
  return reading;
}

}  // namespace tq::tier
