#pragma once
// Why the database or the tier could not be reached, in the clerk's words,
// and what to do about it: start-up's "連線失敗！" box and the site check say
// the same, so a clerk who reads one and an administrator who runs the
// other are sent to the same cure.
#include <string>

namespace tq {

class DbError;

struct ConnectionAdvice {
  std::string cause;  // what went wrong, without the database's own text
  std::string cure;   // what to do, and who does it
};

// A direct connection its driver would not open: a SQLite file the
// program's user may not read or write (owner, mode and user named), a
// MariaDB server that is down (2002) or cannot be reached (2003, 2005), an
// account refused its database (1044) or its password (1045), a database
// that is not there (1049), or a connection string to mend.
ConnectionAdvice AdviseOnDirectOpening(const DbError& error, const std::string& connectionText,
                                       const std::string& appFolder);

// A file (connect.TXT, the signing file) that could not be read: its
// rights when it is there, else where to put it. `reason` is why it could
// not be read (UnreadableFileReason).
ConnectionAdvice AdviseOnUnreadableFile(const std::string& path, const std::string& reason,
                                        const std::string& whatToPut);

// An installed guide's path (common/installed_guides.h), for a message.
// Copied whole at run time, never in pieces the compiler lays out, so that
// the program keeps the path whole where strings(1), and the package's
// check, find it.
std::string GuidePath(const char* installed);

// The rights of a file or folder as this program's user meets them:
// "檔案 P 的擁有者是 root（群組 root），權限 rw-------（600）；本程式以使用者
// nobody 執行，不能讀取、不能寫入". "" when it is not there.
std::string FileRightsText(const std::string& path);

}  // namespace tq
