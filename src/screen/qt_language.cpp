/*
 * Looks up the qtbase catalogue for Taiwan in Qt's own translations directory and installs it on
 * the application.
 */
#include "screen/qt_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tq {

void UseTraditionalChineseForQt(QCoreApplication& app) {
  const QLocale taiwan(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan);
  // The application owns the translator, which must outlive its installation; one that failed to
  // load is deleted at once.
  auto* translator = new QTranslator(&app);
  if (translator->load(taiwan, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}

}  // namespace tq
