#pragma once
// Why the remote tier could not be reached, in words that tell the
// administrator what to do: a certificate the client does not trust names
// tier-ca.pem and where it goes, a certificate of another name says so,
// and an http address of a tier that speaks https (or the reverse) says
// which to write in connect.TXT.
#include <httplib.h>

#include <chrono>
#include <string>

namespace tq {

struct FailedTierReach {
  std::string shownAddress;    // connect.TXT's address as errors show it (password masked)
  std::string schemeHostPort;  // what the client connected to: http[s]://host[:port]
  std::string healthPath;      // the health check's path below the address
  std::string caFile;          // tier-ca.pem of the program folder
  httplib::Error error = httplib::Error::Unknown;
  long verifyResult = 0;       // OpenSSL's verdict on the tier's certificate
  std::chrono::milliseconds connectTimeout{10000};
};

// "遠端服務無法連線：<address>（why）" and, where it helps, what to do.
std::string FailedTierReachText(const FailedTierReach& reach);

}  // namespace tq
