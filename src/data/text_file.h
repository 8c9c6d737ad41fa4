#pragma once
// The system's own small text files (connect.TXT, Enc.rpt) are kept in the
// Big5 code page; they are read here and turned into UTF-8.
#include <optional>
#include <string>
#include <vector>

namespace tq {

// The first `maxLines` lines of a Big5 file in UTF-8, each without its line
// end (LF, CR LF or CR). Nullopt when the file cannot be opened or read.
std::optional<std::vector<std::string>> ReadBig5Lines(const std::string& path, size_t maxLines);

// A file's path as an administrator looks for it, whatever folder the
// program was started from: absolute, without "." and "..".
std::string FullPath(const std::string& path);

// Why a file cannot be read, in the clerk's words: it or its folder is
// missing, it is a folder, this program may not read it. Empty when it can
// be read.
std::string UnreadableFileReason(const std::string& path);

}  // namespace tq
