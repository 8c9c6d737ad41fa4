#include "data/text_file.h"

#include <fstream>
#include <iterator>

#include "common/big5.h"

namespace tq {

std::optional<std::vector<std::string>> ReadBig5Lines(const std::string& path, size_t maxLines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < bytes.size() && lines.size() < maxLines) {
    size_t end = bytes.find_first_of("\r\n", i);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(Big5ToUtf8(std::string_view(bytes).substr(i, end - i)));
    i = end;
    if (i < bytes.size() && bytes[i] == '\r') ++i;
    if (i < bytes.size() && bytes[i] == '\n') ++i;
  }
  return lines;
}

}  // namespace tq
