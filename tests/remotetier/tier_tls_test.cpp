// What an https tier offers: TLS 1.3, and TLS 1.2 only with suites whose
// session keys are agreed afresh (ECDHE) and that encrypt and
// authenticate together, so that a recorded session cannot be read later
// with the tier's key. Asked of the tier by OpenSSL's own client.
#include <cstdlib>

#include "remote_tier_fixture.h"

namespace tq::test {
namespace {

// One https tier on SQLite serves the whole suite, with a certificate made when the suite starts.
// Each case has openssl s_client offer one protocol, mostly with a single suite, and takes the
// client's exit status as the answer.
struct TlsOffer {
  std::string name;
  std::string clientOptions;  // for openssl s_client
  bool accepted;
};

void PrintTo(const TlsOffer& offer, std::ostream* out) { *out << offer.name; }

class TierTlsTest : public ::testing::TestWithParam<TlsOffer> {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempFolder();
    cert_ = (folder_->Path() / "tier.pem").string();
    key_ = (folder_->Path() / "tier.key").string();
    // The key is RSA, so it would also fit the suites with RSA key exchange: their refusal comes
    // from the tier's choice and not from the key. It is written without a passphrase.
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout '" + key_ +
                             "' -out '" + cert_ + "' >/dev/null 2>&1";
    // A failed assertion only leaves this function, so the pointers stay null and each test checks
    // the tier first.
    ASSERT_EQ(std::system(make.c_str()), 0);
    database_ = new TestDatabase(DatabaseKind::SQLite, *folder_);
    TierStarter starter(*folder_, database_->ConnectionString());
    tier_ = new TierProcess(starter.Launch({"--tls-cert", cert_, "--tls-key", key_}), folder_->Path() / "tier.log");
  }
  static void TearDownTestSuite() {
    // The tier goes first, as it runs on the database and logs into the folder.
    delete tier_;
    delete database_;
    delete folder_;
  }

  static TempFolder* folder_;
  static TestDatabase* database_;
  static TierProcess* tier_;
  static std::string cert_;
  static std::string key_;
};

TempFolder* TierTlsTest::folder_ = nullptr;
TestDatabase* TierTlsTest::database_ = nullptr;
TierProcess* TierTlsTest::tier_ = nullptr;
std::string TierTlsTest::cert_;
std::string TierTlsTest::key_;

TEST_P(TierTlsTest, OffersOnlyForwardSecretSuites) {
  ASSERT_NE(tier_, nullptr);
  // Empty input makes the client leave once connected, and a hang ends after 20 seconds with a
  // nonzero status, which counts as refused.
  const std::string ask = "timeout 20 openssl s_client -connect 127.0.0.1:" + std::to_string(tier_->Port()) + " " +
                          GetParam().clientOptions + " </dev/null >/dev/null 2>&1";
  const int status = std::system(ask.c_str());
  EXPECT_EQ(status == 0, GetParam().accepted) << ask;
}

// Security level 0 lets the client itself offer TLS 1.1, so that the refusal is the tier's.
INSTANTIATE_TEST_SUITE_P(
    Offers, TierTlsTest,
    ::testing::Values(TlsOffer{"Tls13", "-tls1_3", true},
                      TlsOffer{"Tls12Ecdhe", "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", true},
                      TlsOffer{"Tls12EcdheChaCha", "-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", true},
                      TlsOffer{"Tls12RsaKeyExchangeGcm", "-tls1_2 -cipher AES256-GCM-SHA384", false},
                      TlsOffer{"Tls12RsaKeyExchangeCbc", "-tls1_2 -cipher AES128-SHA", false},
                      TlsOffer{"Tls12EcdheCbc", "-tls1_2 -cipher ECDHE-RSA-AES128-SHA", false},
                      TlsOffer{"Tls11", "-tls1_1 -cipher DEFAULT@SECLEVEL=0", false}),
    [](const ::testing::TestParamInfo<TlsOffer>& info) { return info.param.name; });

}  // namespace
}  // namespace tq::test
