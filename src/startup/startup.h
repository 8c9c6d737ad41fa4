#pragma once
// The start-up sequence that the screen, the batch and the tests share: the
// command line, the connection and the program right. Only main ends the
// process; this tells it how start-up ended.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_access.h"
#include "data/named_read.h"
#include "data/program_context.h"

namespace tq {

class Host;

// This program's id in the permission tables.
inline constexpr const char* kProgramId = "TQ47150";

enum class StartUpEnd {
  Ready,             // the window (or the batch) may go on
  NoUser,            // empty user id: kNoUserIdMessage has been shown
  ConnectionFailed,  // "連線失敗！" has been shown
  NoRight,           // "您沒有使用本程式的權限！" has been shown, connection closed
  RightQueryFailed,  // the permission query raised; the SQL error box has been shown
};

// The box of a start without a user id, most often a start without the
// calling program's four values (a menu, a script): it says what is missing
// rather than ending without a word.
inline constexpr std::string_view kNoUserIdMessage =
    "沒有使用者代號，程式無法啟動：命令列的四個值依序為 使用者代號 第二值 分校 第四值（例如 DEMO X 01 Y），"
    "第一個值不可空白";

// The argument text: the arguments from `first` on, joined by single blanks,
// so that an empty argument gives an empty value as two blanks do.
std::string JoinArguments(int argc, const char* const* argv, int first);

// The folder of the running executable, ending in "/".
std::string ExecutableFolder();

// Sets UserId, CommandArg2, Branch and CommandArg4 from the argument text.
void ReadCommandLine(ProgramContext& context, const std::string& argumentText);

// The permission query: the links from the operator through the
// operator's groups to the program.
std::string ProgramRightStatement(const std::string& userId, const std::string& programId);
// The same by name, as the remote mode asks the tier for it; the tier asks
// it too before it runs a user's class.
NamedRead ProgramRightRead(const std::string& userId, const std::string& programId);

// Ready when the operator's groups hold the program. Otherwise the clerk
// has been told (NoRight: "您沒有使用本程式的權限！"; RightQueryFailed: the
// SQL error box) and the direct connection is closed.
StartUpEnd CheckProgramRight(DataAccess& data, const std::string& programId);

// The reads a program makes right after start-up (the screen's class grid,
// the batch's checks), for the context start-up has read.
using ReadsAfterStartUp = std::function<std::vector<NamedRead>(const ProgramContext&)>;

// Runs start-up in order: command line, user id (an empty one shows
// kNoUserIdMessage and reads no file), connection (connect.TXT in
// appFolder), program right "TQ47150". In the remote mode the connection
// test, the program right and the reads said to follow go to the tier in
// one request.
StartUpEnd RunStartUp(ProgramContext& context, DataAccess& data, const std::string& argumentText,
                      const std::string& appFolder, const ReadsAfterStartUp& readsAfter = {});

// The exit status main uses for each end: 0 for Ready, 3 for every other.
int ExitStatusOf(StartUpEnd end);

}  // namespace tq
