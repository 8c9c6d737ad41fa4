#pragma once
// A fresh temporary folder for one test, removed with everything in it.
#include <filesystem>
#include <string>

namespace tq::test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // The folder as the program's folder: with a trailing "/".
  std::string AppFolder() const { return path_.string() + "/"; }
  // Writes a file below the folder (bytes as given) and returns its path.
  std::filesystem::path Write(const std::string& relative, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace tq::test
