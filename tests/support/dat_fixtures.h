#pragma once

// The DAT fixtures are kept under short file names. The reader takes a DAT's
// machine and folders from its TOSEC file name, so tests read them from a
// folder of their own where they bear those names.

#include <QString>
#include <QTemporaryDir>

#include "support/files.h"

namespace fixture {

const QString TAP_DAT_NAME = QStringLiteral("Sinclair ZX Spectrum - Games - [TAP].dat");
const QString TZX_DAT_NAME =
    QStringLiteral("Sinclair ZX Spectrum - Compilations - Games - [TZX].dat");
const QString BROKEN_TEXT_DAT_NAME =
    QStringLiteral("Sinclair ZX Spectrum - Broken Text - [TAP].dat");
const QString BROKEN_XML_DAT_NAME = QStringLiteral("Sinclair ZX Spectrum - Broken XML - [TAP].dat");

// A folder, for the whole test program, holding the fixtures under their
// TOSEC names, the broken ones in "broken/".
inline const QString& datFolder() {
  static const QTemporaryDir folder;
  static const QString path = [] {
    const QString source = QStringLiteral(TAPEWRIGHT_TEST_DATA "/dat/");
    const QString target = folder.path() + QLatin1Char('/');
    const bool laid_out =
        folder.isValid() &&
        writeFile(target + TAP_DAT_NAME, readFile(source + QStringLiteral("games-tap.dat"))) &&
        writeFile(target + TZX_DAT_NAME,
                  readFile(source + QStringLiteral("compilations-games-tzx.dat"))) &&
        writeFile(target + QStringLiteral("broken/") + BROKEN_TEXT_DAT_NAME,
                  readFile(source + QStringLiteral("broken/broken-text-tap.dat"))) &&
        writeFile(target + QStringLiteral("broken/") + BROKEN_XML_DAT_NAME,
                  readFile(source + QStringLiteral("broken/broken-xml-tap.dat")));
    if (!laid_out) qFatal("cannot lay out the DAT fixtures");
    return folder.path();
  }();
  return path;
}

}  // namespace fixture
