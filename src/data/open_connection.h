#pragma once
// The connection file connect.TXT and the choice between the two access
// modes: a connection string gives the direct mode, an http address the
// remote mode.
#include <optional>
#include <string>

namespace tq {

class DataAccess;
class Host;

// The box of every failed connection.
inline constexpr const char* kConnectionFailedText = "連線失敗！";
inline constexpr const char* kStartUpCaption = "檢查";

// The text of connect.TXT's first line up to its first comma; nullopt when
// the file is missing, cannot be read or is empty.
std::optional<std::string> ReadConnectionText(const std::string& appFolder, Host& host);

// True when the first four characters are "http" in any letter case.
bool IsRemoteAddress(const std::string& connectionText);

// Sets AppFolder (ending in "/"), ConnectionText and AccessMode, opens the
// held connection (direct mode) or reads the signing file (remote mode),
// and tests the connection: ZTM00 directly, FNC01 through the remote tier,
// each must hold rows. Every failure shows "連線失敗！" (information icon,
// caption "檢查") and gives false.
bool OpenConnection(DataAccess& data, const std::string& appFolder);

}  // namespace tq
