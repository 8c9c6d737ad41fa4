#include "data/open_connection.h"

#include <exception>

#include "common/host.h"
#include "common/number_text.h"
#include "common/text_helpers.h"
#include "data/data_access.h"
#include "data/statement_signing.h"
#include "data/text_file.h"

namespace tq {
namespace {

std::string WithTrailingSlash(const std::string& folder) {
  if (!folder.empty() && folder.back() == '/') return folder;
  return folder + "/";
}

// The connection test: the test table's row count, through the held
// connection or the remote tier.
bool TestTableHasRows(DataAccess& data, const char* table) {
  return ReadNumberText(data.LookupValues("Count(*)", table)) != "0";
}

bool OpenAndTest(DataAccess& data) {
  ProgramContext& context = data.Context();
  const std::optional<std::string> connectionText = ReadConnectionText(context.AppFolder, data.HostInterface());
  if (!connectionText) return false;
  context.ConnectionText = *connectionText;
  if (IsRemoteAddress(context.ConnectionText)) {
    if (!LoadSigningWeights(context)) return false;
    context.AccessMode = AccessMode::Remote;
    return TestTableHasRows(data, "FNC01");
  }
  context.AccessMode = AccessMode::Direct;
  context.DirectConnection = OpenDirectConnection(context.ConnectionText, context.AppFolder);
  return TestTableHasRows(data, "ZTM00");
}

}  // namespace

std::optional<std::string> ReadConnectionText(const std::string& appFolder, Host& host) {
  const std::optional<std::vector<std::string>> lines = ReadBig5Lines(WithTrailingSlash(appFolder) + "connect.TXT", 1);
  if (!lines || lines->empty()) return std::nullopt;
  std::string line = (*lines)[0];
  return NextToken(line, ",", host);
}

bool IsRemoteAddress(const std::string& connectionText) {
  if (connectionText.size() < 4) return false;
  std::string scheme = connectionText.substr(0, 4);
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme == "http";
}

bool OpenConnection(DataAccess& data, const std::string& appFolder) {
  ProgramContext& context = data.Context();
  context.AppFolder = WithTrailingSlash(appFolder);
  bool opened = false;
  try {
    opened = OpenAndTest(data);
  } catch (const std::exception&) {
    // Every failure of the connection gives the clerk the same box.
    opened = false;
  }
  if (!opened) {
    // A connection that failed its test is not used again.
    context.DirectConnection.reset();
    data.HostInterface().ShowMessage(kConnectionFailedText, kStartUpCaption, MessageIcon::Information);
  }
  return opened;
}

}  // namespace tq
