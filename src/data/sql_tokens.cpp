/*
 * Cuts a statement into adjoining tokens in one pass from left to right. TokenizeSql sets up a
 * Tokenizer for the dialect, whose loop asks At for the token at the current offset and continues
 * at that token's end. At chooses the kind from the first bytes and leaves finding the end to a
 * scanning helper. The tokens are views into the caller's text, not copies, so that text must
 * outlive them.
 */
#include "data/sql_tokens.h"
#include "common/text_helpers.h"

namespace tq {
namespace {

// Bytes from 0x80 up count as word bytes, which keeps a UTF-8 character in one piece. The cast
// matters because a signed char would hold them as negative numbers.
bool IsWordByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         u >= 0x80;
}

bool IsBlankByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool IsControlByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

bool StartsWith(std::string_view text, size_t at, std::string_view start) { return text.substr(at, start.size()) == start; }

class Tokenizer {
 public:
  Tokenizer(std::string_view text, SqlDialect dialect) : text_(text), mariaDb_(dialect == SqlDialect::MariaDB) {}

  std::vector<SqlToken> Tokens() {
    std::vector<SqlToken> tokens;
    size_t at = 0;
    // Each helper takes in at least the byte it starts on, so the offset grows every round and the
    // loop ends.
    while (at < text_.size()) {
      const SqlToken token = At(at);
      tokens.push_back(token);
      at = token.End();
    }
    return tokens;
  }

 private:
  SqlToken At(size_t at) const {
    const char c = text_[at];
    if (c == '\'') return Quoted(at, SqlTokenKind::Text, '\'');
    if (c == '"') return Quoted(at, mariaDb_ ? SqlTokenKind::Text : SqlTokenKind::QuotedName, '"');
    if (c == '`') return Quoted(at, SqlTokenKind::QuotedName, '`');
    if (c == '[' && !mariaDb_) return UpTo(at, SqlTokenKind::QuotedName, "]");
    // Where MariaDB sees no comment, the first dash falls through to a one-byte Symbol and the
    // second is looked at afresh.
    if (StartsWith(text_, at, "--") && (!mariaDb_ || DashCommentAt(at))) return ToLineEnd(at);
    if (c == '#' && mariaDb_) return ToLineEnd(at);
    if (StartsWith(text_, at, "/*")) {
      const bool executable = mariaDb_ && (StartsWith(text_, at, "/*!") || StartsWith(text_, at, "/*M!") ||
                                           StartsWith(text_, at, "/*+"));
      return UpTo(at, executable ? SqlTokenKind::ExecutableComment : SqlTokenKind::Comment, "*/");
    }
    if (IsWordByte(c)) return Run(at, SqlTokenKind::Word, IsWordByte);
    if (IsBlankByte(c)) return Run(at, SqlTokenKind::Blank, IsBlankByte);
    return Token(SqlTokenKind::Symbol, at, at + 1, true);
  }

  // MariaDB's -- begins a comment only before a blank, a control character
  // or the end: 1--1 is 1 - -1.
  bool DashCommentAt(size_t at) const {
    const size_t after = at + 2;
    return after >= text_.size() || IsBlankByte(text_[after]) || IsControlByte(text_[after]);
  }

  SqlToken Token(SqlTokenKind kind, size_t begin, size_t end, bool closed) const {
    return SqlToken{kind, begin, text_.substr(begin, end - begin), closed};
  }

  // Closed by the same quote; a doubled quote stays inside.
  SqlToken Quoted(size_t at, SqlTokenKind kind, char quote) const {
    for (size_t j = at + 1; j < text_.size(); ++j) {
      if (text_[j] != quote) continue;
      // In 'a''b' the quotes stand at 0, 2, 3 and 5: the one at 2 is followed by another, so both
      // are skipped, and the one at 5 closes the token.
      if (j + 1 < text_.size() && text_[j + 1] == quote) {
        ++j;
        continue;
      }
      return Token(kind, at, j + 1, true);
    }
    return Token(kind, at, text_.size(), false);
  }

  // Up to and with the closing mark, searched for after the opening one.
  SqlToken UpTo(size_t at, SqlTokenKind kind, std::string_view close) const {
    const size_t opening = kind == SqlTokenKind::QuotedName ? 1 : 2;
    const size_t end = text_.find(close, at + opening);
    if (end == std::string_view::npos) return Token(kind, at, text_.size(), false);
    return Token(kind, at, end + close.size(), true);
  }

  // A line comment ends before its line end.
  SqlToken ToLineEnd(size_t at) const {
    // The line feed is left for the next Blank token, but a carriage return before it stays in the
    // comment.
    const size_t end = text_.find('\n', at);
    return Token(SqlTokenKind::Comment, at, end == std::string_view::npos ? text_.size() : end, true);
  }

  SqlToken Run(size_t at, SqlTokenKind kind, bool (*belongs)(char)) const {
    size_t end = at;
    while (end < text_.size() && belongs(text_[end])) ++end;
    return Token(kind, at, end, true);
  }

  std::string_view text_;
  bool mariaDb_;
};

}  // namespace

// Only the token's side is folded to upper case, so a lower-case letter in the argument can never
// match. A closed `Set` loses its two quotes and matches SET; a doubled quote inside a name is
// compared as two bytes.
bool SqlToken::Names(std::string_view upperWord) const {
  std::string_view name = text;
  if (kind == SqlTokenKind::QuotedName) {
    if (!closed || name.size() < 2) return false;
    name = name.substr(1, name.size() - 2);
  } else if (kind != SqlTokenKind::Word) {
    return false;
  }
  if (name.size() != upperWord.size()) return false;
  for (size_t k = 0; k < name.size(); ++k) {
    if (AsciiUpper(name[k]) != upperWord[k]) return false;
  }
  return true;
}

std::vector<SqlToken> TokenizeSql(std::string_view statement, SqlDialect dialect) {
  return Tokenizer(statement, dialect).Tokens();
}

}  // namespace tq
