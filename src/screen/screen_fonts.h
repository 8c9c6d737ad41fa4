#pragma once
// The screen's fonts are the Ming faces of a Traditional Chinese Windows
// desktop ("新細明體", "細明體") and "System". Where they are not installed the
// text falls back to an installed Ming face with Traditional Chinese glyphs,
// so that no caption shows as empty boxes.
#include <QFont>

namespace tq {

inline constexpr const char* kNewMingFace = "新細明體";
inline constexpr const char* kMingFace = "細明體";
inline constexpr const char* kSystemFace = "System";

// Controls that name no font of their own keep the window's font, 新細明體 9 pt.
inline constexpr double kDefaultPointSize = 9.0;

QFont ScreenFont(const char* face, double pointSize, bool bold = false);

}  // namespace tq
