#pragma once

#include <QString>
#include <QStringList>

// Constants and tables shared by the engine, the window and the command line.
namespace tw {

// The program's version as its window title and its reports show it.
extern const QString ZX_TAPEWRIGHT_VERSION;

// Formats of tape, disk, snapshot and cartridge images, in the default order
// of preference. "dsk" stands twice on purpose: a format's place is that of
// its first occurrence.
extern const QStringList GAME_EXTENSIONS;
// Archive formats; used for membership tests only.
extern const QStringList ARCHIVE_EXTENSIONS;

extern const QString TOSEC_COMPLIANT_FILENAME_STRUCTURE;

}  // namespace tw
