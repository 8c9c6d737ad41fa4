#include "data/tier_reach.h"

#include <openssl/x509.h>

#include <filesystem>

#include "data/http_status.h"
#include "data/text_file.h"

namespace tq {
namespace {

constexpr auto kProbeReadTimeout = std::chrono::seconds(5);

// Whether the tier answers its health check at the same host and port in
// the other scheme. Nothing of the client's is sent: no key, no
// statement, no proxy password; the certificate is not judged, as only
// the scheme is asked.
bool AnswersInOtherScheme(const FailedTierReach& reach, const std::string& otherScheme) {
  const std::string hostPort = reach.schemeHostPort.substr(reach.schemeHostPort.find("://") + 3);
  httplib::Client probe(otherScheme + "://" + hostPort);
  if (!probe.is_valid()) return false;
  probe.enable_server_certificate_verification(false);
  probe.set_connection_timeout(reach.connectTimeout);
  probe.set_read_timeout(kProbeReadTimeout);
  const httplib::Result health = probe.Get(reach.healthPath);
  return health && health->status == http::kOk;
}

std::string WithScheme(const std::string& address, const std::string& scheme) {
  const size_t end = address.find("://");
  return end == std::string::npos ? address : scheme + address.substr(end);
}

std::string UntrustedCertificateText(const FailedTierReach& reach, const std::string& head) {
  const std::string why = head + "（遠端服務的證書不受信任：" + X509_verify_cert_error_string(reach.verifyResult) + "）";
  std::error_code missing;
  if (!reach.caFile.empty() && std::filesystem::is_regular_file(reach.caFile, missing)) {
    return why + "；" + FullPath(reach.caFile) + " 中沒有簽發這個證書的 CA 證書：請把該 CA 證書（PEM）加進這個檔案";
  }
  const std::string place = reach.caFile.empty() ? std::string("程式資料夾的 tier-ca.pem") : FullPath(reach.caFile);
  return why + "；請將簽發這個證書的 CA 證書（PEM；自簽的證書就是它本身）存為 " + place + "（與 connect.TXT 同一資料夾）";
}

}  // namespace

bool TierSpeaksHttps(const FailedTierReach& reach) {
  return reach.schemeHostPort.rfind("http://", 0) == 0 && AnswersInOtherScheme(reach, "https");
}

std::string FailedTierReachText(const FailedTierReach& reach) {
  const std::string head = "遠端服務無法連線：" + reach.shownAddress;
  const bool secure = reach.schemeHostPort.rfind("https://", 0) == 0;
  if (reach.error == httplib::Error::SSLLoadingCerts && !reach.caFile.empty()) {
    const std::string reason = UnreadableFileReason(reach.caFile);
    return head + "（" + FullPath(reach.caFile) + (reason.empty() ? " 不是 PEM 格式的 CA 證書" : " 無法讀取：" + reason) +
           "）；請在這個檔案放簽發遠端服務證書的 CA 證書（PEM，以 -----BEGIN CERTIFICATE----- 開頭）";
  }
  if (reach.error == httplib::Error::SSLServerVerification) {
    if (reach.verifyResult != X509_V_OK) return UntrustedCertificateText(reach, head);
    return head + "（遠端服務證書上的名稱不是這個位址）；請在 connect.TXT 寫證書上的主機名稱，或為這個位址另發證書";
  }
  // A tier of the other scheme breaks the exchange off at once: over
  // https the handshake fails, over http the request is dropped while it
  // is written or the reply never comes.
  if (secure && reach.error == httplib::Error::SSLConnection && AnswersInOtherScheme(reach, "http")) {
    return head + "（遠端服務使用 http，不是 https）；請將 connect.TXT 的位址改為 " +
           WithScheme(reach.shownAddress, "http") + "，或在遠端服務設定證書改用 https";
  }
  const bool brokeOff = reach.error == httplib::Error::Read || reach.error == httplib::Error::Write;
  if (!secure && brokeOff && AnswersInOtherScheme(reach, "https")) {
    return head + "（遠端服務使用 https，不是 http）；請將 connect.TXT 的位址改為 " +
           WithScheme(reach.shownAddress, "https");
  }
  return head + "（" + httplib::to_string(reach.error) + "）";
}

}  // namespace tq
