/*
 * Takes a start from its argument text to a checked program right. The text fills the
 * ProgramContext, the reads to come are announced, the connection opens and the permission tables
 * are counted, and the first step that fails decides the StartUpEnd. CheckProgramRight takes the
 * user id from the context that the DataAccess holds, so RunStartUp must be given that same
 * context, and ReadCommandLine must have run before.
 */
#include "startup/startup.h"


#include <exception>
#include <filesystem>

#include "common/host.h"
#include "common/number_text.h"
#include "common/text_helpers.h"
#include "data/db_error.h"
#include "data/open_connection.h"
#include "data/sql_error_box.h"

namespace tq {
namespace {

// Does nothing outside Direct mode, so the failure paths call it without asking the mode first.
void CloseDirectConnection(ProgramContext& context) {
  if (context.AccessMode == AccessMode::Direct) context.DirectConnection.reset();
}

}  // namespace

std::string JoinArguments(int argc, const char* const* argv, int first) {
  std::string text;
  for (int i = first; i < argc; ++i) {
    // The blank is added even before an empty argument, which keeps the later values in place:
    // "U01", "", "01" become "U01  01", and the third value is still 01.
    if (i > first) text += ' ';
    text += argv[i];
  }
  return text;
}

std::string ExecutableFolder() {
  std::error_code error;
  // /proc/self/exe is Linux's link to the running binary. With the error_code form a failed read
  // does not throw; the current folder is taken instead.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "./";
  std::string folder = exe.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

void ReadCommandLine(ProgramContext& context, const std::string& argumentText) {
  // Empty text leaves the context's values as they were, while text with too few values sets the
  // missing ones to empty.
  if (argumentText.empty()) return;
  // Each value ends at exactly one blank: two blanks give an empty value.
  std::string rest = argumentText;
  context.UserId = NextToken(rest);
  context.CommandArg2 = NextToken(rest);
  context.Branch = NextToken(rest);
  context.CommandArg4 = NextToken(rest);
}

// Counts the rows that link the user through a group to the program. QuoteSqlText adds its own
// quotes and trims outer blanks; PasteText only doubles quotes, so the quotes around the program
// id are written here.
std::string ProgramRightStatement(const std::string& userId, const std::string& programId) {
  std::string statement = "Select COUNT(*)";
  statement += " FROM PMC01 A";
  statement += " ,PMT03 B";
  statement += " ,PMT01 C";
  statement += " WHERE A.USER_ID=";
  statement += QuoteSqlText(userId);
  statement += " AND A.USER_ID=B.USER_ID";
  statement += " AND B.GROUP_ID=C.GROUP_ID AND PROG_ID='";
  statement += PasteText(programId);
  statement += "'";
  return statement;
}

NamedRead ProgramRightRead(const std::string& userId, const std::string& programId) {
  return {"program_right", {userId, programId}, ProgramRightStatement(userId, programId)};
}

StartUpEnd CheckProgramRight(DataAccess& data, const std::string& programId) {
  ProgramContext& context = data.Context();
  const NamedRead read = ProgramRightRead(context.UserId, programId);
  const std::string& statement = read.query;
  std::string count;
  try {
    count = data.QueryScalar(read);
  } catch (const DbError& error) {
    ShowSqlErrorBox(data.HostInterface(), error);
    CloseDirectConnection(context);
    return StartUpEnd::RightQueryFailed;
  } catch (const std::exception& error) {
    // Any other exception is wrapped as a DbError with code -1 and the statement, so that the same
    // box can show it.
    ShowSqlErrorBox(data.HostInterface(), DbError(-1, error.what(), statement));
    CloseDirectConnection(context);
    return StartUpEnd::RightQueryFailed;
  }
  // One link is enough, and several groups may each give one. An empty or non-numeric count reads
  // as 0 and so ends as NoRight.
  if (ReadWholeNumber(count) > 0) return StartUpEnd::Ready;
  data.HostInterface().ShowMessage("您沒有使用本程式的權限！", kStartUpCaption, MessageIcon::Error);
  CloseDirectConnection(context);
  return StartUpEnd::NoRight;
}

StartUpEnd RunStartUp(ProgramContext& context, DataAccess& data, const std::string& argumentText,
                      const std::string& appFolder, const ReadsAfterStartUp& readsAfter) {
  ReadCommandLine(context, argumentText);
  if (context.UserId.empty()) {
    data.HostInterface().ShowMessage(kNoUserIdMessage, kStartUpCaption, MessageIcon::Error);
    return StartUpEnd::NoUser;
  }
  std::vector<NamedRead> reads = {ProgramRightRead(context.UserId, kProgramId)};
  // Calling an empty std::function would throw, hence the test. The reads are built only now
  // because they depend on the values just read into the context.
  if (readsAfter) {
    for (NamedRead& read : readsAfter(context)) reads.push_back(std::move(read));
  }
  // Must come before OpenConnection: in the remote mode these reads travel in the same request as
  // the connection test.
  data.ReadAhead(std::move(reads));
  if (!OpenConnection(data, appFolder)) return StartUpEnd::ConnectionFailed;
  return CheckProgramRight(data, kProgramId);
}

int ExitStatusOf(StartUpEnd end) { return end == StartUpEnd::Ready ? 0 : 3; }

}  // namespace tq
