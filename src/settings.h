#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Constants and tables shared by the engine, the window and the command line.
namespace tw {

// Formats of tape, disk, snapshot and cartridge images, in the default order
// of preference. "dsk" stands twice on purpose: a format's place is that of
// its first occurrence.
extern const QStringList GAME_EXTENSIONS;
// Archive formats; used for membership tests only.
extern const QStringList ARCHIVE_EXTENSIONS;

extern const QString TOSEC_COMPLIANT_FILENAME_STRUCTURE;

// The longest title an output name carries before it is shortened.
constexpr int MAX_GAME_NAME_LENGTH = 100;

// The software archive site, its local mirror folder (relative to the working
// folder) and the catalogue site that shows ZXDB entries.
extern const QString WOS_SITE_ROOT;
extern const QString LOCAL_FTP_ROOT;
extern const QString ZXDB_SITE_ROOT;

// The publisher whose releases are all demo-scene productions.
extern const QString DEMOSCENE_PUBLISHER;

// One-letter codes of a game's multiplayer kind and of its availability, with
// their meanings.
extern const QMap<QString, QString> MULTIPLAYER_TYPES;
extern const QMap<QString, QString> AVAILABILITY_TYPES;

}  // namespace tw
