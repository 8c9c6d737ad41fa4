#pragma once
// The boxes in which data-access failures reach the clerk.
#include <string>

namespace tq {

class DbError;
class Host;

// "執行錯誤，請將此狀況告知系統人員：" CR CR "Error Code:" number CR
// description CR CR statement.
std::string OtherErrorBoxText(long number, const std::string& description, const std::string& statement);

// A raised failure, finally reported: the other-error box with caption
// "SQL 問題" and the error icon.
void ShowSqlErrorBox(Host& host, const DbError& error);

}  // namespace tq
