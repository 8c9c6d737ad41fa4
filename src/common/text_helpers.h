#pragma once
// The helpers with which statements are built and results read.
#include <string>
#include <string_view>

namespace tq {

class Host;

// Takes the part before the first occurrence of `delimiter` off the front of
// `text` (letter case significant) and returns it; `text` keeps what follows
// the delimiter. Without an occurrence the whole text is returned and `text`
// becomes empty. An empty delimiter shows "參考字串不可以空白！" through the
// host and returns the empty text, leaving `text` unchanged.
std::string NextToken(std::string& text, std::string_view delimiter, Host& host);
// The same with one blank as the delimiter, which can never be empty.
std::string NextToken(std::string& text);

// Blanks removed at both ends, every "'" doubled, wrapped in "'": O'Neil
// gives 'O''Neil', the empty text ''.
std::string QuoteSqlText(std::string_view value);

// A value read from the database as text without blanks at either end.
std::string TrimText(std::string_view value);

// A value pasted between two quote fragments of a statement: every "'"
// doubled, nothing trimmed, so that no value can end the literal early.
std::string PasteText(std::string_view value);

// A key, a scheme, a driver or a file extension as compared without letter
// case: A to Z made a to z (or the reverse), every other byte left as it is (a Big5 or UTF-8
// text keeps its characters).
std::string AsciiLower(std::string_view text);
char AsciiLower(char c);
std::string AsciiUpper(std::string_view text);
char AsciiUpper(char c);

}  // namespace tq
