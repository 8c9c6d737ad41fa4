/*
 * Turns a statement into a form SQLite can parse by editing its text, without building a syntax
 * tree. AdaptStatementForSqlite chains three passes, each working on the text the one before
 * returned. The table rewrite and the call quoting make their own CodeMap, since offsets shift
 * between passes, and use it to find keywords, calls and commas that are really code. The NUL pass
 * works on whole tokens instead. A pass that does not find its form hands the text back unchanged.
 */
#include "data/sqlite_statement_text.h"

#include <vector>

#include "data/sql_tokens.h"
#include "common/text_helpers.h"

namespace tq {
namespace {

// Accepts the same bytes as the tokenizer's word test, so that word boundaries found here agree
// with the ends of Word tokens.
bool IsIdentifierByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         u >= 0x80;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }


// Compares a prefix only: "setup" matches "set" here, so callers must check the neighbouring bytes
// themselves. The word must be given in lower case.
bool SameWord(std::string_view text, size_t at, std::string_view lowerWord) {
  if (at + lowerWord.size() > text.size()) return false;
  for (size_t k = 0; k < lowerWord.size(); ++k) {
    if (AsciiLower(text[at + k]) != lowerWord[k]) return false;
  }
  return true;
}

// Which bytes of a statement are SQL code, as opposed to the inside of a
// string literal, a quoted name or a comment, and how deep in parentheses
// each code byte sits.
struct CodeMap {
  // Both vectors have one entry per byte of the text; bytes that are not code keep false and 0.
  std::vector<bool> code;
  std::vector<int> depth;
};

CodeMap MapCode(std::string_view text) {
  CodeMap map{std::vector<bool>(text.size(), false), std::vector<int>(text.size(), 0)};
  int depth = 0;
  for (const SqlToken& token : TokenizeSql(text, SqlDialect::SQLite)) {
    if (!token.IsCode()) continue;
    for (size_t i = token.begin; i < token.End(); ++i) {
      const char c = text[i];
      // Lowering before and raising after the store gives both parentheses of a pair the outer
      // depth: f(a) yields 0, 0, 1, 0.
      if (c == ')') --depth;
      map.code[i] = true;
      map.depth[i] = depth;
      if (c == '(') ++depth;
    }
  }
  return map;
}

// SQLite's char() takes a bounded number of arguments.
constexpr size_t kNulBytesPerCall = 100;

// The inside of a string literal that holds NUL bytes as an expression of
// the same text without them: 'ab', char(0), 'cd' joined by ||, in
// parentheses so that it stands wherever the literal stood.
std::string NulFreeTextExpression(std::string_view inside) {
  // The pieces are cut only at NUL bytes, so a doubled quote stays doubled and each piece can go
  // straight back between quotes. For ab, two NULs and cd the result is ('ab'||char(0,0)||'cd').
  std::string expression;
  auto append = [&expression](std::string_view part) {
    if (!expression.empty()) expression += "||";
    expression.append(part);
  };
  size_t k = 0;
  while (k < inside.size()) {
    if (inside[k] == '\0') {
      std::string call = "char(";
      // A longer run is spread over several calls: 250 NULs become calls of 100, 100 and 50
      // arguments.
      for (size_t n = 0; k < inside.size() && inside[k] == '\0' && n < kNulBytesPerCall; ++n, ++k) {
        call += n == 0 ? "0" : ",0";
      }
      append(call + ")");
      continue;
    }
    size_t end = inside.find('\0', k);
    if (end == std::string_view::npos) end = inside.size();
    append("'" + std::string(inside.substr(k, end - k)) + "'");
    k = end;
  }
  return "(" + expression + ")";
}

// Demanding depth 0 passes over a SET or WHERE inside a subquery, and the checks on both
// neighbours keep "set" from matching in "offset" or "setup". The map must have been made from
// this same text.
bool WordAt(std::string_view text, const CodeMap& map, size_t at, std::string_view lowerWord) {
  if (!map.code[at] || map.depth[at] != 0 || !SameWord(text, at, lowerWord)) return false;
  if (at > 0 && IsIdentifierByte(text[at - 1])) return false;
  const size_t end = at + lowerWord.size();
  return end >= text.size() || !IsIdentifierByte(text[end]);
}

// The first top-level occurrence of a keyword at or after `from`.
size_t FindWord(std::string_view text, const CodeMap& map, size_t from, std::string_view lowerWord) {
  for (size_t i = from; i < text.size(); ++i) {
    if (WordAt(text, map, i, lowerWord)) return i;
  }
  return std::string_view::npos;
}

// The parts of [from, to) between top-level commas, each trimmed.
std::vector<std::string> SplitTopLevel(std::string_view text, const CodeMap& map, size_t from, size_t to) {
  std::vector<std::string> parts;
  size_t start = from;
  for (size_t i = from; i <= to; ++i) {
    // The end counts as a last comma, so the final part is stored too. It is tested first because
    // `to` may equal the text's size, where the map has no entry.
    if (i == to || (map.code[i] && map.depth[i] == 0 && text[i] == ',')) {
      size_t a = start;
      size_t b = i;
      while (a < b && IsBlank(text[a])) ++a;
      while (b > a && IsBlank(text[b - 1])) --b;
      parts.emplace_back(text.substr(a, b - a));
      start = i + 1;
    }
  }
  return parts;
}

std::vector<std::string> SplitBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : text) {
    if (IsBlank(c)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

struct TableRef {
  std::string name;
  std::string alias;
};

// "T1 A", "T1 AS A" or "T1".
bool ReadTableRef(const std::string& item, TableRef& ref) {
  std::vector<std::string> words = SplitBlanks(item);
  if (words.size() == 3 && SameWord(words[1], 0, "as") && words[1].size() == 2) words.erase(words.begin() + 1);
  if (words.size() == 1) {
    // A table without an alias stands in as its own, so a column written T1.x is still recognised
    // by its prefix.
    ref = {words[0], words[0]};
    return true;
  }
  if (words.size() == 2) {
    ref = {words[0], words[1]};
    return true;
  }
  return false;
}

}  // namespace

// Depth is not looked at, so calls nested in other calls are quoted as well. The parenthesis is
// required because LEFT JOIN must keep its keyword. A name already in quotes is not code and stays
// as it is.
std::string QuoteLeftRightCalls(std::string_view statement) {
  const CodeMap map = MapCode(statement);
  std::string out;
  out.reserve(statement.size() + 8);
  size_t i = 0;
  while (i < statement.size()) {
    size_t length = 0;
    if (map.code[i] && (i == 0 || !IsIdentifierByte(statement[i - 1]))) {
      if (SameWord(statement, i, "left")) length = 4;
      else if (SameWord(statement, i, "right")) length = 5;
    }
    if (length > 0) {
      size_t after = i + length;
      while (after < statement.size() && IsBlank(statement[after])) ++after;
      if (after < statement.size() && statement[after] == '(' && map.code[after]) {
        out += '"';
        out.append(statement.substr(i, length));
        out += '"';
        // Only the name is consumed; blanks before the parenthesis are copied by the following
        // rounds.
        i += length;
        continue;
      }
    }
    out += statement[i];
    ++i;
  }
  return out;
}

// The first table listed becomes the target and the others move to FROM. UPDATE T1 A,T2 B SET
// A.x=B.y WHERE A.k=B.k becomes UPDATE T1 AS A SET x=B.y FROM T2 AS B WHERE A.k=B.k.
std::string RewriteMultiTableUpdate(std::string_view statement) {
  const CodeMap map = MapCode(statement);
  size_t start = 0;
  while (start < statement.size() && IsBlank(statement[start])) ++start;
  if (start >= statement.size() || !WordAt(statement, map, start, "update")) return std::string(statement);
  const size_t tablesFrom = start + 6;
  const size_t setAt = FindWord(statement, map, tablesFrom, "set");
  if (setAt == std::string_view::npos) return std::string(statement);

  const std::vector<std::string> items = SplitTopLevel(statement, map, tablesFrom, setAt);
  // An update of a single table needs no FROM and passes through.
  if (items.size() < 2) return std::string(statement);
  std::vector<TableRef> tables;
  for (const std::string& item : items) {
    TableRef ref;
    if (!ReadTableRef(item, ref)) return std::string(statement);
    tables.push_back(ref);
  }

  const size_t assignmentsFrom = setAt + 3;
  size_t whereAt = FindWord(statement, map, assignmentsFrom, "where");
  const size_t assignmentsTo = whereAt == std::string_view::npos ? statement.size() : whereAt;

  // SQLite names the updated columns without the table: A.x=... becomes x=...
  const std::string targetPrefix = tables[0].alias + ".";
  std::string assignments;
  for (const std::string& assignment : SplitTopLevel(statement, map, assignmentsFrom, assignmentsTo)) {
    if (!assignments.empty()) assignments += ',';
    std::string lowerAssignment;
    for (const char c : assignment.substr(0, targetPrefix.size())) lowerAssignment += AsciiLower(c);
    std::string lowerPrefix;
    for (const char c : targetPrefix) lowerPrefix += AsciiLower(c);
    // Only a prefix at the very start is dropped, in any letter case, so aliases on the right of
    // the equals sign survive. An assignment shorter than the prefix simply fails the comparison.
    assignments += lowerAssignment == lowerPrefix ? assignment.substr(targetPrefix.size()) : assignment;
  }

  std::string out(statement.substr(0, start));
  out += "UPDATE " + tables[0].name + " AS " + tables[0].alias + " SET " + assignments + " FROM ";
  for (size_t t = 1; t < tables.size(); ++t) {
    if (t > 1) out += ',';
    out += tables[t].name + " AS " + tables[t].alias;
  }
  // Everything from WHERE to the end is copied as it stands, which works because the aliases are
  // kept.
  if (whereAt != std::string_view::npos) {
    out += ' ';
    out.append(statement.substr(whereAt));
  }
  return out;
}

// The tokens cover every byte, so appending them in order rebuilds the statement around the
// replaced literals. A NUL outside a closed literal is copied unchanged.
std::string SpellOutNulBytes(std::string_view statement) {
  if (statement.find('\0') == std::string_view::npos) return std::string(statement);
  std::string out;
  out.reserve(statement.size() + 16);
  for (const SqlToken& token : TokenizeSql(statement, SqlDialect::SQLite)) {
    const bool textLiteral = token.kind == SqlTokenKind::Text && token.closed;
    if (textLiteral && token.text.find('\0') != std::string_view::npos) {
      out += NulFreeTextExpression(token.text.substr(1, token.text.size() - 2));
    } else {
      out.append(token.text);
    }
  }
  return out;
}

// The innermost call runs first. Until the last pass a literal with NUL bytes is still one
// literal, so the other two treat its inside as text, not code.
std::string AdaptStatementForSqlite(std::string_view statement) {
  return SpellOutNulBytes(QuoteLeftRightCalls(RewriteMultiTableUpdate(statement)));
}

}  // namespace tq
