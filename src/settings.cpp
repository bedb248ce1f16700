#include "settings.h"

namespace tw {

const QString ZX_TAPEWRIGHT_VERSION = QStringLiteral("1.5");

const QStringList GAME_EXTENSIONS = {
    QStringLiteral("tap"), QStringLiteral("dsk"), QStringLiteral("z80"), QStringLiteral("sna"),
    QStringLiteral("dsk"), QStringLiteral("trd"), QStringLiteral("tzx"), QStringLiteral("img"),
    QStringLiteral("mgt"), QStringLiteral("rom"), QStringLiteral("scl"), QStringLiteral("slt"),
    QStringLiteral("szx"), QStringLiteral("fdi"), QStringLiteral("opd"), QStringLiteral("mdr"),
    QStringLiteral("wdr"), QStringLiteral("d80"), QStringLiteral("d40"), QStringLiteral("sp"),
    QStringLiteral("dck"), QStringLiteral("ipf"), QStringLiteral("csw"), QStringLiteral("udi"),
    QStringLiteral("spg"), QStringLiteral("wmf")};

const QStringList ARCHIVE_EXTENSIONS = {
    QStringLiteral("zip"),  QStringLiteral("rar"),  QStringLiteral("7z"),  QStringLiteral("gz"),
    QStringLiteral("iso"),  QStringLiteral("tar"),  QStringLiteral("bz2"), QStringLiteral("bzip2"),
    QStringLiteral("tbz2"), QStringLiteral("tbz"),  QStringLiteral("gz"),  QStringLiteral("gzip"),
    QStringLiteral("tgz"),  QStringLiteral("tar"),  QStringLiteral("xz"),  QStringLiteral("txz"),
    QStringLiteral("arj"),  QStringLiteral("dmg"),  QStringLiteral("iso"), QStringLiteral("lzh"),
    QStringLiteral("lha"),  QStringLiteral("lzma"), QStringLiteral("r00"), QStringLiteral("z"),
    QStringLiteral("taz")};

const QString TOSEC_COMPLIANT_FILENAME_STRUCTURE = QStringLiteral(
    "{GameName} "
    "({Year})({Publisher})({MachineType})({Country})({Language})({Media}){ModFlags}{Notes}");

}  // namespace tw
