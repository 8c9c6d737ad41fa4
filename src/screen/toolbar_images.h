#pragma once
// The images of both toolbars (the image list ImageList3), drawn by the
// program itself, and the window's own icon.
#include <QIcon>
#include <QString>

namespace tq {

// By the toolbar button's key: Home, Clear, Query, Print, Example, Help, End.
QIcon ToolbarImage(const QString& key);
QIcon WindowImage();

}  // namespace tq
