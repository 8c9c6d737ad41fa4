/*
 * Joins an error's number, description and statement into message box text, with bare carriage
 * returns as line breaks; the one function that shows a box uses the error-number layout, while
 * the time-out text is only returned.
 */
#include "data/sql_error_box.h"

#include "common/host.h"
#include "data/db_error.h"

namespace tq {

std::string OtherErrorBoxText(long number, const std::string& description, const std::string& statement) {
  return "執行錯誤，請將此狀況告知系統人員：\r\rError Code:" + std::to_string(number) + "\r" + description + "\r\r" +
         statement;
}

std::string TimeoutBoxText(const std::string& description, const std::string& statement) {
  return "網路壅塞造成功能並未執行成功，請將此狀況告知系統人員：\r\r" + description + "\r\r" + statement;
}

void ShowSqlErrorBox(Host& host, const DbError& error) {
  host.ShowMessage(OtherErrorBoxText(error.Number(), error.Description(), error.Statement()), kSqlErrorCaption,
                   MessageIcon::Error);
}

}  // namespace tq
