/*
 * Converts between UTF-8 and CP950 through iconv. Both directions first try the whole text in one
 * call and go piece by piece when that fails, so a bad character costs one "?" and not the whole
 * text. Each conversion opens its own descriptor, so calls share no state. Big5CharCodes sends
 * single characters through Utf8ToBig5 and so follows the same replacement rule.
 */
#include "common/big5.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

#include "common/utf8_text.h"

namespace tq {
namespace {

class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
  }
  ~IconvHandle() { iconv_close(handle_); }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;

  // Converts the whole of `in`; returns false when a sequence cannot be
  // converted (nothing is appended then).
  bool Convert(std::string_view in, std::string& out) {
    // The call with null buffers puts the descriptor back into its initial state, so a failed
    // conversion leaves nothing behind for the next one.
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    std::string buffer(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    // A sequence cut off at the end of the input also makes iconv return -1. What was written by
    // then stays in the local buffer and is dropped.
    if (iconv(handle_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
    out.append(buffer.data(), buffer.size() - dstLeft);
    return true;
  }

 private:
  iconv_t handle_;
};

}  // namespace

std::string Big5ToUtf8(std::string_view big5) {
  IconvHandle cd("UTF-8", "CP950");
  std::string out;
  if (cd.Convert(big5, out)) return out;
  // Go byte by byte: an ASCII byte alone, a lead byte with its trail byte.
  out.clear();
  for (size_t i = 0; i < big5.size();) {
    const unsigned char lead = static_cast<unsigned char>(big5[i]);
    // A lead byte at the very end has no trail byte and is tried alone. A pair that fails is
    // skipped whole and gives a single "?".
    size_t len = (lead >= 0x81 && lead <= 0xFE && i + 1 < big5.size()) ? 2 : 1;
    if (!cd.Convert(big5.substr(i, len), out)) out += '?';
    i += len;
  }
  return out;
}

std::string Utf8ToBig5(std::string_view utf8) {
  IconvHandle cd("CP950", "UTF-8");
  std::string out;
  if (cd.Convert(utf8, out)) return out;
  out.clear();
  for (const std::string_view ch : Utf8Chars(utf8)) {
    if (!cd.Convert(ch, out)) out += '?';
  }
  return out;
}

std::vector<int16_t> Big5CharCodes(std::string_view utf8) {
  std::vector<int16_t> codes;
  for (const std::string_view ch : Utf8Chars(utf8)) {
    const std::string bytes = Utf8ToBig5(ch);
    if (bytes.size() >= 2) {
      // The bytes A4 40 make 0xA440, 42048, which as a signed 16-bit number is -23488.
      const unsigned value = (static_cast<unsigned char>(bytes[0]) << 8) | static_cast<unsigned char>(bytes[1]);
      codes.push_back(static_cast<int16_t>(static_cast<uint16_t>(value)));
    } else {
      codes.push_back(static_cast<int16_t>(static_cast<unsigned char>(bytes.empty() ? '?' : bytes[0])));
    }
  }
  return codes;
}

}  // namespace tq
