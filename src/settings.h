#pragma once

#include <QMap>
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

// Extensions never carried along as supplementary files: the game and archive
// formats, cheat files and the TR-DOS file types of single-file extractions.
extern const QStringList DISALLOWED_SUPPLEMENTARY_FILES;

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

#include <QList>
#include <QMap>
#include <QPair>
#include <QRegularExpression>

namespace tw {

// TOSEC names.

// Modification flags in the order they are written: cracked, fixed, hacked,
// modified, pirated, trainer, translation, over-dump, under-dump, virus, bad dump.
extern const QStringList MOD_FLAGS_ORDER;
// The language a country speaks when a name gives no language; a country that
// is missing here speaks its own code in lower case.
extern const QMap<QString, QString> COUNTRY_LANGUAGE_DICT;
// Language codes as the catalogue writes them, with their English names.
extern const QList<QPair<QString, QString>> INCLUDED_LANGUAGES_LIST;
// Contents of round-bracket groups.
const QRegularExpression& ROUND_BRACKETS_REGEX();
// Contents of square-bracket groups.
const QRegularExpression& SQUARE_BRACKETS_REGEX();
// What is cut from a TOSEC name to leave its title: bracket groups, ".zip"
// and game extensions.
const QRegularExpression& TOSEC_REGEX();

// Output names.

// Longest title written into an output name; shorter lengths shorten
// publisher and author as well.
constexpr int MAX_GAME_NAME_LENGTH = 100;
// The machine a TOSEC name does not mention.
extern const QString DEFAULT_MACHINE_TYPE;
// The note written for adult games.
extern const QString X_RATED_FLAG;
// Formats whose parts are called disks and tapes; the others call them parts.
extern const QStringList DISK_FORMATS;
extern const QStringList TAPE_FORMATS;

// Addresses a poke may write to, both bounds included. The lower bound is
// 13384, below the start of RAM at 16384; the catalogue's cheats are checked
// against exactly these bounds, so it must not be tightened.
constexpr int MIN_POKE_ADDRESS = 13384;
constexpr int MAX_POKE_ADDRESS = 65535;
// The cheats site; a game's page there is this root followed by
// "/cgi-bin/info.pl?wosid=" and the game's seven-digit identifier.
extern const QString TIPSHOP_SITE_ROOT;

}  // namespace tw

namespace tw {

// The window.

// Title of every message box but the uncaught-error dialog.
extern const QString MESSAGE_BOX_TITLE;
// The output patterns the pattern list starts with ("/" separates folders).
extern const QStringList PREDEFINED_OUTPUT_PATH_STRUCTURES;
// Where users help each other, and where new versions are published.
extern const QString COMMUNITY_PAGE_URL;
extern const QString PROJECT_PAGE_URL;

}  // namespace tw
