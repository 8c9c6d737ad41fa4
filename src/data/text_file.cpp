/*
 * Turns the leading lines of a Big5 file into UTF-8 and, separately, explains a path for error
 * messages. ReadBig5Lines reports failure without a reason; UnreadableFileReason finds one by
 * examining the path afresh, so it describes the file at the time of that call.
 */
#include "data/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/big5.h"
#include "common/system_error_text.h"

namespace tq {

std::optional<std::vector<std::string>> ReadBig5Lines(const std::string& path, size_t maxLines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes;
  try {
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // A folder opens like a file and fails at the first read.
    return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  std::vector<std::string> lines;
  size_t i = 0;
  // An empty file gives an empty list, not nullopt, and a line end at the end of the file adds no
  // further line.
  while (i < bytes.size() && lines.size() < maxLines) {
    // Cutting before the conversion is possible because no Big5 trail byte equals CR or LF.
    size_t end = bytes.find_first_of("\r\n", i);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(Big5ToUtf8(std::string_view(bytes).substr(i, end - i)));
    i = end;
    // CR and LF together count as one line end, yet blank lines survive: "a\r\n\r\nb" gives "a",
    // "" and "b".
    if (i < bytes.size() && bytes[i] == '\r') ++i;
    if (i < bytes.size() && bytes[i] == '\n') ++i;
  }
  return lines;
}

std::string FullPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  return error ? path : full.lexically_normal().string();
}

std::string UnreadableFileReason(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) {
    const fs::path folder = fs::path(path).parent_path();
    // A bare file name has no parent path and means the current folder, so no folder is reported
    // missing.
    if (!folder.empty() && !fs::is_directory(folder, error)) return "資料夾不存在";
    return "檔案不存在";
  }
  if (status.type() == fs::file_type::directory) return "這是資料夾，不是檔案";
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor >= 0) {
    char byte = 0;
    const ssize_t read = ::read(descriptor, &byte, 1);
    // close may overwrite errno, so the read's error is kept first.
    const int readError = errno;
    close(descriptor);
    // Zero bytes read means an empty file, which counts as readable.
    if (read >= 0) return std::string();
    return std::string("無法讀取（") + SystemErrorText(readError) + "）";
  }
  if (errno == EACCES || errno == EPERM) return "沒有讀取這個檔案的權限";
  return std::string("無法開啟（") + SystemErrorText(errno) + "）";
}

}  // namespace tq
