/*
 * Opens the connection that connect.TXT describes and proves it with one test read before
 * reporting success. OpenConnection stores the folder, OpenAndTest reads the text and takes the
 * remote or the direct path, and both paths fill the shared ProgramContext and end in
 * TestConnection. The access mode must be set before that test, which picks its table and its way
 * of reading by it. A step that fails leaves its lines and advice in an Opening and returns false,
 * and one message box is built from them at the end.
 */
#include "data/open_connection.h"

#include <exception>
#include <filesystem>
#include <vector>

#include "common/host.h"
#include "common/installed_guides.h"
#include "common/number_text.h"
#include "common/text_helpers.h"
#include "data/connection_string.h"
#include "data/data_access.h"
#include "data/db_error.h"
#include "data/remote_object.h"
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

// What to write in connect.TXT, for a clerk's administrator.
std::string ConnectionFileContent() {
  return std::string("第一行寫連線字串（Driver=SQLite3;Database=… 或 Driver=MariaDB;Server=…;Database=…;Uid=…）"
                     "或遠端服務位址（http://… 或 https://…），寫法見 ") +
         kConnectGuide;
}

// The opening so far: the lines a failed connection's box shows below its
// cause, and the cause and cure of the step that failed.
struct Opening {
  std::vector<std::string> detailLines;
  ConnectionAdvice advice;
};

// Stores the advice and returns false, so that a failing step can do both in its return statement.
// OpenConnection relies on this: advice without a cause means that an exception cut the opening
// short.
bool Failed(Opening& opening, ConnectionAdvice advice) {
  opening.advice = std::move(advice);
  return false;
}

// A test that failed, told in the box's lines: a tier of an earlier
// version as such (it is to be updated), a tier that refuses the signature
// or the key with the signing file the client read.
bool TestedConnection(DataAccess& data, Opening& opening, const std::string& signingFile = std::string()) {
  const ConnectionTest test = TestConnection(data);
  if (test.Passed()) return true;
  // Without an error the read itself went through, and only its count failed the test.
  if (!test.error) {
    opening.detailLines.push_back(std::string("測試連線的資料表 ") + test.table + " 沒有資料");
  } else if (test.error->Number() == kTierTooOldNumber) {
    opening.detailLines.push_back(test.error->Description());
  } else {
    opening.detailLines.push_back(std::string("以資料表 ") + test.table + " 測試連線失敗：" + ErrorText(*test.error));
  }
  return Failed(opening, AdviseOnConnectionTest(test, signingFile));
}

bool OpenRemote(DataAccess& data, Opening& opening) {
  ProgramContext& context = data.Context();
  opening.detailLines.push_back("遠端服務：" + MaskPassword(context.ConnectionText));
  const std::string file = FullPath(SigningFilePath(context.AppFolder));
  // The weights are loaded before the mode changes and the test is sent, so an unreadable signing
  // file is told as such and not as a signature the tier refused.
  if (!LoadSigningWeights(context)) {
    const std::string reason = UnreadableFileReason(file);
    opening.detailLines.push_back("無法讀取簽章檔：" + file + (reason.empty() ? std::string() : "（" + reason + "）"));
    ConnectionAdvice advice = AdviseOnUnreadableFile(file, reason, "與遠端服務相同的簽章檔（向系統管理者取得）");
    advice.cause = "無法讀取簽章檔：" + advice.cause;
    return Failed(opening, std::move(advice));
  }
  opening.detailLines.push_back("簽章檔：" + file);
  context.AccessMode = AccessMode::Remote;
  return TestedConnection(data, opening, file);
}

bool OpenDirect(DataAccess& data, Opening& opening) {
  ProgramContext& context = data.Context();
  opening.detailLines.push_back("連線字串：" + MaskPassword(context.ConnectionText));
  context.AccessMode = AccessMode::Direct;
  try {
    context.DirectConnection = OpenDirectConnection(context.ConnectionText, context.AppFolder);
  } catch (const DbError& error) {
    opening.detailLines.push_back("無法開啟資料庫：" + ErrorText(error));
    return Failed(opening, AdviseOnDirectOpening(error, context.ConnectionText, context.AppFolder));
  }
  return TestedConnection(data, opening);
}

bool OpenAndTest(DataAccess& data, Opening& opening) {
  ProgramContext& context = data.Context();
  const ConnectionFile file = ReadConnectionText(context.AppFolder, data.HostInterface());
  opening.detailLines.push_back("連線設定檔：" + FullPath(file.path));
  if (!file.text) {
    opening.detailLines.push_back(file.failure);
    ConnectionAdvice advice = AdviseOnUnreadableFile(file.path, UnreadableFileReason(file.path), ConnectionFileContent());
    advice.cause = "無法讀取連線設定檔：" + advice.cause;
    // An empty reason means that no obstacle was found with the file itself, as when its first
    // line is empty. The advice is then replaced by the failure's own text and by what to write in
    // the file.
    if (UnreadableFileReason(file.path).empty()) advice = {file.failure, "請在 connect.TXT " + ConnectionFileContent()};
    return Failed(opening, std::move(advice));
  }
  context.ConnectionText = *file.text;
  return IsRemoteAddress(context.ConnectionText) ? OpenRemote(data, opening) : OpenDirect(data, opening);
}

// "連線失敗！", the cause and the cure, then what the opening used and met.
std::string BoxText(const Opening& opening) {
  std::string text = kConnectionFailedText;
  // A doubled \r leaves an empty line, here above the cause and below above the detail lines.
  // Without detail lines the text ends at the cure.
  text += "\r\r原因：" + opening.advice.cause + "\r處理：" + opening.advice.cure;
  if (!opening.detailLines.empty()) text += "\r";
  for (const std::string& line : opening.detailLines) text += "\r" + line;
  return text;
}

}  // namespace

// The table here must stay the one TestConnection names for the remote mode, since the messages
// show that name and not the query's.
NamedRead ConnectionTestRead() { return {"connection_test", {}, "select Count(*) from FNC01"}; }

// Fills either text or failure, never both. The path is set in both cases, so that the caller can
// name the file whatever happened.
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
  // A file without lines is treated like one whose first line is empty: both end in the failure
  // about an empty first line.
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

// Failures of the read are returned in the result instead of thrown, so that the advice can be
// chosen from them afterwards.
ConnectionTest TestConnection(DataAccess& data) {
  const bool remote = data.Context().AccessMode == AccessMode::Remote;
  ConnectionTest test;
  test.table = remote ? "FNC01" : "ZTM00";
  if (remote) test.branch = data.Context().Branch;
  try {
    test.count = ReadNumberText(remote ? data.QueryScalar(ConnectionTestRead()) : data.LookupValues("Count(*)", test.table));
  } catch (const RemoteTierBusy& error) {
    // The error is kept as a plain DbError, so the flag is what still tells a busy tier from an
    // unreachable one. These two handlers must stay ahead of the general one for the flags to be
    // set.
    test.error = error;
    test.tierBusy = true;
  } catch (const RemoteTierUnreachable& error) {
    test.error = error;
    test.tierUnreachable = true;
  } catch (const DbError& error) {
    test.error = error;
  } catch (const std::exception& error) {
    test.error = DbError(-1, error.what(), std::string());
  }
  return test;
}

// The first case that matches wins, so the order matters: the tier flags come before the numbers,
// the numbers before the kind, and the last return takes whatever is left.
ConnectionAdvice AdviseOnConnectionTest(const ConnectionTest& test, const std::string& signingFile) {
  const std::string table = test.table;
  if (!test.error) {
    return {"連上的資料庫中，測試連線的資料表 " + table + " 沒有資料",
            "請確認 connect.TXT 所指的是學校的學費資料庫；是的話請系統管理者在 " + table + " 放至少一筆資料"};
  }
  const DbError& error = *test.error;
  if (test.tierBusy) {
    return {"遠端服務有回應，但目前忙碌或暫時無法處理要求（未執行）",
            "請稍後再試；一直如此時，請系統管理者查看遠端服務的紀錄（journalctl -u tq-remote-tier）與它的資料庫"};
  }
  if (test.tierUnreachable) {
    const bool told = error.Description().find("；請") != std::string::npos;
    return {"連不到遠端服務",
            told ? error.Description().substr(error.Description().find("；請") + std::string("；").size())
                 : "請確認遠端服務已啟動（systemctl status tq-remote-tier）、connect.TXT 的位址與連接埠正確，且這部電腦連得到它"};
  }
  if (error.Number() == kTierTooOldNumber) {
    return {"遠端服務的版本比本程式舊", "請系統管理者在遠端服務的機器安裝與本程式相同版本的套件"};
  }
  // The direct path passes no signing file, which keeps a database's own number from being read
  // here as a signature the tier refused.
  if (!signingFile.empty() && (error.Number() == wire::kSignatureMismatch || error.Number() == wire::kKeyMismatch)) {
    return {"簽章檔 " + signingFile + " 與遠端服務的簽章檔不同（遠端服務不接受本機的簽章）",
            // A tier with a file per branch takes this branch's alone (or
            // the head office's), so the file to ask for is the branch's.
            "兩者的第 1 行（權重）與第 2 行（金鑰）須相同：請向系統管理者取得遠端服務" +
                (test.branch.empty() ? std::string("的簽章檔") : "為分校 " + test.branch + " 所設的簽章檔")};
  }
  // The tier's own "no such request": most often an address whose path the
  // tier does not serve (a proxy's), which no grant mends.
  if (error.Number() == wire::kMalformedRequest) {
    return {"遠端服務不認得本程式的要求（connect.TXT 中位址的路徑不對，或遠端服務與本程式的版本不同）",
            "請檢查 connect.TXT 中遠端服務的位址與路徑（或代理伺服器轉送的路徑）；位址無誤時，請系統管理者在遠端服務的機器安裝與本程式相同版本的套件"};
  }
  // Asks the kind and not the number, so one case serves every driver that stamps Refused.
  if (error.Kind() == DbFailureKind::Refused) {
    return {"帳號不能讀取測試連線的資料表 " + table,
            "請系統管理者依 " + GuidePath(kClerkGrantsFile) + " 授權，讓帳號可讀取 " + table};
  }
  return {"連上的資料庫讀不到測試連線的資料表 " + table,
          "請確認 connect.TXT 所指的是學校的學費資料庫，且其中有資料表 " + table};
}

bool OpenConnection(DataAccess& data, const std::string& appFolder) {
  ProgramContext& context = data.Context();
  context.AppFolder = WithTrailingSlash(appFolder);
  Opening opening;
  try {
    if (OpenAndTest(data, opening)) return true;
  } catch (const DbError& error) {
    opening.detailLines.push_back(ErrorText(error));
  } catch (const std::exception& error) {
    opening.detailLines.push_back(error.what());
  }
  // Only an exception gets here without a cause, because the steps that return false have stored
  // theirs. The general cure therefore never replaces a more exact one.
  if (opening.advice.cause.empty()) {
    opening.advice = {"開啟連線時發生錯誤", "請在選單的 資料 → 檢查設定（或 tq47150-batch --check）逐項檢查，並把這個畫面告知系統管理者"};
  }
  // A connection that failed its test is not used again.
  context.DirectConnection.reset();
  // Only the connection is taken back: the context keeps the text and the access mode of the
  // failed attempt, so a caller must go by the return value.
  data.HostInterface().ShowMessage(BoxText(opening), kStartUpCaption, MessageIcon::Error);
  return false;
}

}  // namespace tq
