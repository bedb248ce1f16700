#pragma once

// The DAT fixtures are kept under short file names. The reader takes a DAT's
// machine and folders from its TOSEC file name, so tests read them from a
// folder of their own where they bear those names.

#include <QString>
#include <QStringList>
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

// The content a DAT built by datOf() lists for a file name.
inline QByteArray datContentOf(const QString& name) {
  return QByteArrayLiteral("tape image of ") + name.toUtf8();
}

// A Logiqx DAT of one game a name, each with one file of datContentOf().
inline QByteArray datOf(const QString& dat_name, const QStringList& names) {
  const auto escaped = [](QString text) {
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"));
  };
  QString dat =
      QStringLiteral("<?xml version=\"1.0\"?>\n<datafile>\n<header><name>%1</name></header>\n")
          .arg(escaped(dat_name));
  for (const QString& name : names) {
    const QByteArray content = datContentOf(name);
    const QString game = escaped(name.left(name.lastIndexOf(QLatin1Char('.'))));
    dat += QStringLiteral(
               "<game name=\"%1\"><description>%1</description>"
               "<rom name=\"%2\" size=\"%3\" crc=\"%4\" md5=\"%5\" sha1=\"%6\"/>"
               "</game>\n")
               .arg(game, escaped(name), QString::number(content.size()), crc32Of(content),
                    md5Of(content), sha1Of(content));
  }
  return (dat + QStringLiteral("</datafile>\n")).toUtf8();
}

}  // namespace fixture
