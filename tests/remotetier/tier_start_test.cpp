// tq-remote-tier's start as an administrator meets it: a certificate or a
// key that the tier's account cannot use is named with the reason, and
// the tier ends before it listens; plain http beyond this machine is
// warned of on standard error (the journal, under its service).
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/sqlite_connection.h"
#include "support/temp_folder.h"
#include "tier_process.h"

namespace tq::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the real tier executable and judges it by its exit status and by what it writes to standard
// error. Starts that must fail go through RunTierAsPlainUser, which forks, gathers standard error
// through a pipe and hands back a TierEnd. Starts that must succeed use TierProcess, which returns
// once the tier listens, so the log can be read at once. TierFiles gives each test a working set
// of files, and a case then spoils one thing, so the message expected can have only that cause.
struct TierEnd {
  int exitCode = -1;
  std::string err;
};

// The tier run to its end by an account whom file modes bind (a test run
// as root hands it to nobody, as the service runs as tq47150-tier).
TierEnd RunTierAsPlainUser(std::vector<std::string> args) {
  args.insert(args.begin(), TQ_REMOTE_TIER_EXE);
  int pipeEnds[2];
  // Without a pipe the result keeps its defaults, exit code -1 and no text, which fails a test
  // that expects exit code 1.
  if (pipe(pipeEnds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // Groups go first and the user last: after setuid the process is no longer root and could not
    // change its groups. A test not run as root skips all this. Status 126 keeps a failed switch
    // apart from the tier's own 1.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
    close(pipeEnds[0]);
    dup2(pipeEnds[1], 2);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the test process, which exit would run and flush a second time.
    _exit(127);
  }
  // The parent must give up its own write end, or read would never report the end of the stream
  // after the child has gone.
  close(pipeEnds[1]);
  TierEnd end;
  char buffer[4096];
  // Read to the end before waiting: a child that fills the pipe blocks until someone reads, and
  // waitpid first would then wait forever.
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) end.err.append(buffer, static_cast<size_t>(n));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return end;
}

// A folder that every account may read, with a signing file, a database
// and a self-signed certificate with its key.
class TierFiles {
 public:
  TierFiles() {
    // The account the tier is switched to must be able to enter the folder; otherwise every case
    // would fail on access rather than on its own fault.
    chmod(folder_.Path().c_str(), 0755);
    signingFile = folder_.Write("Enc.rpt", "ABCDEFGHIJKLMNOPQRST\r\nkey-1\r\n").string();
    database = (folder_.Path() / "tier.db").string();
    CreateSqliteFile(database);
    cert = Path("tier.pem");
    key = Path("tier.key");
    MakeCertificate(cert, key);
  }
  std::string Path(const std::string& name) const { return (folder_.Path() / name).string(); }
  const TempFolder& Folder() const { return folder_; }
  static void MakeCertificate(const std::string& certFile, const std::string& keyFile) {
    const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                             "-subj /CN=127.0.0.1 -keyout '" + keyFile + "' -out '" + certFile + "' >/dev/null 2>&1";
    // ASSERT_EQ leaves only this function, which must return void for it; the caller goes on, with
    // the failure recorded.
    ASSERT_EQ(std::system(make.c_str()), 0);
    chmod(certFile.c_str(), 0644);
    // Even the key is readable by all, so that permission is a fault only where a case takes it
    // away.
    chmod(keyFile.c_str(), 0644);
  }

  std::string signingFile;
  std::string database;
  std::string cert;
  std::string key;

 private:
  // Declared last, yet already built when the constructor's body runs, which is where the paths
  // are filled in.
  TempFolder folder_;
};

struct FileFault {
  // Becomes part of the test's name, so it must be unique and hold only letters and digits.
  std::string name;
  // Spoils the files and names the certificate and key the tier is given.
  std::function<std::pair<std::string, std::string>(TierFiles&)> spoil;
  // What the tier says, with {cert} and {key} for the files' paths.
  std::string said;
};

void PrintTo(const FileFault& fault, std::ostream* out) { *out << fault.name; }

std::string Filled(std::string text, const std::string& cert, const std::string& key) {
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"{cert}", cert}, {"{key}", key}}) {
    // Each search starts again from the front, so a value must not contain its own placeholder, or
    // the loop would not end. With cert "/t/none.pem", "證書檔 {cert} 無法讀取" becomes "證書檔 /t/none.pem
    // 無法讀取".
    for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
  }
  return text;
}

class TierFileFaultTest : public ::testing::TestWithParam<FileFault> {};

TEST_P(TierFileFaultTest, IsNamedWithTheReasonAndTheTierDoesNotStart) {
  TierFiles files;
  // Must come before the arguments are put together, since a case may also replace
  // files.signingFile.
  const auto [cert, key] = GetParam().spoil(files);
  const TierEnd end = RunTierAsPlainUser({"--listen", "127.0.0.1:0", "--connect", "Driver=SQLite3;Database=" + files.database,
                                          "--signing-file", files.signingFile, "--tls-cert", cert, "--tls-key", key});
  EXPECT_EQ(end.exitCode, 1) << end.err;
  EXPECT_THAT(end.err, HasSubstr("tq-remote-tier: " + Filled(GetParam().said, cert, key)));
  EXPECT_THAT(end.err, Not(HasSubstr("listening on")));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TierFileFaultTest,
    ::testing::Values(
        FileFault{"MissingCertificate",
                  [](TierFiles& f) { return std::pair{f.Path("none.pem"), f.key}; },
                  "證書檔 {cert} 無法讀取：檔案不存在"},
        FileFault{"KeyTheAccountMayNotRead",
                  [](TierFiles& f) {
                    // Mode 0 stops only an account bound by file modes; root would read the key
                    // all the same.
                    chmod(f.key.c_str(), 0);
                    return std::pair{f.cert, f.key};
                  },
                  "私鑰檔 {key} 無法讀取：沒有讀取這個檔案的權限（tq-remote-tier 以帳號 "},
        FileFault{"CertificateNotPem",
                  [](TierFiles& f) {
                    const std::string der = f.Path("tier.der");
                    const std::string make = "openssl x509 -in '" + f.cert + "' -outform DER -out '" + der + "'";
                    // EXPECT, not ASSERT, because the lambda returns a value.
                    EXPECT_EQ(std::system(make.c_str()), 0);
                    chmod(der.c_str(), 0644);
                    return std::pair{der, f.key};
                  },
                  "證書檔 {cert} 不是 PEM 格式的證書"},
        FileFault{"KeyNotPem",
                  [](TierFiles& f) { return std::pair{f.cert, f.Folder().Write("tier.txt", "no key\n").string()}; },
                  "私鑰檔 {key} 不是 PEM 格式的私鑰"},
        // A file with neither weights nor key signs with what everyone knows.
        FileFault{"EmptySigningFile",
                  [](TierFiles& f) {
                    // The certificate and key stay good; the changed path reaches the tier through
                    // files.signingFile.
                    f.signingFile = f.Folder().Write("Empty.rpt", "\r\n").string();
                    return std::pair{f.cert, f.key};
                  },
                  "簽章檔是空的："},
        FileFault{"KeyOfAnotherCertificate",
                  [](TierFiles& f) {
                    // Both files are valid by themselves; only the pairing with the first
                    // certificate is wrong.
                    TierFiles::MakeCertificate(f.Path("other.pem"), f.Path("other.key"));
                    return std::pair{f.cert, f.Path("other.key")};
                  },
                  "私鑰檔 {key} 不是證書檔 {cert} 的私鑰"}),
    [](const ::testing::TestParamInfo<FileFault>& info) { return info.param.name; });

// An empty branch's file would let anyone at all run that branch's classes.
TEST(TierBranchKeysTest, AnEmptyBranchFileIsNamedAndTheTierDoesNotStart) {
  TierFiles files;
  const TempFolder branches;
  chmod(branches.Path().c_str(), 0755);
  // A good branch file stands beside the empty one, so the message has to pick out 02.rpt. The
  // modes rule out permission as the reason.
  chmod(branches.Write("01.rpt", "BRANCH01WEIGHTSXXXXX\r\nkey-01\r\n").c_str(), 0644);
  const std::string empty = branches.Write("02.rpt", "").string();
  chmod(empty.c_str(), 0644);
  const TierEnd end = RunTierAsPlainUser({"--listen", "127.0.0.1:0", "--connect", "Driver=SQLite3;Database=" + files.database,
                                          "--signing-file", files.signingFile, "--branch-keys", branches.Path().string()});
  EXPECT_EQ(end.exitCode, 1) << end.err;
  EXPECT_THAT(end.err, HasSubstr("tq-remote-tier: 簽章檔是空的：" + empty));
  EXPECT_THAT(end.err, Not(HasSubstr("listening on")));
}

struct ListenCase {
  std::string name;
  std::string listen;
  bool https = false;
  bool warned = false;
};

void PrintTo(const ListenCase& listen, std::ostream* out) { *out << listen.name; }

class TierListenTest : public ::testing::TestWithParam<ListenCase> {};

TEST_P(TierListenTest, PlainHttpBeyondThisMachineIsWarnedOf) {
  TierFiles files;
  std::vector<std::string> more = {"--listen", GetParam().listen};
  if (GetParam().https) more.insert(more.end(), {"--tls-cert", files.cert, "--tls-key", files.key});
  TierProcess tier({.connect = "Driver=SQLite3;Database=" + files.database, .signingFile = files.signingFile,
                    .more = more},
                   files.Folder().Path() / "tier.log");
  const std::string warning = "tq-remote-tier: 警告：http://" + GetParam().listen.substr(0, GetParam().listen.rfind(':')) +
                              ":" + std::to_string(tier.Port()) + " 是未加密的 http";
  if (GetParam().warned) {
    EXPECT_THAT(tier.Log(), HasSubstr(warning));
    EXPECT_THAT(tier.Log(), HasSubstr("改用 https"));
  } else {
    // Looks for the bare word, so a warning about anything else fails the case too.
    EXPECT_THAT(tier.Log(), Not(HasSubstr("警告")));
  }
}

INSTANTIATE_TEST_SUITE_P(Addresses, TierListenTest,
                         ::testing::Values(ListenCase{"AllAddressesOverHttp", "0.0.0.0:0", false, true},
                                           ListenCase{"AllAddressesOverHttps", "0.0.0.0:0", true, false},
                                           ListenCase{"LoopbackOverHttp", "127.0.0.1:0", false, false}),
                         [](const ::testing::TestParamInfo<ListenCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tq::test
