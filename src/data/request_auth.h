#pragma once
// The requests of the remote mode that run the system's own work at the
// tier (a class, a dry run, the named reads) are authenticated by an
// HMAC-SHA256 under a key made of the whole signing file (the weight line
// and the connection key), which both sides hold and which never travels
// (the envelope: data/remote_wire.h). A request also carries its time stamp
// and an ID the client chose at random, so that one captured and sent again
// later, or with one byte changed, is refused, and one asked again after a
// lost reply is answered, not run twice.
#include <string>
#include <string_view>

namespace tq {

// The HMAC key of a signing file: its weight line as read, a line feed and
// its connection key. Never empty, even without a connection key.
std::string RequestKeyOf(std::string_view weightLine, std::string_view connectionKey);

// HMAC-SHA256 of a message: 64 lower-case hexadecimal digits.
std::string HmacHex(std::string_view key, std::string_view message);
// The HMAC of a request of protocol 1: of its path and signed text.
std::string RequestHmac(std::string_view requestKey, std::string_view path, std::string_view signedText);

// Compares two texts in a time that depends on neither where they differ
// nor their lengths.
bool SameSecret(std::string_view given, std::string_view expected);

// A new request ID: 128 random bits as 32 lower-case hexadecimal digits.
// Throws std::runtime_error when the system has no randomness to give.
std::string NewRequestId();
bool IsRequestId(std::string_view text);

// SHA-256 of a text as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view text);

// Seconds since 1970 on this machine's clock.
long long SecondsNow();

}  // namespace tq
