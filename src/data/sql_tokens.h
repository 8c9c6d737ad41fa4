#pragma once
// A statement text cut into its tokens as one database reads it: which
// bytes are code and which lie inside a text literal, a quoted name or a
// comment. The two databases read a few forms differently:
//  - SQLite: "name" and [name] are quoted names, and any -- starts a comment.
//  - MariaDB: "text" is a literal, # starts a comment, -- does only when a
//    blank or a control character follows, and /*! ... */, /*M! ... */ (and
//    the optimizer hints /*+ ... */ of newer servers) are comments whose
//    inside the server reads as code. A backslash is a plain character, as
//    the driver's sessions have it (NO_BACKSLASH_ESCAPES).
// Both: 'text' with a doubled quote inside, `name` with a doubled backtick,
// /* ... */ comments. Nothing else is told apart: the SQLite driver adapts
// only code, and the tier checks only code.
#include <cstddef>
#include <string_view>
#include <vector>

#include "data/connection.h"

namespace tq {

enum class SqlTokenKind {
  Word,    // a keyword, a name or a number: letters, digits, _, $ and the bytes of UTF-8 characters
  Blank,   // spaces, tabs and line ends
  Symbol,  // any other byte of code, one at a time: ( ) , ; = @ . ...
  Text,    // a text literal, its quotes included
  QuotedName,
  Comment,
  // A comment whose inside MariaDB carries out as code.
  ExecutableComment,
};

struct SqlToken {
  SqlTokenKind kind = SqlTokenKind::Symbol;
  size_t begin = 0;       // where it starts in the statement
  std::string_view text;  // its bytes, quotes and comment marks included
  // False for a literal, quoted name or comment that runs to the end of the
  // statement without its closing mark.
  bool closed = true;

  size_t End() const { return begin + text.size(); }
  bool IsCode() const {
    return kind == SqlTokenKind::Word || kind == SqlTokenKind::Blank || kind == SqlTokenKind::Symbol;
  }
  // A word, or the name inside a quoted name, that is `upperWord` in any
  // letter case.
  bool Names(std::string_view upperWord) const;
  bool IsSymbol(char c) const { return kind == SqlTokenKind::Symbol && text.front() == c; }
};

// Every byte of the statement belongs to exactly one token, in order.
std::vector<SqlToken> TokenizeSql(std::string_view statement, SqlDialect dialect);

}  // namespace tq
