/*
 * Holds the constant tables and texts that the rest of the program reads, and builds the regular
 * expressions for TOSEC names. The header declares the constants extern; without that include they
 * would be private to this file. They are initialised from top to bottom when the program starts,
 * so a table built from others must stand below them, and a global of another source file must not
 * read them during its own initialisation. The regular expressions are made at their first call
 * instead.
 */
#include "settings.h"

namespace tw {

// The window title takes the version from here, while main.cpp gives Qt the one from the
// TAPEWRIGHT_VERSION macro, so the two are set in different places.
const QString ZX_TAPEWRIGHT_VERSION = QStringLiteral("1.5");

// Entries are in lower case and without the dot: MainDialog compares them with lower-cased input,
// and TOSEC_REGEX() puts the dot in front itself.
const QStringList GAME_EXTENSIONS = {
    QStringLiteral("tap"), QStringLiteral("dsk"), QStringLiteral("z80"), QStringLiteral("sna"),
    QStringLiteral("dsk"), QStringLiteral("trd"), QStringLiteral("tzx"), QStringLiteral("img"),
    QStringLiteral("mgt"), QStringLiteral("rom"), QStringLiteral("scl"), QStringLiteral("slt"),
    QStringLiteral("szx"), QStringLiteral("fdi"), QStringLiteral("opd"), QStringLiteral("mdr"),
    QStringLiteral("wdr"), QStringLiteral("d80"), QStringLiteral("d40"), QStringLiteral("sp"),
    QStringLiteral("dck"), QStringLiteral("ipf"), QStringLiteral("csw"), QStringLiteral("udi"),
    QStringLiteral("spg"), QStringLiteral("wmf")};

// The repeated entries, such as "gz" and "iso", make no difference to a membership test.
const QStringList ARCHIVE_EXTENSIONS = {
    QStringLiteral("zip"),  QStringLiteral("rar"),  QStringLiteral("7z"),   QStringLiteral("gz"),
    QStringLiteral("iso"),  QStringLiteral("tar"),  QStringLiteral("bz2"),  QStringLiteral("bzip2"),
    QStringLiteral("tbz2"), QStringLiteral("tbz"),  QStringLiteral("gz"),   QStringLiteral("gzip"),
    QStringLiteral("tgz"),  QStringLiteral("tar"),  QStringLiteral("xz"),   QStringLiteral("txz"),
    QStringLiteral("arj"),  QStringLiteral("dmg"),  QStringLiteral("iso"),  QStringLiteral("lzh"),
    QStringLiteral("lha"),  QStringLiteral("lzma"), QStringLiteral("r00"),  QStringLiteral("z"),
    QStringLiteral("taz"),  QStringLiteral("cpio"), QStringLiteral("cab"),  QStringLiteral("xar"),
    QStringLiteral("ar"),   QStringLiteral("zst"),  QStringLiteral("tzst"), QStringLiteral("lz4")};

// The blank at the end of the first piece is the only one in the whole pattern; the bracket groups
// follow each other without a gap.
const QString TOSEC_COMPLIANT_FILENAME_STRUCTURE = QStringLiteral(
    "{GameName} "
    "({Year})({Publisher})({MachineType})({Country})({Language})({Media}){ModFlags}{Notes}");

// Joined from the two tables above, so a format added there is shut out here as well.
const QStringList DISALLOWED_SUPPLEMENTARY_FILES =
    GAME_EXTENSIONS + ARCHIVE_EXTENSIONS +
    QStringList{QStringLiteral("pok"), QStringLiteral("$b"), QStringLiteral("$c"),
                QStringLiteral("$m"),  QStringLiteral("$t"), QStringLiteral("$u"),
                QStringLiteral("$w"),  QStringLiteral("$x"), QStringLiteral("$z")};

const QString WOS_SITE_ROOT = QStringLiteral("https://www.worldofspectrum.org");
const QString LOCAL_FTP_ROOT = QStringLiteral("ftp");
const QString ZXDB_SITE_ROOT = QStringLiteral("https://spectrumcomputing.co.uk");

const QString DEMOSCENE_PUBLISHER = QStringLiteral("Demo Scene");

const QMap<QString, QString> MULTIPLAYER_TYPES = {{QStringLiteral("c"), QStringLiteral("Coop")},
                                                  {QStringLiteral("m"), QStringLiteral("Vs+Coop")},
                                                  {QStringLiteral("n"), QStringLiteral("Vs+Team")},
                                                  {QStringLiteral("t"), QStringLiteral("Team")},
                                                  {QStringLiteral("v"), QStringLiteral("Vs")}};

// Case carries meaning: "D" and "d" are different entries, so a code must not be lower-cased
// before the lookup.
const QMap<QString, QString> AVAILABILITY_TYPES = {
    {QStringLiteral("A"), QStringLiteral("Available")},
    {QStringLiteral("D"), QStringLiteral("Distribution denied")},
    {QStringLiteral("d"), QStringLiteral("Distribution denied (still for sale)")},
    {QStringLiteral("?"), QStringLiteral("Missing in action")},
    {QStringLiteral("N"), QStringLiteral("Never released")},
    {QStringLiteral("R"), QStringLiteral("Recovered")}};

}  // namespace tw

namespace tw {

// "t" stands before "tr", so a flag has to be compared as a whole; a test by prefix would take a
// translation for a trainer.
const QStringList MOD_FLAGS_ORDER = {QStringLiteral("cr"), QStringLiteral("f"), QStringLiteral("h"),
                                     QStringLiteral("m"),  QStringLiteral("p"), QStringLiteral("t"),
                                     QStringLiteral("tr"), QStringLiteral("o"), QStringLiteral("u"),
                                     QStringLiteral("v"),  QStringLiteral("b")};

// Only countries whose language code differs from their own code need an entry: "FR" gives "fr"
// without one, while "BR" must be mapped to "pt". The null key serves a name without a country; an
// empty QString compares equal to it and finds the same entry.
const QMap<QString, QString> COUNTRY_LANGUAGE_DICT = {
    {QStringLiteral("GB"), QStringLiteral("en")}, {QStringLiteral("AU"), QStringLiteral("en")},
    {QStringLiteral("US"), QStringLiteral("en")}, {QStringLiteral("AR"), QStringLiteral("es")},
    {QStringLiteral("BR"), QStringLiteral("pt")}, {QStringLiteral("CZ"), QStringLiteral("cs")},
    {QStringLiteral("SI"), QStringLiteral("sl")}, {QString(), QStringLiteral("en")}};

// A list rather than a map, so that the order is kept: the default text of the window's language
// field joins the codes as they stand here, "en,es,ru" and so on. Codes must have two letters,
// because that field cuts each entry to two.
const QList<QPair<QString, QString>> INCLUDED_LANGUAGES_LIST = {
    {QStringLiteral("en"), QStringLiteral("English")},
    {QStringLiteral("es"), QStringLiteral("Spanish")},
    {QStringLiteral("ru"), QStringLiteral("Russian")},
    {QStringLiteral("hr"), QStringLiteral("Croatian")},
    {QStringLiteral("cs"), QStringLiteral("Czech")},
    {QStringLiteral("nl"), QStringLiteral("Dutch")},
    {QStringLiteral("de"), QStringLiteral("German")},
    {QStringLiteral("fr"), QStringLiteral("French")},
    {QStringLiteral("it"), QStringLiteral("Italian")},
    {QStringLiteral("hu"), QStringLiteral("Hungarian")},
    {QStringLiteral("no"), QStringLiteral("Norwegian")},
    {QStringLiteral("pl"), QStringLiteral("Polish")},
    {QStringLiteral("pt"), QStringLiteral("Portuguese")},
    {QStringLiteral("sh"), QStringLiteral("Serbo-Croatian")},
    {QStringLiteral("sr"), QStringLiteral("Serbian")},
    {QStringLiteral("sk"), QStringLiteral("Slovak")},
    {QStringLiteral("sl"), QStringLiteral("Slovenian")},
    {QStringLiteral("sv"), QStringLiteral("Swedish")},
    {QStringLiteral("by"), QStringLiteral("Belarusian")},
    {QStringLiteral("ua"), QStringLiteral("Ukrainian")},
    {QStringLiteral("bs"), QStringLiteral("Bosnian")},
    {QStringLiteral("da"), QStringLiteral("Danish")},
    {QStringLiteral("ro"), QStringLiteral("Romanian")}};

// The match is lazy, so "(1990)(US Gold)" gives "1990" and "US Gold" one after the other; a greedy
// one would give "1990)(US Gold" in one piece. Capture 1 is the text without its brackets.
const QRegularExpression& ROUND_BRACKETS_REGEX() {
  static const QRegularExpression regex(QStringLiteral("[\\(](.*?)[\\)]"));
  return regex;
}

// Works like its round counterpart: "[cr][48-128K]" gives "cr", then "48-128K".
const QRegularExpression& SQUARE_BRACKETS_REGEX() {
  static const QRegularExpression regex(QStringLiteral("[\\[](.*?)[\\]]"));
  return regex;
}

// In "Snare (1992)[cr].tzx" the matches are "(1992)", "[cr]" and ".tzx", which leaves "Snare "
// with its blank. The pattern is built from GAME_EXTENSIONS once, at the first call, so a new
// format is cut from names without a change here. Capture 1 is set for bracket groups only.
const QRegularExpression& TOSEC_REGEX() {
  static const QRegularExpression regex([] {
    // An extension only as a whole: ".sp" must not take the start of ".spg".
    QStringList alternatives = {QStringLiteral("[\\(\\[](.*?)[\\)\\]]"),
                                QStringLiteral("\\.zip(?![A-Za-z0-9])")};
    for (const QString& extension : GAME_EXTENSIONS) {
      alternatives.append(QStringLiteral("\\.") + extension + QStringLiteral("(?![A-Za-z0-9])"));
    }
    return alternatives.join(QLatin1Char('|'));
  }());
  return regex;
}

const QString DEFAULT_MACHINE_TYPE = QStringLiteral("48K");
const QString X_RATED_FLAG = QStringLiteral("[adult]");
const QStringList DISK_FORMATS = {QStringLiteral("dsk"), QStringLiteral("trd"),
                                  QStringLiteral("scl")};
const QStringList TAPE_FORMATS = {QStringLiteral("tzx"), QStringLiteral("tap")};
// There is no slash at the end, because the page path put after it starts with one.
const QString TIPSHOP_SITE_ROOT = QStringLiteral("https://www.the-tipshop.co.uk");

}  // namespace tw

namespace tw {

const QString MESSAGE_BOX_TITLE = QStringLiteral("ZX Tapewright");

// Written with "/" on every system; MainDialog swaps in the native separator and turns {Name} into
// {GameName} when it fills its list. The first entry has a lone separator as its folder part.
const QStringList PREDEFINED_OUTPUT_PATH_STRUCTURES = {
    QStringLiteral("/{TOSECName}"),
    QStringLiteral("{Letter}/{TOSECName}"),
    QStringLiteral("{Letter}/{Name}/{TOSECName}"),
    QStringLiteral("{Genre}/{Year}/{TOSECName}"),
    QStringLiteral("{Publisher}/{Year}/{GameName}/{TOSECName}"),
    QStringLiteral("{Genre}/{Publisher}/{TOSECName}"),
    QStringLiteral("{MachineType}/{MaxPlayers}/{Genre}/{TOSECName}"),
    QStringLiteral("{Genre}/{MaxPlayers}/{Letter}/{TOSECName}")};

const QString COMMUNITY_PAGE_URL = QStringLiteral("https://zxtapewright.org/community");
const QString PROJECT_PAGE_URL = QStringLiteral("https://zxtapewright.org/download");

}  // namespace tw
