#pragma once
// The administrator's guide as the package installs it: a message that
// sends its reader to the DDL, the grants or the connection file names the
// file on the machine that explains it.
namespace tq {

inline constexpr const char* kProgramTablesGuide = "/usr/share/doc/tq47150/admin/program-tables.md";
inline constexpr const char* kTierGuide = "/usr/share/doc/tq47150/admin/tier.md";
inline constexpr const char* kConnectGuide = "/usr/share/doc/tq47150/admin/connect.md";

}  // namespace tq
