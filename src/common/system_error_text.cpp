#include "common/system_error_text.h"

#include <locale.h>
#include <string.h>

namespace tq {
namespace {

// The locale whose messages the texts come in: zh_TW.UTF-8 where the
// machine has it, else C. Made once and kept for the life of the process.
locale_t MessageLocale() {
  static const locale_t chosen = [] {
    locale_t chinese = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "zh_TW.UTF-8", nullptr);
    return chinese != nullptr ? chinese : newlocale(LC_ALL_MASK, "C", nullptr);
  }();
  return chosen;
}

}  // namespace

std::string SystemErrorText(int number) {
  const locale_t locale = MessageLocale();
  if (locale == nullptr) return "errno " + std::to_string(number);
  return strerror_l(number, locale);
}

}  // namespace tq
