#pragma once
// Texts are UTF-8 inside the program; Qt holds them as QString.
#include <QString>
#include <string>
#include <string_view>

namespace tq {

inline QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string S(const QString& text) { return text.toStdString(); }

}  // namespace tq
