#include "feerun/unconfirmed_requests.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "common/host.h"
#include "common/text_helpers.h"
#include "data/connection_string.h"
#include "data/data_access.h"
#include "data/db_error.h"
#include "data/program_context.h"
#include "data/remote_wire.h"
#include "data/request_auth.h"
#include "feerun/class_request.h"

namespace tq {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kCaption = "注意";
// A request the tier has no outcome of for a class after this long did not
// finish that class: by then no sending of it can still be at work, and its
// time stamp is long past what the tier accepts.
constexpr long long kUnfinishedAfterSeconds = 3600;
// The tier forgets its requests after 7 days: a request older than that
// that it knows nothing of is told as such and forgotten.
constexpr long long kTierForgetsAfterSeconds = 7 * 86400;

fs::path StateFolder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    return fs::path(state) / "tq47150";
  }
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr && *home != '\0' ? home : "/tmp") / ".local" / "state" / "tq47150";
}

std::runtime_error FileFault(const std::string& what, const fs::path& path, int error) {
  return std::runtime_error(what + "：" + path.string() + "（" + std::strerror(error) + "）");
}

// The file's lock, held while it is read and written again.
class StateLock {
 public:
  explicit StateLock(const fs::path& file) {
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    fs::permissions(file.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ignored);
    const fs::path lock = file.string() + ".lock";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw FileFault("無法開啟結果未確認的要求紀錄", lock, errno);
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~StateLock() { ::close(fd_); }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

 private:
  int fd_ = -1;
};

// The requests of the file; nullopt for a file that is there but not of
// this form.
std::optional<std::vector<UnconfirmedRequest>> ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::vector<UnconfirmedRequest>{};
  std::stringstream text;
  text << in.rdbuf();
  const json document = json::parse(text.str(), nullptr, false);
  if (document.is_discarded() || !document.is_object() || !document.contains("requests") ||
      !document["requests"].is_array()) {
    return std::nullopt;
  }
  std::vector<UnconfirmedRequest> requests;
  for (const json& entry : document["requests"]) {
    try {
      UnconfirmedRequest request;
      request.requestId = entry.at("request_id").get<std::string>();
      request.tier = entry.at("tier").get<std::string>();
      request.branch = entry.at("branch").get<std::string>();
      request.feeYm = entry.at("fee_month").get<std::string>();
      request.classNos = entry.at("class_nos").get<std::vector<std::string>>();
      request.sentAt = entry.at("sent_at").get<long long>();
      if (IsRequestId(request.requestId)) requests.push_back(std::move(request));
    } catch (const json::exception&) {
      // An entry of another form: not one of this program's.
    }
  }
  return requests;
}

void WriteFile(const fs::path& file, const std::vector<UnconfirmedRequest>& requests) {
  constexpr const char* kCannotWrite = "無法寫入結果未確認的要求紀錄";
  json list = json::array();
  for (const UnconfirmedRequest& r : requests) {
    list.push_back({{"request_id", r.requestId},
                    {"tier", r.tier},
                    {"branch", r.branch},
                    {"fee_month", r.feeYm},
                    {"class_nos", r.classNos},
                    {"sent_at", r.sentAt}});
  }
  const std::string text = json{{"requests", std::move(list)}}.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
  const fs::path written = file.string() + ".new";
  const int fd = ::open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw FileFault(kCannotWrite, written, errno);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fd);
      throw FileFault(kCannotWrite, written, error);
    }
    done += static_cast<size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!synced || ::rename(written.c_str(), file.c_str()) != 0) {
    throw FileFault(kCannotWrite, file, synced ? errno : error);
  }
}

void Change(const std::function<void(std::vector<UnconfirmedRequest>&)>& change) {
  const fs::path file = UnconfirmedRequestsFile();
  const StateLock lock(file);
  std::optional<std::vector<UnconfirmedRequest>> requests = ReadFile(file);
  if (!requests) {
    // Kept aside for whoever looks, rather than written over.
    std::error_code ignored;
    fs::rename(file, file.string() + ".unreadable", ignored);
    requests.emplace();
  }
  change(*requests);
  WriteFile(file, *requests);
}

std::string LocalTime(long long seconds) {
  const std::time_t at = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&at, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

}  // namespace

std::string UnconfirmedRequestsFile() { return (StateFolder() / "unconfirmed-requests.json").string(); }

void NoteUnconfirmedRequest(const UnconfirmedRequest& request) {
  Change([&](std::vector<UnconfirmedRequest>& requests) { requests.push_back(request); });
}

std::vector<UnconfirmedRequest> ReadUnconfirmedRequests() {
  const fs::path file = UnconfirmedRequestsFile();
  // A clerk who never had one has no file, nor a folder made for it.
  std::error_code missing;
  if (!fs::exists(file, missing)) return {};
  const StateLock lock(file);
  return ReadFile(file).value_or(std::vector<UnconfirmedRequest>{});
}

void ForgetUnconfirmedRequests(const std::vector<std::string>& requestIds) {
  Change([&](std::vector<UnconfirmedRequest>& requests) {
    std::erase_if(requests, [&](const UnconfirmedRequest& r) {
      return std::find(requestIds.begin(), requestIds.end(), r.requestId) != requestIds.end();
    });
  });
}

void ForgetToldClasses(const std::map<std::string, std::vector<std::string>>& told) {
  Change([&](std::vector<UnconfirmedRequest>& requests) {
    for (UnconfirmedRequest& r : requests) {
      const auto classes = told.find(r.requestId);
      if (classes == told.end()) continue;
      std::erase_if(r.classNos, [&](const std::string& classNo) {
        return std::find(classes->second.begin(), classes->second.end(), classNo) != classes->second.end();
      });
    }
    std::erase_if(requests, [&](const UnconfirmedRequest& r) { return told.count(r.requestId) > 0 && r.classNos.empty(); });
  });
}

NamedRead RequestOutcomesRead(const std::string& requestId) {
  return {"request_outcomes",
          {requestId},
          "SELECT CLASS_NO, STATE, OUTCOME FROM TQ_RUN_REQUEST WHERE REQUEST_ID = '" + PasteText(requestId) +
              "' ORDER BY CLASS_NO"};
}

void ShowSettledRequests(DataAccess& data) {
  const ProgramContext& context = data.Context();
  if (context.AccessMode != AccessMode::Remote) return;
  const std::string tier = MaskPassword(context.ConnectionText);
  std::vector<UnconfirmedRequest> mine;
  try {
    for (UnconfirmedRequest& r : ReadUnconfirmedRequests()) {
      if (r.tier == tier && mine.size() < wire::kMostReadsPerRequest) mine.push_back(std::move(r));
    }
  } catch (const std::exception& fault) {
    data.HostInterface().ShowMessage(fault.what(), kCaption, MessageIcon::Warning);
    return;
  }
  if (mine.empty()) return;
  std::vector<NamedRead> reads;
  for (const UnconfirmedRequest& r : mine) reads.push_back(RequestOutcomesRead(r.requestId));
  data.ReadAhead(reads);

  const long long now = SecondsNow();
  std::string text;
  std::map<std::string, std::vector<std::string>> settled;  // the classes told, by request ID
  for (size_t i = 0; i < mine.size(); ++i) {
    const UnconfirmedRequest& request = mine[i];
    std::map<std::string, std::string> told;
    bool known = false;  // the tier has a row of the request
    try {
      data.OpenNamedRead(reads[i]);
      ResultSet& rows = data.SharedResultSet();
      for (const DbRow& row : rows.Rows()) {
        if (row.size() < 3) continue;
        known = true;
        const std::string classNo = TrimText(row[0].value_or(""));
        if (classNo.empty()) continue;  // the row that took the ID
        try {
          const ClassReport report = ReadClassReportText(row[2].value_or(""));
          told[classNo] = report.outcome.done ? "完成" : "失敗：" + report.outcome.reason;
        } catch (const wire::WireFault&) {
          told[classNo] = TrimText(row[1].value_or("")) == "done" ? "完成" : "失敗";
        }
      }
      data.ReleaseDataObjects();
    } catch (const DbError&) {
      // The tier cannot be asked now (it is gone again, or older than this
      // program): the request waits for the next run or start-up.
      data.ReleaseDataObjects();
      continue;
    }
    const long long age = now - request.sentAt;
    // The classes the tier has told are told now; those it has not, and
    // that may still be at work, wait for the next run or start-up.
    std::vector<std::string> toldNow;
    size_t waiting = 0;
    std::string lines;
    for (const std::string& classNo : request.classNos) {
      auto found = told.find(classNo);
      std::string outcomeWords;
      if (found != told.end()) {
        outcomeWords = found->second;
      } else if (!known && age > kTierForgetsAfterSeconds) {
        outcomeWords = "遠端服務已無本要求的紀錄，請在「轉檔紀錄」查看本班級";
      } else if (age > kUnfinishedAfterSeconds) {
        outcomeWords = "未完成（遠端服務沒有本班級的結果：未處理，或已復原），請重新轉檔";
      } else {
        ++waiting;
        continue;
      }
      toldNow.push_back(classNo);
      lines += "\n班級 " + classNo + "：" + outcomeWords;
    }
    if (toldNow.empty()) continue;
    if (waiting > 0) lines += "\n其餘 " + std::to_string(waiting) + " 個班級遠端服務尚無結果，下次執行或開啟程式時再告知";
    settled[request.requestId] = std::move(toldNow);
    text += "\n" + request.feeYm + "，分校 " + request.branch + "（" + LocalTime(request.sentAt) + " 送出，要求代號 " +
            request.requestId + "）" + lines;
  }
  if (settled.empty()) return;
  data.HostInterface().ShowMessage("先前結果未確認的班級，遠端服務的結果如下：" + text, kCaption,
                                   MessageIcon::Information);
  try {
    ForgetToldClasses(settled);
  } catch (const std::exception& fault) {
    data.HostInterface().ShowMessage(fault.what(), kCaption, MessageIcon::Warning);
  }
}

}  // namespace tq
