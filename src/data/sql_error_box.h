#pragma once
// The boxes in which data-access failures reach the clerk.
#include <string>
#include <string_view>

namespace tq {

class DbError;
class Host;

// The caption of every data-access error box.
inline constexpr std::string_view kSqlErrorCaption = "SQL 問題";
// The box of a statement the remote tier refused (warning, application title).
inline constexpr std::string_view kRefusedStatementText = "執行失敗！";

// "執行錯誤，請將此狀況告知系統人員：" CR CR "Error Code:" number CR
// description CR CR statement.
std::string OtherErrorBoxText(long number, const std::string& description, const std::string& statement);

// "網路壅塞造成功能並未執行成功，請將此狀況告知系統人員：" CR CR
// description CR CR statement.
std::string TimeoutBoxText(const std::string& description, const std::string& statement);

// A raised failure, finally reported: the other-error box with caption
// "SQL 問題" and the error icon.
void ShowSqlErrorBox(Host& host, const DbError& error);

}  // namespace tq
