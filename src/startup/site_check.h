#pragma once
// A site's check before month-end, shared by the batch (--check) and the
// screen (檢查設定): it reads the files a run reads, reaches the database or
// the tier as start-up does, and looks at every right a run needs, one
// finding a line, each naming what it found and, where something does not
// hold, what to do. It writes nothing: the rights to write are tried by
// statements that touch no row, inside a unit of work that is rolled back,
// and the program's own tables are not made to find out whether they could
// be.
#include <optional>
#include <string>
#include <vector>

#include "data/named_read.h"
#include "data/site_files.h"

namespace tq {

class Host;

enum class FindingVerdict {
  Holds,  // 正常
  Note,   // 注意: holds as far as could be seen; the text says what was not tested
  Fails,  // 錯誤: a run would fail here
};

struct SiteFinding {
  FindingVerdict verdict = FindingVerdict::Holds;
  std::string text;
};

struct SiteCheckRequest {
  ProgramFolderChoice folders;  // as the run chooses its program folder
  std::string argumentText;     // the four values, read as start-up reads them
};

// The findings in the order a run meets them: connect.TXT and where it was
// found, the signing file and the tier (remote mode), the database and its
// version, the connection test, the user's right to the program, the rights
// on each table a run reads or writes, the program's own tables. The host
// shows nothing: every failure becomes a finding.
std::vector<SiteFinding> CheckSite(const SiteCheckRequest& request, Host& host);

// The read of a table's probe (no row, only the right to read it), by name
// for the tier, which takes the name only of a table a run uses; nullopt
// for any other.
std::optional<NamedRead> TableProbeRead(const std::string& table);

// No finding fails.
bool SiteHolds(const std::vector<SiteFinding>& findings);

// "[正常] text", "[注意] text", "[錯誤] text".
std::string FindingLine(const SiteFinding& finding);

// The last line: "檢查完成：各項正常", or how many findings fail.
std::string SiteCheckSummary(const std::vector<SiteFinding>& findings);

}  // namespace tq
