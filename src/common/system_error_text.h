#pragma once
// A system error (errno) as a clerk's message shows it: in Traditional
// Chinese where the C library has the text and the machine the zh_TW.UTF-8
// locale (glibc's own translations, libc-l10n), otherwise in the C
// library's English. The process's own locale stays as it is.
#include <string>

namespace tq {

std::string SystemErrorText(int number);

}  // namespace tq
