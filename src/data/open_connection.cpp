#include "data/open_connection.h"

#include <exception>
#include <filesystem>
#include <vector>

#include "common/host.h"
#include "common/number_text.h"
#include "common/text_helpers.h"
#include "data/connection_string.h"
#include "data/data_access.h"
#include "data/db_error.h"
#include "data/remote_wire.h"
#include "data/site_files.h"
#include "data/statement_signing.h"
#include "data/text_file.h"

namespace tq {
namespace {

std::string WithTrailingSlash(const std::string& folder) {
  if (!folder.empty() && folder.back() == '/') return folder;
  return folder + "/";
}

// The database's (or the remote tier's) number and text; the system's own
// failures (number -1) by their text alone.
std::string ErrorText(const DbError& error) {
  if (error.Number() == -1) return error.Description();
  return "錯誤 " + std::to_string(error.Number()) + "：" + error.Description();
}

// Each step of the opening notes what it used in `said`, the lines that a
// failed connection's box shows below "連線失敗！", and gives false with the
// reason as the last line.

// The connection test: the test table's row count, through the held
// connection or, by name, through the remote tier. A table without rows is
// a failed test. A tier that refuses the signature or the key is told which
// signing file the client read (`signingFile`, empty in the direct mode).
bool TestTableHasRows(DataAccess& data, const char* table, std::vector<std::string>& said,
                      const std::string& signingFile = std::string()) {
  std::string count;
  try {
    count = ReadNumberText(data.Context().AccessMode == AccessMode::Remote ? data.QueryScalar(ConnectionTestRead())
                                                                           : data.LookupValues("Count(*)", table));
  } catch (const DbError& error) {
    // A tier of an earlier version is told as such: it is to be updated.
    said.push_back(error.Number() == kTierTooOldNumber ? error.Description()
                                                       : std::string("以資料表 ") + table + " 測試連線失敗：" +
                                                             ErrorText(error));
    if (!signingFile.empty() && (error.Number() == wire::kSignatureMismatch || error.Number() == wire::kKeyMismatch)) {
      said.push_back("簽章檔 " + signingFile + " 與遠端服務的簽章檔不同：兩者的第 1 行（權重）與第 2 行（金鑰）須相同");
    }
    return false;
  }
  if (count != "0") return true;
  said.push_back(std::string("測試連線的資料表 ") + table + " 沒有資料");
  return false;
}

bool OpenRemote(DataAccess& data, std::vector<std::string>& said) {
  ProgramContext& context = data.Context();
  said.push_back("遠端服務：" + MaskPassword(context.ConnectionText));
  if (!LoadSigningWeights(context)) {
    const std::string file = SigningFilePath(context.AppFolder);
    const std::string reason = UnreadableFileReason(file);
    said.push_back("無法讀取簽章檔：" + FullPath(file) + (reason.empty() ? std::string() : "（" + reason + "）"));
    return false;
  }
  const std::string file = FullPath(SigningFilePath(context.AppFolder));
  said.push_back("簽章檔：" + file);
  context.AccessMode = AccessMode::Remote;
  return TestTableHasRows(data, "FNC01", said, file);
}

bool OpenDirect(DataAccess& data, std::vector<std::string>& said) {
  ProgramContext& context = data.Context();
  said.push_back("連線字串：" + MaskPassword(context.ConnectionText));
  context.AccessMode = AccessMode::Direct;
  try {
    context.DirectConnection = OpenDirectConnection(context.ConnectionText, context.AppFolder);
  } catch (const DbError& error) {
    said.push_back("無法開啟資料庫：" + ErrorText(error));
    return false;
  }
  return TestTableHasRows(data, "ZTM00", said);
}

bool OpenAndTest(DataAccess& data, std::vector<std::string>& said) {
  ProgramContext& context = data.Context();
  const ConnectionFile file = ReadConnectionText(context.AppFolder, data.HostInterface());
  said.push_back("連線設定檔：" + FullPath(file.path));
  if (!file.text) {
    said.push_back(file.failure);
    return false;
  }
  context.ConnectionText = *file.text;
  return IsRemoteAddress(context.ConnectionText) ? OpenRemote(data, said) : OpenDirect(data, said);
}

std::string BoxText(const std::vector<std::string>& lines) {
  std::string text = kConnectionFailedText;
  if (!lines.empty()) text += "\r";
  for (const std::string& line : lines) text += "\r" + line;
  return text;
}

}  // namespace

NamedRead ConnectionTestRead() { return {"connection_test", {}, "select Count(*) from FNC01"}; }

ConnectionFile ReadConnectionText(const std::string& appFolder, Host& host) {
  ConnectionFile file;
  file.path = ConnectionFilePath(appFolder);
  const std::optional<std::vector<std::string>> lines = ReadBig5Lines(file.path, 1);
  if (!lines) {
    const std::string reason = UnreadableFileReason(file.path);
    file.failure = "無法讀取連線設定檔 connect.TXT：" + (reason.empty() ? std::string("讀取失敗") : reason) +
                   "（資料夾 " + std::filesystem::path(FullPath(file.path)).parent_path().string() + "）";
    return file;
  }
  std::string line = lines->empty() ? std::string() : (*lines)[0];
  std::string text = NextToken(line, ",", host);
  if (text.empty()) {
    file.failure = "連線設定檔 connect.TXT 的第一行是空的（第一個逗號前要寫連線字串或遠端服務位址）";
    return file;
  }
  file.text = std::move(text);
  return file;
}

bool IsRemoteAddress(const std::string& connectionText) {
  if (connectionText.size() < 4) return false;
  return AsciiLower(connectionText.substr(0, 4)) == "http";
}

bool OpenConnection(DataAccess& data, const std::string& appFolder) {
  ProgramContext& context = data.Context();
  context.AppFolder = WithTrailingSlash(appFolder);
  std::vector<std::string> said;
  try {
    if (OpenAndTest(data, said)) return true;
  } catch (const DbError& error) {
    said.push_back(ErrorText(error));
  } catch (const std::exception& error) {
    said.push_back(error.what());
  }
  // A connection that failed its test is not used again.
  context.DirectConnection.reset();
  data.HostInterface().ShowMessage(BoxText(said), kStartUpCaption, MessageIcon::Information);
  return false;
}

}  // namespace tq
