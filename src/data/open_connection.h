#pragma once
// The connection file connect.TXT and the choice between the two access
// modes: a connection string gives the direct mode, an http address the
// remote mode.
#include <optional>
#include <string>

namespace tq {

class DataAccess;
class Host;

// The first line of every failed connection's box.
inline constexpr const char* kConnectionFailedText = "連線失敗！";
inline constexpr const char* kStartUpCaption = "檢查";

// What connect.TXT gave: the connection text (its first line up to the
// first comma), or why there is none, in the clerk's words.
struct ConnectionFile {
  std::string path;
  std::optional<std::string> text;
  std::string failure;  // when text is nullopt: missing, unreadable, empty first line
};

ConnectionFile ReadConnectionText(const std::string& appFolder, Host& host);

// True when the first four characters are "http" in any letter case.
bool IsRemoteAddress(const std::string& connectionText);

// Sets AppFolder (ending in "/"), ConnectionText and AccessMode, opens the
// held connection (direct mode) or reads the signing file (remote mode),
// and tests the connection: ZTM00 directly, FNC01 through the remote tier,
// each must hold rows. Every failure shows one box (information icon,
// caption "檢查"): "連線失敗！", then below it what failed, so that a clerk
// or an administrator can mend it: the connection file, the connection
// string with its password masked or the remote address, the database's
// error number and text. Gives false then.
bool OpenConnection(DataAccess& data, const std::string& appFolder);

}  // namespace tq
