#include "remotetier/tls_files.h"

#include <grp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>

#include "data/text_file.h"

namespace tq::tier {
namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using PrivateKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// A key with a passphrase cannot serve a service that nobody types into.
int NoPassphrase(char*, int, int, void*) { return -1; }

// Who the tier runs as, for the administrator who gives it the file.
std::string AccountHint() {
  const passwd* user = getpwuid(geteuid());
  const group* own = getgrgid(getegid());
  const std::string account = user ? user->pw_name : std::to_string(geteuid());
  const std::string team = own ? own->gr_name : std::to_string(getegid());
  return "（tq-remote-tier 以帳號 " + account + " 執行：檔案須讓群組 " + team + " 可讀，例如 root:" + team +
         "、模式 0640，其資料夾須讓該群組進入）";
}

// Why the file cannot be read, or empty.
std::string ReadFault(const char* what, const std::string& path) {
  const std::string reason = UnreadableFileReason(path);
  if (reason.empty()) return std::string();
  const bool refused = access(path.c_str(), R_OK) != 0 && (errno == EACCES || errno == EPERM);
  return std::string(what) + " " + FullPath(path) + " 無法讀取：" + reason + (refused ? AccountHint() : std::string());
}

bool HoldsText(const std::string& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.find(text) != std::string::npos;
}

}  // namespace

std::string TlsFilesFault(const std::string& certFile, const std::string& keyFile) {
  for (const auto& [what, path] : {std::pair{"證書檔", certFile}, std::pair{"私鑰檔", keyFile}}) {
    const std::string fault = ReadFault(what, path);
    if (!fault.empty()) return fault;
  }
  Bio certText(BIO_new_file(certFile.c_str(), "r"), BIO_free);
  Certificate certificate(certText ? PEM_read_bio_X509(certText.get(), nullptr, nullptr, nullptr) : nullptr,
                          X509_free);
  Bio keyText(BIO_new_file(keyFile.c_str(), "r"), BIO_free);
  PrivateKey key(keyText ? PEM_read_bio_PrivateKey(keyText.get(), nullptr, NoPassphrase, nullptr) : nullptr,
                 EVP_PKEY_free);
  std::string fault;
  if (!certificate) {
    fault = "證書檔 " + FullPath(certFile) + " 不是 PEM 格式的證書（以 -----BEGIN CERTIFICATE----- 開頭的文字檔）";
  } else if (!key && HoldsText(keyFile, "ENCRYPTED")) {
    fault = "私鑰檔 " + FullPath(keyFile) + " 有密碼保護：tq-remote-tier 需要沒有密碼的私鑰";
  } else if (!key) {
    fault = "私鑰檔 " + FullPath(keyFile) + " 不是 PEM 格式的私鑰（以 -----BEGIN PRIVATE KEY----- 開頭的文字檔）";
  } else if (X509_check_private_key(certificate.get(), key.get()) != 1) {
    fault = "私鑰檔 " + FullPath(keyFile) + " 不是證書檔 " + FullPath(certFile) + " 的私鑰";
  }
  // What OpenSSL noted on the way is not for the next caller on this thread.
  ERR_clear_error();
  return fault;
}

}  // namespace tq::tier
