// A system error inside a Chinese message reads in Chinese where the C
// library has the text: glibc's own translations (libc-l10n) through a
// zh_TW.UTF-8 locale, made here for the test in a folder of its own, as
// the machine need not have one.
#include "common/system_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "support/temp_folder.h"

namespace tq {
namespace {

TEST(SystemErrorTextTest, IsChineseWhereTheMachineHasTheLocaleAndLeavesTheProgramsLocale) {
  test::TempFolder locales;
  const std::filesystem::path locale = locales.Path() / "zh_TW.UTF-8";
  const std::string make = "localedef -i zh_TW -f UTF-8 '" + locale.string() + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0 && !std::filesystem::exists(locale / "LC_MESSAGES")) {
    GTEST_SKIP() << "localedef cannot make zh_TW.UTF-8 (Debian's package locales)";
  }
  // Read once, at the first text: the locale made here stands in for the
  // machine's.
  setenv("LOCPATH", locales.Path().c_str(), 1);
  const std::string text = SystemErrorText(EACCES);
  unsetenv("LOCPATH");
  EXPECT_NE(text, "Permission denied");
  EXPECT_NE(text.find("權限"), std::string::npos) << text;
  EXPECT_NE(SystemErrorText(ENOENT), SystemErrorText(EACCES));
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
}

}  // namespace
}  // namespace tq
