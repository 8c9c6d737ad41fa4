/*
 * Turns texts and random bytes into the lower-case hex that request authentication works with.
 * RequestKeyOf joins the key that RequestHmac hands to HmacHex, and SameSecret can then compare
 * the resulting text with the one expected. MACs, SHA-256 digests and new IDs all go through
 * HexOf, so they share the digits IsRequestId accepts. No state is kept between calls.
 */
#include "data/request_auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <chrono>
#include <stdexcept>

namespace tq {
namespace {

constexpr char kHex[] = "0123456789abcdef";

std::string HexOf(const unsigned char* bytes, size_t size) {
  std::string hex;
  hex.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High half first, and a leading zero is kept: byte 0x0a becomes "0a", so the length is
    // exactly twice the byte count.
    hex += kHex[bytes[i] >> 4];
    hex += kHex[bytes[i] & 0x0f];
  }
  return hex;
}

using Digest = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

Digest DigestOf(std::string_view text) {
  Digest digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return digest;
}

}  // namespace

std::string RequestKeyOf(std::string_view weightLine, std::string_view connectionKey) {
  std::string key(weightLine);
  key += '\n';
  key += connectionKey;
  return key;
}

std::string HmacHex(std::string_view key, std::string_view message) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int size = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), mac.data(), &size);
  // HMAC sets size to 32 for SHA-256; the rest of the larger buffer is left out.
  return HexOf(mac.data(), size);
}

std::string RequestHmac(std::string_view requestKey, std::string_view path, std::string_view signedText) {
  std::string message(path);
  // Marks where the path ends: without it, "/a" with "bc" and "/ab" with "c" would give the same
  // HMAC.
  message += '\n';
  message += signedText;
  return HmacHex(requestKey, message);
}

bool SameSecret(std::string_view given, std::string_view expected) {
  // Digests of equal length, so that neither the length nor the place of a
  // difference shows in the time taken.
  const Digest a = DigestOf(given);
  const Digest b = DigestOf(expected);
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string NewRequestId() {
  std::array<unsigned char, 16> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    throw std::runtime_error("無法產生要求代號（系統沒有亂數來源）");
  }
  return HexOf(random.data(), random.size());
}

bool IsRequestId(std::string_view text) {
  if (text.size() != 32) return false;
  for (const char c : text) {
    // Upper case is refused, so one ID has a single spelling.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string Sha256Hex(std::string_view text) {
  const Digest digest = DigestOf(text);
  return HexOf(digest.data(), digest.size());
}

long long SecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace tq
