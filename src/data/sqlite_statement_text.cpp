#include "data/sqlite_statement_text.h"

#include <vector>

#include "data/sql_tokens.h"
#include "common/text_helpers.h"

namespace tq {
namespace {

// The statement's tokens as SQLite reads them, each code token with how
// deep in parentheses it sits; only code at depth 0 shapes a statement.
struct Tokens {
  std::vector<SqlToken> all;
  std::vector<int> depth;

  explicit Tokens(std::string_view statement) : all(TokenizeSql(statement, SqlDialect::SQLite)) {
    int level = 0;
    depth.reserve(all.size());
    for (const SqlToken& token : all) {
      if (token.IsSymbol(')')) --level;
      depth.push_back(level);
      if (token.IsSymbol('(')) ++level;
    }
  }
  size_t size() const { return all.size(); }
  bool TopLevel(size_t t) const { return all[t].IsCode() && depth[t] == 0; }
  bool KeywordAt(size_t t, std::string_view upperWord) const {
    return TopLevel(t) && all[t].kind == SqlTokenKind::Word && all[t].Names(upperWord);
  }
  // The first top-level keyword at or after token `from`; size() when none.
  size_t FindKeyword(size_t from, std::string_view upperWord) const {
    for (size_t t = from; t < size(); ++t) {
      if (KeywordAt(t, upperWord)) return t;
    }
    return size();
  }
  // The next token after `t` that is not a blank; size() when none.
  size_t NextNonBlank(size_t t) const {
    do ++t;
    while (t < size() && all[t].kind == SqlTokenKind::Blank);
    return t;
  }
  // The text of tokens [from, to) without the blanks at either end.
  std::string Trimmed(size_t from, size_t to) const {
    while (from < to && all[from].kind == SqlTokenKind::Blank) ++from;
    while (to > from && all[to - 1].kind == SqlTokenKind::Blank) --to;
    std::string text;
    for (size_t t = from; t < to; ++t) text.append(all[t].text);
    return text;
  }
  // The parts of tokens [from, to) between top-level commas, each trimmed.
  std::vector<std::string> SplitTopLevel(size_t from, size_t to) const {
    std::vector<std::string> parts;
    size_t start = from;
    for (size_t t = from; t <= to; ++t) {
      if (t == to || (TopLevel(t) && all[t].IsSymbol(','))) {
        parts.push_back(Trimmed(start, t));
        start = t + 1;
      }
    }
    return parts;
  }
  // The words of tokens [from, to): the runs of tokens between blanks.
  std::vector<std::string> Words(size_t from, size_t to) const {
    std::vector<std::string> words;
    std::string word;
    for (size_t t = from; t < to; ++t) {
      if (all[t].kind == SqlTokenKind::Blank) {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word.append(all[t].text);
      }
    }
    if (!word.empty()) words.push_back(word);
    return words;
  }
};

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

struct TableRef {
  std::string name;
  std::string alias;
};

// "T1 A", "T1 AS A" or "T1", as its words.
bool ReadTableRef(std::vector<std::string> words, TableRef& ref) {
  if (words.size() == 3 && AsciiUpper(words[1]) == "AS") words.erase(words.begin() + 1);
  if (words.size() == 1) {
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

std::string QuoteLeftRightCalls(std::string_view statement) {
  const Tokens tokens(statement);
  std::string out;
  out.reserve(statement.size() + 8);
  for (size_t t = 0; t < tokens.size(); ++t) {
    const SqlToken& token = tokens.all[t];
    const bool call = token.kind == SqlTokenKind::Word && (token.Names("LEFT") || token.Names("RIGHT"));
    const size_t next = tokens.NextNonBlank(t);
    if (call && next < tokens.size() && tokens.all[next].IsSymbol('(')) {
      out += '"';
      out.append(token.text);
      out += '"';
    } else {
      out.append(token.text);
    }
  }
  return out;
}

std::string RewriteMultiTableUpdate(std::string_view statement) {
  const Tokens tokens(statement);
  const size_t update = tokens.size() > 0 && tokens.all[0].kind == SqlTokenKind::Blank ? 1 : 0;
  if (update >= tokens.size() || !tokens.KeywordAt(update, "UPDATE")) return std::string(statement);
  const size_t set = tokens.FindKeyword(update + 1, "SET");
  if (set == tokens.size()) return std::string(statement);

  // The tables between UPDATE and SET, each with its alias.
  std::vector<TableRef> tables;
  size_t itemFrom = update + 1;
  for (size_t t = update + 1; t <= set; ++t) {
    if (t < set && !(tokens.TopLevel(t) && tokens.all[t].IsSymbol(','))) continue;
    TableRef ref;
    if (!ReadTableRef(tokens.Words(itemFrom, t), ref)) return std::string(statement);
    tables.push_back(ref);
    itemFrom = t + 1;
  }
  if (tables.size() < 2) return std::string(statement);

  const size_t where = tokens.FindKeyword(set + 1, "WHERE");

  // SQLite names the updated columns without the table: A.x=... becomes x=...
  const std::string targetPrefix = AsciiUpper(tables[0].alias + ".");
  std::string assignments;
  for (const std::string& assignment : tokens.SplitTopLevel(set + 1, where)) {
    if (!assignments.empty()) assignments += ',';
    const bool prefixed = AsciiUpper(assignment.substr(0, targetPrefix.size())) == targetPrefix;
    assignments += prefixed ? assignment.substr(targetPrefix.size()) : assignment;
  }

  std::string out(update == 1 ? tokens.all[0].text : std::string_view());
  out += "UPDATE " + tables[0].name + " AS " + tables[0].alias + " SET " + assignments + " FROM ";
  for (size_t t = 1; t < tables.size(); ++t) {
    if (t > 1) out += ',';
    out += tables[t].name + " AS " + tables[t].alias;
  }
  if (where != tokens.size()) {
    out += ' ';
    out.append(statement.substr(tokens.all[where].begin));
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
