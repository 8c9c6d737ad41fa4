#pragma once
// The tier's certificate and key, looked at before the server loads them,
// so that a file the tier cannot use is named with what is wrong with it:
// missing, not readable by the tier's account, not PEM, a key with a
// passphrase, or the key of another certificate.
#include <string>

namespace tq::tier {

// Empty when the two files can serve https; otherwise one line that names
// the file and the fault.
std::string TlsFilesFault(const std::string& certFile, const std::string& keyFile);

}  // namespace tq::tier
