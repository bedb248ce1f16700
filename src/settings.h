#pragma once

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

// Addresses a poke may write to, both bounds included. The lower bound is
// 13384, below the start of RAM at 16384; the catalogue's cheats are checked
// against exactly these bounds, so it must not be tightened.
constexpr int MIN_POKE_ADDRESS = 13384;
constexpr int MAX_POKE_ADDRESS = 65535;
// The cheats site; a game's page there is this root followed by
// "/cgi-bin/info.pl?wosid=" and the game's seven-digit identifier.
extern const QString TIPSHOP_SITE_ROOT;

}  // namespace tw
