/*
 * Works out where connect.TXT and Enc.rpt lie. FindProgramFolder picks the folder, from which
 * ConnectionFilePath and SigningFilePath derive the files. The environment is read anew on each
 * call, so the variable must stay unchanged between picking the folder and asking for its signing
 * file.
 */
#include "data/site_files.h"

#include <cstdlib>
#include <filesystem>

namespace tq {
namespace {

constexpr const char* kConfigurationFolder = "/etc/tq47150/";

std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Folders compared as their paths read, so that "/etc/tq47150" and
// "/etc//tq47150/" name the same configuration folder.
bool SameFolder(const std::string& a, const std::string& b) {
  // The slash is added first because normalizing keeps "/a" and "/a/" apart. Links are not
  // resolved.
  return std::filesystem::path(WithTrailingSlash(a)).lexically_normal() ==
         std::filesystem::path(WithTrailingSlash(b)).lexically_normal();
}

}  // namespace

std::string ConfigurationFolder() {
  const char* place = std::getenv(kConfigurationFolderVariable);
  if (place == nullptr || *place == '\0') return kConfigurationFolder;
  return WithTrailingSlash(place);
}

ProgramFolder FindProgramFolder(const ProgramFolderChoice& choice) {
  // Taken without looking for connect.TXT in it, so a mistyped folder does not fall back to
  // another.
  if (!choice.given.empty()) return {WithTrailingSlash(choice.given), ProgramFolderPlace::Given};
  const std::string executable = WithTrailingSlash(choice.executable);
  std::error_code error;
  // With the error argument, a folder that cannot be examined counts as lacking the file instead
  // of throwing.
  if (std::filesystem::exists(ConnectionFilePath(executable), error)) return {executable, ProgramFolderPlace::Executable};
  return {ConfigurationFolder(), ProgramFolderPlace::Configuration};
}

std::string ChooseProgramFolder(const ProgramFolderChoice& choice) { return FindProgramFolder(choice).path; }

std::string ConnectionFilePath(const std::string& appFolder) { return WithTrailingSlash(appFolder) + "connect.TXT"; }

std::string SigningFilePath(const std::string& appFolder) {
  // "/opt/app" gives "/opt/Report/Enc.rpt", while "/etc/tq47150", when it is the configuration
  // folder, gives "/etc/tq47150/Report/Enc.rpt", even if given explicitly.
  const std::string inside = SameFolder(appFolder, ConfigurationFolder()) ? "Report/Enc.rpt" : "../Report/Enc.rpt";
  // Named as the path reads, whatever links the program's folder goes
  // through.
  return (std::filesystem::path(WithTrailingSlash(appFolder)) / inside).lexically_normal().string();
}

}  // namespace tq
