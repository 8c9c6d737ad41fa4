#pragma once
// Where a site's files are. The program folder holds connect.TXT; the
// signing file Enc.rpt lies in the Report folder beside it. An installed
// executable's folder (/usr/bin) is no place for a site's files, so a
// configuration folder (/etc/tq47150/) holding connect.TXT and
// Report/Enc.rpt stands in when the executable's folder holds no
// connect.TXT. A folder given on the command line always wins.
#include <string>

namespace tq {

// The environment variable that names another configuration folder.
inline constexpr const char* kConfigurationFolderVariable = "TQ47150_CONFIG_DIR";

// The configuration folder, ending in "/": TQ47150_CONFIG_DIR when it is
// set and not empty, otherwise /etc/tq47150/.
std::string ConfigurationFolder();

struct ProgramFolderChoice {
  std::string given;       // --app-folder; empty when none was given
  std::string executable;  // the running executable's folder
};

// Where the program folder was found, so that a site's check can say
// which connect.TXT it took and why.
enum class ProgramFolderPlace { Given, Executable, Configuration };

struct ProgramFolder {
  std::string path;  // ends in "/"
  ProgramFolderPlace place = ProgramFolderPlace::Given;
};

// The program folder: the given folder, else the executable's folder when
// it holds connect.TXT, else the configuration folder.
ProgramFolder FindProgramFolder(const ProgramFolderChoice& choice);
// Its path, ending in "/".
std::string ChooseProgramFolder(const ProgramFolderChoice& choice);

// The connection file of a program folder.
std::string ConnectionFilePath(const std::string& appFolder);

// The signing file of a program folder: Report/Enc.rpt inside the
// configuration folder, ../Report/Enc.rpt beside any other folder.
std::string SigningFilePath(const std::string& appFolder);

}  // namespace tq
