#include "startup/create_right.h"
#include "common/text_helpers.h"

#include <optional>

namespace tq {
namespace {

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Where `word` stands outside backquoted names and parentheses, from `from`.
size_t FindOutsideNames(std::string_view line, std::string_view word, size_t from) {
  int depth = 0;
  bool quoted = false;
  for (size_t i = from; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '`') {
      quoted = !quoted;
    } else if (!quoted && c == '(') {
      ++depth;
    } else if (!quoted && c == ')') {
      --depth;
    } else if (!quoted && depth == 0 && line.substr(i, word.size()) == word) {
      return i;
    }
  }
  return std::string_view::npos;
}

// One name of the grant's target: `name` (a doubled ` inside), or *.
// Moves `at` past it; nullopt when the text holds no name there.
std::optional<std::string> TargetName(std::string_view text, size_t& at) {
  if (at < text.size() && text[at] == '*') {
    ++at;
    return std::string("*");
  }
  if (at >= text.size() || text[at] != '`') return std::nullopt;
  std::string name;
  for (++at; at < text.size(); ++at) {
    if (text[at] != '`') {
      name += text[at];
    } else if (at + 1 < text.size() && text[at + 1] == '`') {
      name += '`';
      ++at;
    } else {
      ++at;
      return name;
    }
  }
  return std::nullopt;
}

// A database-level grant's pattern as the server matches it: % any run of
// characters, _ any one, \ takes the next character as it is.
bool PatternTakes(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern.front() == '%') {
    for (size_t skip = 0; skip <= name.size(); ++skip) {
      if (PatternTakes(pattern.substr(1), name.substr(skip))) return true;
    }
    return false;
  }
  if (name.empty()) return false;
  if (pattern.front() == '\\' && pattern.size() > 1) {
    return pattern[1] == name.front() && PatternTakes(pattern.substr(2), name.substr(1));
  }
  if (pattern.front() == '_' || pattern.front() == name.front()) return PatternTakes(pattern.substr(1), name.substr(1));
  return false;
}

bool GrantsCreate(std::string_view privileges) {
  size_t start = 0;
  while (start <= privileges.size()) {
    size_t comma = FindOutsideNames(privileges, ",", start);
    if (comma == std::string_view::npos) comma = privileges.size();
    std::string_view privilege = privileges.substr(start, comma - start);
    // A column list belongs to its privilege: INSERT (`A`).
    privilege = Trimmed(privilege.substr(0, privilege.find('(')));
    const std::string name = AsciiUpper(privilege);
    if (name == "CREATE" || name == "ALL PRIVILEGES" || name == "ALL") return true;
    start = comma + 1;
  }
  return false;
}

bool LineAllowsCreate(std::string_view line, std::string_view database, std::string_view table) {
  constexpr std::string_view kGrant = "GRANT ";
  if (line.substr(0, kGrant.size()) != kGrant) return false;
  const size_t on = FindOutsideNames(line, " ON ", kGrant.size());
  // A role granted to the account names no target; its grants are listed
  // on lines of their own.
  if (on == std::string_view::npos) return false;
  if (!GrantsCreate(line.substr(kGrant.size(), on - kGrant.size()))) return false;
  size_t at = on + 4;
  const std::optional<std::string> db = TargetName(line, at);
  if (!db || at >= line.size() || line[at] != '.') return false;
  ++at;
  const std::optional<std::string> object = TargetName(line, at);
  if (!object) return false;
  if (*db == "*") return true;
  if (*object == "*") return PatternTakes(*db, database);
  return *db == database && *object == table;
}

}  // namespace

bool GrantsAllowCreate(const std::vector<std::string>& grantLines, std::string_view database, std::string_view table) {
  for (const std::string& line : grantLines) {
    if (LineAllowsCreate(line, database, table)) return true;
  }
  return false;
}

}  // namespace tq
