// libFuzzer target: the tier's door for its own work, from raw bytes. The
// envelope is read and checked under fixed keys, with the earlier form
// taken too; the body behind any envelope head is then decoded as a class
// request and as named reads, whatever its HMAC, so that the decoders meet
// every input as well. Nothing may crash, leak or overflow: a fault is a
// refusal or a WireFault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/remote_wire.h"
#include "data/statement_signing.h"
#include "feerun/class_request.h"
#include "remotetier/request_checks.h"

namespace {

const tq::tier::TierKeys& Keys() {
  static const tq::tier::TierKeys keys{.headOffice = "weights\nkey", .branches = {{"01", "branch\nkey-01"}}};
  return keys;
}

const tq::SigningFile& EarlierForm() {
  static const tq::SigningFile file = [] {
    tq::SigningFile signing;
    signing.weightLine = "weights";
    signing.weights = tq::WeightsOfLine(signing.weightLine);
    signing.connectionKey = "key";
    return signing;
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view sent(reinterpret_cast<const char*>(data), size);
  for (const std::string_view path : {tq::wire::kRunClassPath, tq::wire::kReadPath}) {
    try {
      const tq::tier::OpenedRequest opened =
          tq::tier::OpenRequest(path, sent, {.keys = Keys(), .earlierForm = &EarlierForm(), .now = 1767225600});
      tq::tier::CheckBranchReached(opened, "02");
    } catch (const tq::tier::RequestRefused&) {
    }
  }
  std::string_view body = sent;
  tq::wire::RequestStamp stamp{std::string(32, 'a'), 0, "01"};
  if (tq::wire::IsEnvelope(sent)) {
    try {
      const tq::wire::Envelope envelope = tq::wire::ReadEnvelope(sent);
      body = envelope.body;
      stamp = envelope.stamp;
    } catch (const tq::wire::WireFault&) {
    }
  }
  try {
    const tq::ClassRequest request = tq::ReadClassRequestBody(body, stamp);
    (void)tq::ClassRequestDigest(request);
    (void)tq::ClassRequestBody(request);
  } catch (const tq::wire::WireFault&) {
  }
  try {
    (void)tq::wire::ReadsBody(tq::wire::ReadReadsBody(body));
  } catch (const tq::wire::WireFault&) {
  }
  return 0;
}
