// tq-remote-tier: the remote business object of the remote mode. Clients
// whose connect.TXT names an http address send it their signed statements;
// it checks each one and carries it out on the branch's database through
// the direct drivers.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "data/db_error.h"
#include "data/remote_wire.h"
#include "data/statement_signing.h"
#include "data/text_file.h"
#include "feerun/class_loop.h"
#include "remotetier/connection_pool.h"
#include "remotetier/database_probe.h"
#include "remotetier/tier_options.h"
#include "remotetier/tier_server.h"
#include "remotetier/tier_service.h"
#include "common/program_version.h"
#include "remotetier/tls_files.h"

namespace {

constexpr int kStopped = 0;
constexpr int kCouldNotStart = 1;
constexpr int kBadUsage = 2;
// Stopped for an error, or with requests unanswered: a service manager set
// to restart on failure starts the tier again.
constexpr int kStoppedForError = 3;

// After SIGTERM the requests in flight have this long to finish; then their
// statements are ended, and the tier stops even if one still does not.
constexpr auto kStopGrace = std::chrono::seconds(10);
constexpr auto kAfterInterrupt = std::chrono::seconds(5);

void Say(const std::string& line) {
  std::fprintf(stderr, "tq-remote-tier: %s\n", line.c_str());
  std::fflush(stderr);
}

// A lease outlives every statement by far, so that a statement that began
// under a live lease always ends before the lease can run out.
int LeaseSeconds(int statementTimeoutSeconds) { return std::max(120, 4 * statementTimeoutSeconds); }

void SayUnreadable(const std::string& file) {
  const std::string reason = tq::UnreadableFileReason(file);
  Say("簽章檔無法讀取：" + tq::FullPath(file) + (reason.empty() ? "" : "（" + reason + "）"));
}

// A file with neither weights nor key: its requests' HMAC key would be what
// every stranger knows, so the tier would take anyone's request.
bool SaysEmpty(const std::string& file, const tq::SigningFile& signing) {
  if (!signing.weightLine.empty() || !signing.connectionKey.empty()) return false;
  Say("簽章檔是空的：" + tq::FullPath(file) + "（第 1 行須為 20 個權重字元，第 2 行為金鑰；空的簽章檔任何人都能仿造，遠端服務不啟動）");
  return true;
}

// The branches' own signing files: DIR/<branch code>.rpt each, read once at
// start-up, so that no path is ever made of what a client sends. Nullopt
// when one cannot be read, or the folder cannot.
std::optional<std::map<std::string, tq::SigningFile>> ReadBranchKeys(const std::string& folder) {
  std::map<std::string, tq::SigningFile> keys;
  if (folder.empty()) return keys;
  std::error_code fault;
  std::filesystem::directory_iterator entries(folder, fault);
  if (fault) {
    Say("分校簽章檔的資料夾無法讀取：" + tq::FullPath(folder) + "（" + fault.message() + "）");
    return std::nullopt;
  }
  for (const std::filesystem::directory_entry& entry : entries) {
    const std::filesystem::path& path = entry.path();
    if (path.extension() != ".rpt" || !entry.is_regular_file(fault)) continue;
    const std::string branch = path.stem().string();
    if (!tq::wire::IsEnvelopeBranch(branch)) {
      Say("略過 " + tq::FullPath(path.string()) + "：檔名不是分校代號（英數字與 _，至多 20 字）");
      continue;
    }
    const std::optional<tq::SigningFile> signing = tq::ReadSigningFile(path.string());
    if (!signing) {
      SayUnreadable(path.string());
      return std::nullopt;
    }
    if (SaysEmpty(path.string(), *signing)) return std::nullopt;
    keys[branch] = *signing;
  }
  return keys;
}

int Serve(const tq::tier::TierOptions& options, const sigset_t& stopSignals) {
  const std::optional<tq::SigningFile> signing = tq::ReadSigningFile(options.signingFile);
  if (!signing) {
    SayUnreadable(options.signingFile);
    return kCouldNotStart;
  }
  if (SaysEmpty(options.signingFile, *signing)) return kCouldNotStart;
  const std::optional<std::map<std::string, tq::SigningFile>> branchKeys = ReadBranchKeys(options.branchKeys);
  if (!branchKeys) return kCouldNotStart;
  if (!options.tlsCert.empty()) {
    const std::string fault = tq::tier::TlsFilesFault(options.tlsCert, options.tlsKey);
    if (!fault.empty()) {
      Say(fault);
      return kCouldNotStart;
    }
  }
  tq::tier::ConnectionPool pool({.connectionString = options.connect,
                                 .baseFolder = std::filesystem::current_path().string() + "/",
                                 .size = static_cast<size_t>(options.threads),
                                 .statementTimeoutSeconds = options.statementTimeoutSeconds});
  try {
    // The database is opened once before the first client comes, so that
    // a wrong connection string shows at once.
    pool.Take();
  } catch (const tq::DbError& error) {
    Say("資料庫無法開啟：" + error.Description());
    return kCouldNotStart;
  }
  const tq::ClassLoopSettings site = tq::WithSiteSettings({}, options.connect);
  tq::tier::TierService service(pool, {.signing = *signing,
                                       .branchSigning = *branchKeys,
                                       .statementTimeoutSeconds = options.statementTimeoutSeconds,
                                       .leaseSeconds = LeaseSeconds(options.statementTimeoutSeconds),
                                       .rawStatements = options.rawStatements,
                                       .conflictWait = site.conflictWait,
                                       .classesAtOnce = site.classesAtOnce});
  const tq::tier::DatabaseProbe probe({.connectionString = options.connect,
                                       .baseFolder = std::filesystem::current_path().string() + "/"});
  std::unique_ptr<tq::tier::TierServer> server;
  try {
    server = std::make_unique<tq::tier::TierServer>(
        service, tq::tier::ServerSettings{
                     .host = options.listenHost,
                     .port = options.listenPort,
                     .tlsCert = options.tlsCert,
                     .tlsKey = options.tlsKey,
                     .threads = options.threads,
                     .queueWait = std::chrono::seconds(options.queueWaitSeconds),
                     .requestMemoryBytes = static_cast<size_t>(options.requestMemoryMiB) << 20,
                     .connectionsPerAddress = options.connectionsPerAddress,
                     .probe = &probe});
  } catch (const std::runtime_error& error) {
    Say(error.what());
    return kCouldNotStart;
  }

  // SIGTERM and SIGINT stop the server; the requests in flight finish
  // within the grace, or their statements are ended.
  std::thread stopper([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    server->Stop();
    if (server->WaitUntilServed(kStopGrace)) return;
    Say("ending the statements still running");
    pool.InterruptInFlight();
    if (server->WaitUntilServed(kAfterInterrupt)) return;
    Say("stopped with requests unanswered");
    std::_Exit(kStoppedForError);
  });
  if (options.tlsCert.empty() && !tq::tier::ListensOnLoopbackOnly(options.listenHost)) {
    // Over plain http the key and every statement cross the network
    // readable. Said before the address, so that whoever waits for the
    // address has the warning too.
    Say("警告：" + server->Address() +
        " 是未加密的 http，本機以外也能連線，網路上的人可讀到連線金鑰與每一道指令；請以 --tls-cert 與 --tls-key"
        "（tier.conf 的 TQ_TIER_TLS_CERT、TQ_TIER_TLS_KEY）改用 https，或只在 127.0.0.1 上等候連線");
  }
  if (options.rawStatements) {
    Say("警告：以 --raw-statements 啟動：持有簽章檔的人都能在資料庫上執行任何 SQL 指令（/proc_data、/Qry_Data）；"
        "本版的畫面與整批轉檔不需要，只為舊版程式開啟，舊版都更新後請拿掉");
  }
  if (!options.branchKeys.empty()) {
    std::string branches;
    for (const auto& [branch, file] : *branchKeys) branches += (branches.empty() ? "" : "、") + branch;
    Say("分校簽章檔（" + tq::FullPath(options.branchKeys) + "）：" + (branches.empty() ? "沒有" : branches) +
        "；各分校只能以自己的簽章檔處理自己的資料，--signing-file 的簽章檔是總校的，各分校皆可");
  }
  Say("listening on " + server->Address());
  int status = kStopped;
  try {
    server->Serve();
  } catch (const std::runtime_error& error) {
    Say(error.what());
    status = kStoppedForError;
  }
  // Served to its end without a signal (it failed): wake the stopper.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  Say(status == kStopped ? "stopped" : "stopped for an error");
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (tq::AnswerVersionQuery(argc, argv, "tq-remote-tier")) return kStopped;
  // Blocked before any thread starts, so that only the stopper takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that goes away mid-reply must not end the tier.
  signal(SIGPIPE, SIG_IGN);

  tq::tier::TierOptions options;
  try {
    std::vector<std::string> args = tq::tier::EnvironmentOptions();
    args.insert(args.end(), argv + 1, argv + argc);
    options = tq::tier::ParseTierOptions(args);
  } catch (const std::invalid_argument& error) {
    Say(error.what());
    std::fputs(tq::tier::kTierUsage, stderr);
    return kBadUsage;
  }
  if (options.help) {
    std::fputs(tq::tier::kTierUsage, stdout);
    return kStopped;
  }
  return Serve(options, stopSignals);
}
