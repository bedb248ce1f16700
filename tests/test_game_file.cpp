/*
 * Exercises GameFile records with Qt Test: filling them from a path or name, comparing them,
 * finding their format, reading and hashing content on disk, and taking over data from catalogue
 * records. Tests make their records through local RecordArena objects and hold plain pointers into
 * them, so a record is used only while its arena is in scope. Table-driven tests come in pairs,
 * where a _data slot adds named columns and rows and its namesake fetches them by the same names.
 * Content tests build real files and zips in a temporary folder. Tests that import from a
 * catalogue use a second arena for the run's own files, declared after the catalogue so that it is
 * destroyed first.
 */
#include <QtTest>

#include "classes/base/errors.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "classes/records/record_arena.h"
#include "record_fixtures.h"

using tw::Game;
using tw::GameFile;
using tw::GameRelease;
using tw::RecordArena;

namespace {

// The three digests below belong to exactly these nine bytes, so the four constants have to change
// together. They are written in lower-case hex because the hash getters are compared with them as
// text, where case counts.
const QByteArray CHECK_CONTENT = QByteArrayLiteral("123456789");
const QString CHECK_MD5 = QStringLiteral("25f9e794323b453885f5181f1b624d0b");
const QString CHECK_SHA1 = QStringLiteral("f7c3bc1d808e04732adf679965ccc34ca7ae3441");
const QString CHECK_CRC32 = QStringLiteral("cbf43926");

}  // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order they are
// declared. A slot whose name ends in _data is not run as a test itself; it supplies the rows for
// the slot with the same name without the suffix, so the two names must stay in step.
class TestGameFile : public QObject {
  Q_OBJECT

 private slots:
  // The arena count of one shows that the default constructor creates neither a game nor a
  // release, unlike construction from a path without a game, which the next test covers.
  void blankRecordHasNoGameReleaseOrFormat() {
    RecordArena arena;
    GameFile* file = arena.make<GameFile>();
    QVERIFY(file->game == nullptr);
    QVERIFY(file->release == nullptr);
    QVERIFY(file->format.isEmpty());
    QVERIFY(file->getPath().isEmpty());
    QVERIFY(file->getLocalPath().isEmpty());
    QCOMPARE(arena.size(), std::size_t{1});
  }

  // Without a game argument, the constructor parses the last path component: "Robin of the Wood
  // (1985)(Odin Computer Graphics).tap" gives the title, then the year 1985, then the publisher.
  // The folders do not leak into the title.
  void fileNamedAfterTosecGetsItsOwnGameAndRelease() {
    RecordArena arena;
    const QString path = QStringLiteral(
        "/in/Sinclair ZX Spectrum/Games/[TAP]/Robin of the Wood (1985)(Odin Computer "
        "Graphics).tap");
    GameFile* file = arena.make<GameFile>(path, 1234);
    QCOMPARE(file->format, QStringLiteral("tap"));
    QCOMPARE(file->path, path);
    QCOMPARE(file->size, qint64{1234});
    QVERIFY(file->game != nullptr);
    QCOMPARE(file->game->name, QStringLiteral("Robin of the Wood"));
    QCOMPARE(file->game->getYear(), QStringLiteral("1985"));
    QCOMPARE(file->game->publisher, QStringLiteral("Odin Computer Graphics"));
    QCOMPARE(file->game->releases.size(), std::size_t{1});
    GameRelease* release = file->game->releases.front();
    QCOMPARE(file->release, release);
    QCOMPARE(release->release_seq, 0);
    // The links run both ways: the file points at its release, and that release lists the file.
    // Code that moves a file to another release has to consider both sides.
    QCOMPARE(release->files, std::vector<GameFile*>{file});
    QVERIFY(file->notes.isEmpty());
    // The game and release made from the name live in the file's arena.
    QCOMPARE(arena.size(), std::size_t{3});
  }

  // The source decides which fields receive the path. With no source, a /pub/sinclair path fills
  // wos_path and also stays in path, while "wos" leaves path empty. A relative path with no source
  // puts its last component, Robin.tap, in wos_name. With "tosec" the name goes to wos_name and
  // tosec_path, and path stays empty.
  void givenGameNamesTheFileFromItsPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("wos_name");
    QTest::addColumn<QString>("wos_zipped_name");
    QTest::addColumn<QString>("wos_path");
    QTest::addColumn<QString>("plain_path");
    QTest::addColumn<QString>("tosec_path");
    const QString zip = QStringLiteral("/pub/sinclair/games/r/RobinOfTheWood.tap.zip");
    const QString tap = QStringLiteral("Robin of the Wood (1985)(Odin)[cr].tap");
    QTest::newRow("zip from the site")
        << zip << QString() << QString() << QStringLiteral("RobinOfTheWood.tap.zip") << zip << zip
        << QString();
    QTest::newRow("wos source") << zip << QStringLiteral("wos") << QString()
                                << QStringLiteral("RobinOfTheWood.tap.zip") << zip << QString()
                                << QString();
    QTest::newRow("member name") << QStringLiteral("x/Robin.tap") << QString()
                                 << QStringLiteral("Robin.tap") << QString() << QString()
                                 << QStringLiteral("x/Robin.tap") << QString();
    QTest::newRow("tosec source") << tap << QStringLiteral("tosec") << tap << QString() << QString()
                                  << QString() << tap;
  }
  // Passing a game stops the constructor from making one out of the name, so the arena holds just
  // the two records made here and the release stays null. The format is tap in every row,
  // including the .tap.zip ones, where the extension before .zip counts.
  void givenGameNamesTheFileFromItsPath() {
    QFETCH(QString, path);
    QFETCH(QString, source);
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin of the Wood"), 4125);
    GameFile* file = arena.make<GameFile>(path, 10, game, nullptr, source);
    QCOMPARE(file->game, game);
    QVERIFY(file->release == nullptr);
    QTEST(file->wos_name, "wos_name");
    QTEST(file->wos_zipped_name, "wos_zipped_name");
    QTEST(file->wos_path, "wos_path");
    QTEST(file->path, "plain_path");
    QTEST(file->tosec_path, "tosec_path");
    QCOMPARE(file->format, QStringLiteral("tap"));
    QCOMPARE(arena.size(), std::size_t{2});
  }

  // Bracketed parts are sorted by meaning: [cr] is kept with its brackets in mod_flags, while
  // [48-128K] loses them and is normalised to 48K-128K in machine_type.
  void tosecSourceReadsTheBracketedAttributes() {
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Snare"), 1);
    GameFile* file =
        arena.make<GameFile>(QStringLiteral("Snare (1992)(Beyond Belief)[cr][48-128K].tzx"), 0,
                             game, nullptr, QStringLiteral("tosec"));
    QCOMPARE(file->mod_flags, QStringLiteral("[cr]"));
    QCOMPARE(file->machine_type, QStringLiteral("48K-128K"));
  }

  // Two records are equal when their md5 values match, or when catalogue name, size and format all
  // agree. Either is enough: the first row is equal although its md5 values differ, and the fourth
  // although nothing but the md5 agrees. Blank values do not count as a match, so two records with
  // neither md5 nor catalogue name are unequal even with the same size and format.
  void equality_data() {
    QTest::addColumn<QString>("wos_name_a");
    QTest::addColumn<qint64>("size_a");
    QTest::addColumn<QString>("format_a");
    QTest::addColumn<QString>("md5_a");
    QTest::addColumn<QString>("wos_name_b");
    QTest::addColumn<qint64>("size_b");
    QTest::addColumn<QString>("format_b");
    QTest::addColumn<QString>("md5_b");
    QTest::addColumn<bool>("equal");
    const QString a = QStringLiteral("Robin.tap");
    const QString tap = QStringLiteral("tap");
    const QString m1 = QStringLiteral("aa");
    const QString m2 = QStringLiteral("bb");
    QTest::newRow("same catalogue name, size, format")
        << a << qint64{5} << tap << m1 << a << qint64{5} << tap << m2 << true;
    QTest::newRow("same name, other size")
        << a << qint64{5} << tap << QString() << a << qint64{6} << tap << QString() << false;
    QTest::newRow("same name, other format") << a << qint64{5} << tap << QString() << a << qint64{5}
                                             << QStringLiteral("tzx") << QString() << false;
    QTest::newRow("same md5, different names")
        << a << qint64{5} << tap << m1 << QStringLiteral("Other.z80") << qint64{9}
        << QStringLiteral("z80") << m1 << true;
    QTest::newRow("different md5")
        << QString() << qint64{5} << tap << m1 << QString() << qint64{5} << tap << m2 << false;
    QTest::newRow("no md5, no catalogue name")
        << QString() << qint64{5} << tap << QString() << QString() << qint64{5} << tap << QString()
        << false;
    QTest::newRow("only the second has a catalogue name")
        << QString() << qint64{5} << tap << QString() << a << qint64{5} << tap << QString()
        << false;
  }
  // The fields are set directly on blank records, so nothing but the four columns can influence
  // the result. The second comparison holds operator!= to the exact negation of operator==.
  void equality() {
    QFETCH(QString, wos_name_a);
    QFETCH(qint64, size_a);
    QFETCH(QString, format_a);
    QFETCH(QString, md5_a);
    QFETCH(QString, wos_name_b);
    QFETCH(qint64, size_b);
    QFETCH(QString, format_b);
    QFETCH(QString, md5_b);
    QFETCH(bool, equal);
    RecordArena arena;
    GameFile* first = arena.make<GameFile>();
    first->wos_name = wos_name_a;
    first->size = size_a;
    first->format = format_a;
    first->md5 = md5_a;
    GameFile* second = arena.make<GameFile>();
    second->wos_name = wos_name_b;
    second->size = size_b;
    second->format = format_b;
    second->md5 = md5_b;
    QCOMPARE(*first == *second, equal);
    QCOMPARE(*first != *second, !equal);
  }

  // Three different orders are pinned down. getPath takes the first value set among alt_dest,
  // dest, path, wos_path and tosec_path. getDestPath looks at the two destinations only and may be
  // empty. getLocalPath ignores the destinations and prefers wos_path, then path, then tosec_path,
  // because it names where the content can be read and not where it will be written.
  void pathsFallBackInOrder_data() {
    QTest::addColumn<QStringList>("fields");  // alt_dest, dest, path, wos_path, tosec_path
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("dest_path");
    QTest::addColumn<QString>("local_path");
    // A site path is looked up below the ftp folder of the current directory, so /D becomes the
    // current folder plus /ftp/D; its leading slash serves as the separator. The expected values
    // are built from the folder current at this moment, which must still be current when the rows
    // run.
    const QString cwd = QDir::currentPath();
    QTest::newRow("all set") << QStringList{"A", "B", "C", "/D", "E"} << "A"
                             << "A" << QString(cwd + "/ftp/D");
    QTest::newRow("no alternate destination") << QStringList{"", "B", "C", "", "E"} << "B"
                                              << "B"
                                              << "C";
    QTest::newRow("only a path") << QStringList{"", "", "C", "", "E"} << "C"
                                 << ""
                                 << "C";
    QTest::newRow("only a site path") << QStringList{"", "", "", "/D", "E"} << "/D"
                                      << "" << QString(cwd + "/ftp/D");
    QTest::newRow("only a tosec path") << QStringList{"", "", "", "", "E"} << "E"
                                       << ""
                                       << "E";
    QTest::newRow("nothing") << QStringList{"", "", "", "", ""} << ""
                             << ""
                             << "";
  }
  void pathsFallBackInOrder() {
    QFETCH(QStringList, fields);
    RecordArena arena;
    GameFile* file = arena.make<GameFile>();
    file->alt_dest = fields[0];
    file->dest = fields[1];
    file->path = fields[2];
    file->wos_path = fields[3];
    file->tosec_path = fields[4];
    QTEST(file->getPath(), "path");
    QTEST(file->getDestPath(), "dest_path");
    QTEST(file->getLocalPath(), "local_path");
  }

  // The text form shows the path and then the md5, which is simply blank after "md5:" while
  // unknown. A relative destination is resolved against the current folder. getWosPath puts the
  // given site in front of wos_path unchanged, so the site is passed without a trailing slash.
  void textFormAndOtherPaths() {
    RecordArena arena;
    GameFile* file = arena.make<GameFile>();
    file->dest = QStringLiteral("out/Games/Robin.tap");
    file->md5 = CHECK_MD5;
    file->src = QStringLiteral("in/robin.zip");
    file->wos_path = QStringLiteral("/pub/sinclair/games/r/Robin.tap.zip");
    QCOMPARE(file->toString(), QString("<GameFile: out/Games/Robin.tap md5:" + CHECK_MD5 + ">"));
    QCOMPARE(file->getAbsoluteDestPath(), QString(QDir::currentPath() + "/out/Games/Robin.tap"));
    QCOMPARE(file->getSrcPathForLog(), QStringLiteral("in/robin.zip"));
    QCOMPARE(file->getWosPath(QStringLiteral("https://site")),
             QStringLiteral("https://site/pub/sinclair/games/r/Robin.tap.zip"));
  }

  // Commas are dropped before parsing. The last row needs a 64-bit size, since 5,000,000,000 is
  // above 4,294,967,295, the largest unsigned 32-bit value.
  void sizeGivenAsText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("size");
    QTest::newRow("plain") << "48" << qint64{48};
    QTest::newRow("thousands separators") << "1,234,567" << qint64{1234567};
    QTest::newRow("beyond 32 bits") << "5,000,000,000" << qint64{5000000000};
  }
  void sizeGivenAsText() {
    QFETCH(QString, text);
    RecordArena arena;
    GameFile* file = arena.make<GameFile>();
    file->setSize(text);
    QTEST(file->size, "size");
  }

  // The size is preset to 7 to show that a refused text leaves the old value in place: the text
  // has to be parsed completely before the field is assigned.
  void sizeTextThatIsNoNumberIsRefused() {
    RecordArena arena;
    GameFile* file = arena.make<GameFile>();
    file->size = 7;
    QVERIFY_THROWS_EXCEPTION(tw::ValueError, file->setSize(QStringLiteral("12 KB")));
    QCOMPARE(file->size, qint64{7});
  }

  // The extension is tried first, in any case, and a trailing .zip is skipped to reach the one
  // before it. Only when that gives no known format does a bracketed folder such as [TZX] decide,
  // with either kind of slash around it. Robin.txt therefore becomes dsk inside [DSK], but has no
  // format on its own.
  void formatFromNameOrFolder_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("format");
    QTest::newRow("extension") << "games/Robin.tap"
                               << "tap";
    QTest::newRow("upper-case extension") << "games/ROBIN.Z80"
                                          << "z80";
    QTest::newRow("zipped tape") << "games/Robin.tap.zip"
                                 << "tap";
    QTest::newRow("tosec folder") << "Games/[TZX]/Robin (1985)(Odin)"
                                  << "tzx";
    QTest::newRow("tosec folder, other separator") << "Games\\[DSK]\\Robin.txt"
                                                   << "dsk";
    QTest::newRow("name wins over folder") << "Games/[TZX]/Robin.z80"
                                           << "z80";
    // A zip that does not exist yields an empty format and no exception. That differs from a zip
    // that exists but cannot be read, which throws ArchiveError.
    QTest::newRow("missing zip without format") << "nowhere/Robin.zip"
                                                << "";
    QTest::newRow("nothing") << "Robin.txt"
                             << "";
  }
  void formatFromNameOrFolder() {
    QFETCH(QString, path);
    RecordArena arena;
    GameFile* file = arena.make<GameFile>();
    QTEST(file->getFormat(path), "format");
  }

  // Called without an argument, getFormat works from the record's own paths; here path is the only
  // one set.
  void formatFromDefaultPath() {
    RecordArena arena;
    GameFile* file = arena.make<GameFile>();
    file->path = QStringLiteral("Robin.sna");
    QCOMPARE(file->getFormat(), QStringLiteral("sna"));
  }

  // When the zip's own name reveals no format, its members are examined in archive order. GAME.TZX
  // comes before game.tap, so the answer is tzx, and readme.txt is passed over because its
  // extension is not a game format.
  void formatFromZipMembers_data() {
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QString>("format");
    QTest::newRow("first game member")
        << QStringList{"readme.txt", "GAME.TZX", "game.tap"} << "tzx";
    QTest::newRow("no game member") << QStringList{"readme.txt", "cover.jpg"} << "";
  }
  // The archive is called Robin.zip, with no inner extension, to force a look inside. Each member
  // holds just its own name as content, so the format has to come from member names and not from
  // the data.
  void formatFromZipMembers() {
    QFETCH(QStringList, members);
    QTemporaryDir dir;
    QVector<QPair<QString, QByteArray>> contents;
    for (const QString& member : members) contents.append({member, member.toUtf8()});
    const QString zip = dir.filePath(QStringLiteral("Robin.zip"));
    QVERIFY(fixtures::makeZip(zip, contents));
    RecordArena arena;
    GameFile* file = arena.make<GameFile>();
    QTEST(file->getFormat(zip), "format");
  }

  void unreadableZipFailsFormatDetection() {
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("broken.zip"));
    QVERIFY(fixtures::writeFile(zip, QByteArrayLiteral("this is no zip archive")));
    RecordArena arena;
    GameFile* file = arena.make<GameFile>();
    QVERIFY_THROWS_EXCEPTION(tw::ArchiveError, file->getFormat(zip));
  }

  // The mismatch column says whether a warning is expected. It is printed only when the record
  // already had a format and the member found has a different one; a record with a blank format
  // takes the new one silently.
  void zipContentIsTheFirstGameMember_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("mismatch");
    QTest::newRow("record without format") << QString() << false;
    QTest::newRow("record of another format") << QStringLiteral("tap") << true;
    QTest::newRow("record of that format") << QStringLiteral("tzx") << false;
  }
  // Reading a zip returns the bytes of its first game member and updates the record on the way:
  // the format becomes that of the member, the unset size becomes 9 and the blank crc32 is filled
  // in. ROBIN.TZX wins over robin.z80 by its place in the archive, and readme.txt is skipped.
  void zipContentIsTheFirstGameMember() {
    QFETCH(QString, format);
    QFETCH(bool, mismatch);
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("Robin.zip"));
    QVERIFY(fixtures::makeZip(zip, {{QStringLiteral("readme.txt"), QByteArrayLiteral("hello")},
                                    {QStringLiteral("ROBIN.TZX"), CHECK_CONTENT},
                                    {QStringLiteral("robin.z80"), QByteArrayLiteral("other")}}));
    RecordArena arena;
    GameFile* file = arena.make<GameFile>();
    file->format = format;
    // This path only supplies the name shown in the warning; the content is read from the zip
    // passed as an argument.
    file->path = QStringLiteral("Robin.tap");
    fixtures::StdoutCapture output;
    const std::optional<QByteArray> content = file->getFileHandle(zip);
    QVERIFY(content.has_value());
    QCOMPARE(*content, CHECK_CONTENT);
    QCOMPARE(file->format, QStringLiteral("tzx"));
    QCOMPARE(file->size, qint64{CHECK_CONTENT.size()});
    QCOMPARE(file->crc32, CHECK_CRC32);
    QCOMPARE(output.text(),
             mismatch ? QStringLiteral("FORMAT MISMATCH: <GameFile: Robin.tap md5:> ROBIN.TZX\n")
                      : QString());
  }

  // The preset size and checksum deliberately disagree with the real content. Their survival shows
  // that reading a zip fills these two fields only when they are unset, whereas the format is
  // replaced even if known.
  void zipContentKeepsKnownSizeAndCrc() {
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("Robin.zip"));
    QVERIFY(fixtures::makeZip(zip, {{QStringLiteral("robin.tap"), CHECK_CONTENT}}));
    RecordArena arena;
    GameFile* file = arena.make<GameFile>();
    file->size = 99;
    file->crc32 = QStringLiteral("0badf00d");
    QVERIFY(file->getFileHandle(zip).has_value());
    QCOMPARE(file->size, qint64{99});
    QCOMPARE(file->crc32, QStringLiteral("0badf00d"));
  }

  // A readable archive with no game member is not an error: the result is an empty optional, and
  // the format stays blank.
  void zipWithoutGameMemberGivesNothing() {
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("Robin.zip"));
    QVERIFY(fixtures::makeZip(zip, {{QStringLiteral("readme.txt"), QByteArrayLiteral("a")},
                                    {QStringLiteral("LICENCE"), QByteArrayLiteral("b")}}));
    RecordArena arena;
    GameFile* file = arena.make<GameFile>();
    QVERIFY(!file->getFileHandle(zip).has_value());
    QVERIFY(file->format.isEmpty());
  }

  // With true as the second argument, the archive's own bytes are returned instead of those of a
  // member. A plain file comes back whole, and a missing one gives an empty optional. In the
  // comparisons, value_or turns an absent result into empty bytes, so it shows up as a failed
  // comparison.
  void rawZipBytesAndPlainFiles() {
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("Robin.zip"));
    QVERIFY(fixtures::makeZip(zip, {{QStringLiteral("robin.tap"), CHECK_CONTENT}}));
    QFile zip_file(zip);
    QVERIFY(zip_file.open(QIODevice::ReadOnly));
    const QByteArray zip_bytes = zip_file.readAll();
    const QString tap = dir.filePath(QStringLiteral("robin.tap"));
    QVERIFY(fixtures::writeFile(tap, CHECK_CONTENT));

    RecordArena arena;
    GameFile* file = arena.make<GameFile>();
    QCOMPARE(file->getFileHandle(zip, true).value_or(QByteArray()), zip_bytes);
    QCOMPARE(file->getFileHandle(tap).value_or(QByteArray()), CHECK_CONTENT);
    QVERIFY(!file->getFileHandle(dir.filePath(QStringLiteral("missing.tap"))).has_value());
  }

  // An archive that exists but cannot be opened throws ArchiveError, so callers can tell it from
  // the empty optional that stands for a missing file or a zip without a game member. Starting
  // with the letters PK is not enough to pass.
  void unreadableZipFailsReading() {
    QTemporaryDir dir;
    const QString zip = dir.filePath(QStringLiteral("broken.zip"));
    QVERIFY(fixtures::writeFile(zip, QByteArrayLiteral("PK but not really")));
    RecordArena arena;
    GameFile* file = arena.make<GameFile>();
    QVERIFY_THROWS_EXCEPTION(tw::ArchiveError, file->getFileHandle(zip));
  }

  // Each getter both returns its digest and stores it in the field of the same kind. The file is
  // deleted before the last call, so that answer can only come from the stored md5.
  void hashesOfAPlainFile() {
    QTemporaryDir dir;
    const QString tap = dir.filePath(QStringLiteral("Robin.tap"));
    QVERIFY(fixtures::writeFile(tap, CHECK_CONTENT));
    RecordArena arena;
    GameFile* file = arena.make<GameFile>(tap);
    QCOMPARE(file->getMD5(), CHECK_MD5);
    QCOMPARE(file->getSHA1(), CHECK_SHA1);
    QCOMPARE(file->getCRC32(), CHECK_CRC32);
    QCOMPARE(file->md5, CHECK_MD5);
    QCOMPARE(file->sha1, CHECK_SHA1);
    QCOMPARE(file->crc32, CHECK_CRC32);
    // Once known, a hash is not computed again.
    QVERIFY(QFile::remove(tap));
    QCOMPARE(file->getMD5(), CHECK_MD5);
  }

  // The checksum of these bytes is 5b26c4, only six hex digits, so two leading zeros are needed.
  // Without them, text comparison with checksums written in the full eight digits would fail.
  void crc32IsPaddedToEightDigits() {
    QTemporaryDir dir;
    const QString tap = dir.filePath(QStringLiteral("pad.tap"));
    QVERIFY(fixtures::writeFile(tap, QByteArrayLiteral("pad51")));
    RecordArena arena;
    GameFile* file = arena.make<GameFile>(tap);
    QCOMPARE(file->getCRC32(), QStringLiteral("005b26c4"));
  }

  // The record knows just a site path, so its content has to be found through getLocalPath, below
  // ftp in the current folder, and then inside the zip. The digests are those of Robin.tzx and not
  // of the archive around it.
  void hashesOfAMemberOfTheLocalMirror() {
    QTemporaryDir dir;
    const QString wos_path = QStringLiteral("/pub/sinclair/games/r/Robin.tzx.zip");
    QVERIFY(fixtures::makeZip(dir.filePath(QStringLiteral("ftp") + wos_path),
                              {{QStringLiteral("info.txt"), QByteArrayLiteral("x")},
                               {QStringLiteral("Robin.tzx"), CHECK_CONTENT}}));
    // The current folder must stay switched until the last hash is read, because the local path is
    // resolved at each call. Declared after dir, this object is destroyed before the temporary
    // folder is removed.
    fixtures::WorkingFolder working_folder(dir.path());
    RecordArena arena;
    Game* game = arena.make<Game>(QStringLiteral("Robin of the Wood"), 4125);
    GameFile* file = arena.make<GameFile>(wos_path, 0, game, nullptr, QStringLiteral("wos"));
    QCOMPARE(file->getSHA1(), CHECK_SHA1);
    QCOMPARE(file->crc32, CHECK_CRC32);  // taken from the zip directory on the way
    QCOMPARE(file->size, qint64{CHECK_CONTENT.size()});
    QCOMPARE(file->getMD5(), CHECK_MD5);
  }

  // The create column also separates silent from reported failures: a missing file prints nothing,
  // while an empty file or a zip without a game member prints a complaint.
  void hashesWithoutContentAreEmptyAndNotCached_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("create");
    QTest::newRow("missing file") << "missing.tap" << false;
    QTest::newRow("empty file") << "empty.tap" << true;
    QTest::newRow("zip without a game member") << "text.zip" << true;
  }
  void hashesWithoutContentAreEmptyAndNotCached() {
    QFETCH(QString, name);
    QFETCH(bool, create);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (create) {
      if (path.endsWith(QLatin1String(".zip")))
        QVERIFY(fixtures::makeZip(path, {{QStringLiteral("a.txt"), QByteArrayLiteral("a")}}));
      else
        QVERIFY(fixtures::writeFile(path, QByteArray()));
    }
    RecordArena arena;
    GameFile* file = arena.make<GameFile>();
    // Setting the path on a blank record avoids the constructor's parsing of the name, and leaves
    // the hashes and the size unset.
    file->path = path;
    fixtures::StdoutCapture output;
    QVERIFY(file->getMD5().isEmpty());
    QVERIFY(file->getCRC32().isEmpty());
    QVERIFY(file->getSHA1().isEmpty());
    QVERIFY(file->md5.isEmpty());
    const QString complaint = file->toString() + QStringLiteral(" has no valid file handle!\n");
    // One complaint per getter makes three, which shows that an empty result is not remembered and
    // that each call tries the content again.
    QCOMPARE(output.text(), create ? complaint + complaint + complaint : QString());
    // Content that turns up later is hashed then.
    if (!path.endsWith(QLatin1String(".zip"))) {
      // The zip row is left out here because these plain bytes under a .zip name would raise
      // ArchiveError instead of being hashed.
      QVERIFY(fixtures::writeFile(path, CHECK_CONTENT));
      QCOMPARE(file->getMD5(), CHECK_MD5);
    }
  }

  // The copy is built afresh from the site path, so its path, zipped name and tap format are
  // derived again from Robin.tap.zip. Hashes, notes, source and catalogue name start blank, and
  // the release is not carried over.
  void copyCarriesOnlySitePathSizeAndGame() {
    RecordArena catalogue;
    Game* game = catalogue.make<Game>(QStringLiteral("Robin of the Wood"), 4125);
    GameRelease* release = catalogue.make<GameRelease>(0, QString(), QString(), QString(), game);
    game->addRelease(release);
    GameFile* original = catalogue.make<GameFile>();
    original->wos_path = QStringLiteral("/pub/sinclair/games/r/Robin.tap.zip");
    original->wos_name = QStringLiteral("Robin.tap");
    original->size = 4321;
    original->format = QStringLiteral("tap");
    original->md5 = CHECK_MD5;
    original->crc32 = CHECK_CRC32;
    original->sha1 = CHECK_SHA1;
    original->notes = QStringLiteral("[re-release]");
    original->src = QStringLiteral("in/x.zip");
    // No release number is given, so the file is attached to release 0, which was added
    // beforehand.
    game->addFile(original);
    QCOMPARE(original->release, release);

    RecordArena run;
    GameFile* copy = original->copy(run);
    // A single record in the new arena means the game is shared and not cloned. The copy therefore
    // points into the catalogue's arena, which has to outlive the use of that pointer.
    QCOMPARE(run.size(), std::size_t{1});
    QCOMPARE(copy->game, game);
    QVERIFY(copy->release == nullptr);
    QCOMPARE(copy->wos_path, original->wos_path);
    QCOMPARE(copy->path, original->wos_path);
    QCOMPARE(copy->wos_zipped_name, QStringLiteral("Robin.tap.zip"));
    QVERIFY(copy->wos_name.isEmpty());
    QCOMPARE(copy->size, qint64{4321});
    QCOMPARE(copy->format, QStringLiteral("tap"));
    QVERIFY(copy->md5.isEmpty());
    QVERIFY(copy->crc32.isEmpty());
    QVERIFY(copy->sha1.isEmpty());
    QVERIFY(copy->notes.isEmpty());
    QVERIFY(copy->src.isEmpty());
  }

  // Values that are set in the other record win in both modes. The flag only decides what its
  // blank values do: without it they leave the own value alone, with it they erase it. So part
  // goes from 1 to 2 either way, but size 100 stays in one row and becomes 0 in the other.
  void importCredentialsFromFile_data() {
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("keep own values") << false;
    QTest::newRow("overwrite") << true;
  }
  void importCredentialsFromFile() {
    QFETCH(bool, overwrite);
    RecordArena arena;
    GameFile* mine = arena.make<GameFile>();
    mine->format = QStringLiteral("tap");
    mine->tosec_path = QStringLiteral("mine.tap");
    mine->content_desc = QStringLiteral(" - Side 1");
    mine->is_demo = 1;
    mine->release_date = QStringLiteral("1985-02");
    mine->size = 100;
    mine->language = QStringLiteral("es");
    mine->machine_type = QStringLiteral("128K");
    mine->part = 1;
    mine->side = tw::SIDE_A;
    mine->mod_flags = QStringLiteral("[cr]");
    mine->notes = QStringLiteral("[mine]");
    mine->md5 = QStringLiteral("m");
    mine->wos_name = QStringLiteral("mine");
    mine->dest = QStringLiteral("out/mine");

    GameFile* other = arena.make<GameFile>();  // empty values except these
    other->format = QStringLiteral("tzx");
    other->machine_type = QStringLiteral("48K");
    other->part = 2;
    other->md5 = QStringLiteral("o");
    other->wos_name = QStringLiteral("other");
    other->dest = QStringLiteral("out/other");

    mine->importCredentialsFromFile(*other, overwrite);
    QCOMPARE(mine->format, QStringLiteral("tzx"));
    QCOMPARE(mine->machine_type, QStringLiteral("48K"));
    QCOMPARE(mine->part, 2);
    QCOMPARE(mine->tosec_path, overwrite ? QString() : QStringLiteral("mine.tap"));
    QCOMPARE(mine->content_desc, overwrite ? QString() : QStringLiteral(" - Side 1"));
    QCOMPARE(mine->is_demo, overwrite ? 0 : 1);
    QCOMPARE(mine->release_date, overwrite ? QString() : QStringLiteral("1985-02"));
    QCOMPARE(mine->size, overwrite ? qint64{0} : qint64{100});
    QCOMPARE(mine->language, overwrite ? QString() : QStringLiteral("es"));
    QCOMPARE(mine->side, overwrite ? 0 : tw::SIDE_A);
    QCOMPARE(mine->mod_flags, overwrite ? QString() : QStringLiteral("[cr]"));
    QCOMPARE(mine->notes, overwrite ? QString() : QStringLiteral("[mine]"));
    // Hashes, catalogue names and destinations are never copied.
    QCOMPARE(mine->md5, QStringLiteral("m"));
    QCOMPARE(mine->wos_name, QStringLiteral("mine"));
    QCOMPARE(mine->dest, QStringLiteral("out/mine"));
  }

  // The format is the exception to overwriting: a blank one does not erase tap even when the flag
  // is set.
  void emptyFormatIsNeverTaken() {
    RecordArena arena;
    GameFile* mine = arena.make<GameFile>();
    mine->format = QStringLiteral("tap");
    GameFile* other = arena.make<GameFile>();
    mine->importCredentialsFromFile(*other, true);
    QCOMPARE(mine->format, QStringLiteral("tap"));
  }

  // An equal md5 identifies the file as the one the catalogue lists under release 1, so the file
  // takes over that release, its number and the known file's attributes. Two releases exist so
  // that a result of 1 cannot be confused with a default of 0. The [t] from the file's own name
  // disappears because overwriting is on and the known file has no flags.
  void importCredentialsFromGameMatchedByContent() {
    RecordArena catalogue;
    Game* game = catalogue.make<Game>(QStringLiteral("Robin of the Wood"), 4125);
    game->publisher = QStringLiteral("Odin");
    for (int seq = 0; seq < 2; ++seq)
      game->addRelease(catalogue.make<GameRelease>(seq, QString(), QString(), QString(), game));
    GameFile* known = catalogue.make<GameFile>();
    known->md5 = CHECK_MD5;
    known->machine_type = QStringLiteral("128K");
    known->notes = QStringLiteral("[re-release]");
    known->format = QStringLiteral("tzx");
    game->addFile(known, 1);

    RecordArena run;
    GameFile* file =
        run.make<GameFile>(QStringLiteral("in/Robin of the Wood (1985)(Odin)[t].tap"), 10);
    GameRelease* own_release = file->release;
    file->md5 = CHECK_MD5;
    file->importCredentialsFromGame(game, true);
    QCOMPARE(file->game, game);
    QCOMPARE(file->release, game->releases[1]);
    QCOMPARE(file->release_seq, 1);
    QCOMPARE(file->machine_type, QStringLiteral("128K"));
    QCOMPARE(file->notes, QStringLiteral("[re-release]"));
    QCOMPARE(file->mod_flags, QString());
    QCOMPARE(file->format, QStringLiteral("tzx"));
    // The catalogue's records are not given the run's file.
    QCOMPARE(game->releases[1]->files, std::vector<GameFile*>{known});
    QVERIFY(own_release != file->release);
  }

  // The file's md5 is not set, so it equals no file of the catalogue. Only the game is replaced:
  // the release made from the file's name and its [t] flag remain. Choosing a catalogue release by
  // name is left to importCredentialsFromNameMatch.
  void importCredentialsFromGameMatchedByName() {
    RecordArena catalogue;
    Game* game = catalogue.make<Game>(QStringLiteral("Robin of the Wood"), 4125);
    game->addRelease(catalogue.make<GameRelease>(0, QString(), QString(), QString(), game));
    GameFile* known = catalogue.make<GameFile>();
    known->md5 = CHECK_MD5;
    game->addFile(known);

    RecordArena run;
    GameFile* file =
        run.make<GameFile>(QStringLiteral("in/Robin of the Wood (1985)(Odin)[t].tap"), 10);
    GameRelease* own_release = file->release;
    file->importCredentialsFromGame(game, true);
    QCOMPARE(file->game, game);
    QCOMPARE(file->release, own_release);
    QCOMPARE(file->mod_flags, QStringLiteral("[t]"));
  }

  // A file known by its name only takes the release its name points at:
  // the year first, then the publisher, then the country, else the first.
  // It keeps its own flags, its "[aka ...]" titles, and a date of that year.
  void importCredentialsFromNameMatch_data() {
    // The expected numbers refer to the two releases made in the test body: 0 is 1985, Odin, GB
    // and 1 is 1987, Mastertronic, ES. A name with 19xx and (-) gives neither a usable year nor a
    // publisher, which lets the later criteria be tested alone.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("release_seq");
    QTest::addColumn<QString>("release_date");
    QTest::addColumn<QString>("mod_flags");
    QTest::addColumn<QString>("notes");
    QTest::newRow("year and publisher") << "(1987)(Mastertronic)" << 1 << ""
                                        << ""
                                        << "";
    QTest::newRow("year before publisher") << "(1985)(Mastertronic)" << 0 << ""
                                           << ""
                                           << "";
    QTest::newRow("publisher") << "(19xx)(Mastertronic)" << 1 << ""
                               << ""
                               << "";
    QTest::newRow("country") << "(19xx)(-)(ES)" << 1 << ""
                             << ""
                             << "";
    QTest::newRow("nothing points: the first") << "(19xx)(-)" << 0 << ""
                                               << ""
                                               << "";
    QTest::newRow("date of the release's year") << "(1987-05)(-)" << 1 << "1987-05"
                                                << ""
                                                << "";
    // No release is from 1986, so the publisher decides and picks release 1. Its year is 1987,
    // which contradicts 1986-05, so the date is discarded; in the row above, 1987-05 agrees with
    // the chosen release and is kept.
    QTest::newRow("date of another year dropped") << "(1986-05)(Mastertronic)" << 1 << ""
                                                  << ""
                                                  << "";
    QTest::newRow("own flags and other titles") << "(1985)(Odin)[t][aka Robin Hood]" << 0 << ""
                                                << "[t]"
                                                << "[aka Robin Hood]";
  }
  void importCredentialsFromNameMatch() {
    QFETCH(QString, name);
    RecordArena catalogue;
    Game* game = catalogue.make<Game>(QStringLiteral("Robin of the Wood"), 4125);
    game->addRelease(catalogue.make<GameRelease>(0, QStringLiteral("1985"), QStringLiteral("Odin"),
                                                 QStringLiteral("GB"), game));
    game->addRelease(catalogue.make<GameRelease>(
        1, QStringLiteral("1987"), QStringLiteral("Mastertronic"), QStringLiteral("ES"), game));
    GameFile* known = catalogue.make<GameFile>();
    known->md5 = CHECK_MD5;
    game->addFile(known);

    RecordArena run;
    GameFile* file =
        run.make<GameFile>(QStringLiteral("in/Robin of the Wood ") + name + QStringLiteral(".tap"));
    file->importCredentialsFromNameMatch(game);
    QCOMPARE(file->game, game);
    QTEST(file->release_seq, "release_seq");
    // The release number doubles as an index into the game's list, which works because the
    // releases were added in the order of their numbers.
    QCOMPARE(file->release, game->releases[static_cast<std::size_t>(file->release_seq)]);
    QTEST(file->release_date, "release_date");
    QTEST(file->mod_flags, "mod_flags");
    QTEST(file->notes, "notes");
    // Matching by name must not make the file look identified by its content, so it still counts
    // as known by name only afterwards.
    QVERIFY(file->isKnownByNameOnly());
  }
};

// This main creates no application object, so the tests must not depend on one or on an event
// loop. The moc output is included after it because the Q_OBJECT class is defined in a source file
// and not in a header.
QTEST_APPLESS_MAIN(TestGameFile)
#include "test_game_file.moc"
