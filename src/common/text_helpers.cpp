/*
 * Cuts delimited texts into tokens and prepares values for SQL statements. NextToken shortens the
 * text it is given, so repeated calls walk through a list. QuoteSqlText trims first and then
 * doubles the quotes through PasteText.
 */
#include "common/text_helpers.h"

#include "common/host.h"

namespace tq {

std::string NextToken(std::string& text, std::string_view delimiter, Host& host) {
  if (delimiter.empty()) {
    host.ShowMessage("參考字串不可以空白！", kAppTitle, MessageIcon::Error);
    return std::string();
  }
  const size_t at = text.find(delimiter);
  // The swap hands over the rest and leaves `text` empty. "a" and "a," therefore end alike with
  // the delimiter ",": both give "a" and leave nothing.
  if (at == std::string::npos) {
    std::string token;
    token.swap(text);
    return token;
  }
  std::string token = text.substr(0, at);
  text.erase(0, at + delimiter.size());
  return token;
}

// Two blanks in a row have an empty token between them: "a  b" gives "a", "" and "b".
std::string NextToken(std::string& text) {
  const size_t at = text.find(' ');
  if (at == std::string::npos) {
    std::string token;
    token.swap(text);
    return token;
  }
  std::string token = text.substr(0, at);
  text.erase(0, at + 1);
  return token;
}

std::string TrimText(std::string_view value) {
  // Tabs and line ends are not trimmed, only the blank itself.
  const size_t first = value.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  const size_t last = value.find_last_not_of(' ');
  return std::string(value.substr(first, last - first + 1));
}

std::string PasteText(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

std::string QuoteSqlText(std::string_view value) { return "'" + PasteText(TrimText(value)) + "'"; }

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpper(c);
  return upper;
}

}  // namespace tq
