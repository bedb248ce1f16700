/*
 * Checks the DAT reader on fixture files and on inline text, in the XML form and the bracketed
 * text form, and the search for DAT files in folders and zip archives. The parsing tests hand
 * tw::readDat the raw bytes and a source name, then compare the entries, or the source, line and
 * reason of the DatError it throws. The search tests pass the locations from tw::findDatFiles on
 * to tw::readDatFile, so a location must hold enough to read a file on disk or a member of an
 * archive. Tests that write files do so in a temporary folder of their own.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "classes/catalogue/dat_reader.h"
#include "support/dat_fixtures.h"
#include "support/files.h"

using tw::Dat;
using tw::DatEntry;
using tw::DatError;
using tw::DatLocation;

namespace {

// These are initialised in the order they stand in, and the two paths below are built from this
// folder, so it must stay first.
const QString DAT_FOLDER = fixture::datFolder();
const QString TAP_DAT = DAT_FOLDER + QLatin1Char('/') + fixture::TAP_DAT_NAME;
const QString TZX_DAT = DAT_FOLDER + QLatin1Char('/') + fixture::TZX_DAT_NAME;
// A DAT found in a folder or an archive is taken when its name starts with this; a file named
// directly as input is not held to it.
const QString PREFIX = QStringLiteral("Sinclair ZX Spectrum");

}  // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name.
class TestDatReader : public QObject {
  Q_OBJECT
 private slots:
  // The expected values mirror the fixture, line numbers included, so adding a line near its top
  // shifts them.
  void readsLogiqxDat() {
    const Dat dat = tw::readDat(fixture::readFile(TAP_DAT), TAP_DAT);
    QCOMPARE(dat.name, QStringLiteral("Sinclair ZX Spectrum - Games - [TAP]"));
    QCOMPARE(dat.entries.size(), std::size_t{6});

    const DatEntry& first = dat.entries[0];
    QCOMPARE(first.name, QStringLiteral("Tujad (1986)(Ariolasoft UK).tap"));
    QCOMPARE(first.game_name, QStringLiteral("Tujad (1986)(Ariolasoft UK)"));
    QCOMPARE(first.size, qint64{47809});
    QCOMPARE(first.crc32, QStringLiteral("d6957c03"));
    QCOMPARE(first.md5, QStringLiteral("200c35cb8984a40257dd8b317263d752"));
    QCOMPARE(first.sha1, QStringLiteral("800ca6596ae75e06b6603bfb50a7cee799420d4b"));
    // Lines count from 1 and refer to the whole file, not to the set the ROM belongs to.
    QCOMPARE(first.line, 13);

    // Hashes are stored in lower case; a CRC-32 without its leading zeros
    // is padded; a missing SHA-1 stays empty.
    QCOMPARE(dat.entries[1].md5, QStringLiteral("442d55bffce26725ddc58cb9c01e421d"));
    QCOMPARE(dat.entries[1].crc32, QStringLiteral("ac34a029"));
    QCOMPARE(dat.entries[3].crc32, QStringLiteral("005a6b7c"));
    QVERIFY(dat.entries[3].sha1.isEmpty());

    // A set of two files gives two entries; entities are decoded.
    QCOMPARE(dat.entries[4].name,
             QStringLiteral("Stranded & Lost (1988)(Bug-Byte)(File 1 of 2).$b"));
    QCOMPARE(dat.entries[5].game_name, QStringLiteral("Stranded & Lost (1988)(Bug-Byte)"));
  }

  // The same reader is called as for XML; no argument tells it which format to expect.
  void readsClrMameProDat() {
    const Dat dat = tw::readDat(fixture::readFile(TZX_DAT), TZX_DAT);
    QCOMPARE(dat.name, QStringLiteral("Sinclair ZX Spectrum - Compilations - Games - [TZX]"));
    QCOMPARE(dat.entries.size(), std::size_t{2});
    const DatEntry& first = dat.entries[0];
    QCOMPARE(first.name,
             QStringLiteral("Coin-Op Hits (1990)(US Gold)(Tape 1 of 2 Side A)[Spy Hunter].tzx"));
    QCOMPARE(first.game_name,
             QStringLiteral("Coin-Op Hits (1990)(US Gold)(Tape 1 of 2 Side A)[Spy Hunter]"));
    QCOMPARE(first.size, qint64{48120});
    QCOMPARE(first.crc32, QStringLiteral("0f0e0d0c"));
    QCOMPARE(first.md5, QStringLiteral("93dfecdd9c7db7c39d0c10f2f155f938"));
    QCOMPARE(first.line, 11);
    // A ROM block spread over several lines, with a key the reader does not use.
    const DatEntry& second = dat.entries[1];
    QCOMPARE(second.size, qint64{50321});
    QCOMPARE(second.crc32, QStringLiteral("1a2b3c4d"));
    // An absent SHA-1 is no error in this format either.
    QVERIFY(second.sha1.isEmpty());
    QCOMPARE(second.line, 17);
  }

  // One DAT spelled in both formats must give equal entries. The short CRC "1" becomes 00000001,
  // the upper-case MD5 of the text form becomes lower case, and a set may be called "machine" as
  // well as "game".
  void bothFormatsReadTheSame() {
    const QByteArray xml =
        "<?xml version=\"1.0\"?>\n<datafile><header><name>X - Y</name></header>"
        "<machine name=\"A (1984)(B)\"><rom name=\"A (1984)(B).z80\" size=\"5\" crc=\"1\" "
        "md5=\"0123456789abcdef0123456789abcdef\"/></machine></datafile>\n";
    const QByteArray text =
        "clrmamepro ( name \"X - Y\" )\n"
        "machine ( name \"A (1984)(B)\" rom ( name \"A (1984)(B).z80\" size 5 crc 1 "
        "md5 0123456789ABCDEF0123456789ABCDEF ) )\n";
    // Either may start with a UTF-8 byte order mark.
    const QByteArray bom("\xef\xbb\xbf");
    // The source name "inline" has no extension, so the format has to be told from the content,
    // also when the byte order mark comes first.
    for (const QByteArray& content : QList<QByteArray>{xml, text, bom + xml, bom + text}) {
      const Dat dat = tw::readDat(content, QStringLiteral("inline"));
      QCOMPARE(dat.name, QStringLiteral("X - Y"));
      QCOMPARE(dat.entries.size(), std::size_t{1});
      QCOMPARE(dat.entries[0].name, QStringLiteral("A (1984)(B).z80"));
      QCOMPARE(dat.entries[0].game_name, QStringLiteral("A (1984)(B)"));
      QCOMPARE(dat.entries[0].size, qint64{5});
      QCOMPARE(dat.entries[0].crc32, QStringLiteral("00000001"));
      QCOMPARE(dat.entries[0].md5, QStringLiteral("0123456789abcdef0123456789abcdef"));
      QCOMPARE(dat.entries[0].line, 2);
    }
  }

  void rejectsMalformedDat_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("reason");

    const QByteArray head = "<?xml version=\"1.0\"?>\n<datafile>\n";
    QTest::newRow("empty") << QByteArray(" \n") << 0 << "empty file";
    QTest::newRow("xml unclosed element")
        << head + "<game name=\"a\">\n<rom name=\"a.tap\" size=\"1\">\n</game>\n</datafile>\n"
        << 5 << "";
    QTest::newRow("xml cut short") << head + "<game name=\"a\">\n" << 4 << "";
    QTest::newRow("xml other root")
        << QByteArray("<?xml version=\"1.0\"?>\n\n<softwarelist/>") << 3 << "not a Logiqx DAT";
    QTest::newRow("xml rom without name")
        << head + "<game name=\"a\">\n<rom size=\"1\"/>\n</game></datafile>" << 4
        << "ROM without a name";
    // A short MD5 is refused, whereas a short CRC-32 is padded.
    QTest::newRow("xml bad md5")
        << head + "<game name=\"a\">\n<rom name=\"a.tap\" md5=\"12345\"/>\n</game></datafile>" << 4
        << "bad MD5 \"12345\"";
    QTest::newRow("xml bad size")
        << head + "\n<game name=\"a\"><rom name=\"a.tap\" size=\"-3\"/></game></datafile>" << 4
        << "bad size \"-3\"";
    // Nine digits are one too many: a CRC-32 is padded when short but not cut when long.
    QTest::newRow("xml bad crc")
        << head + "<game name=\"a\"><rom name=\"a.tap\" crc=\"123456789\"/></game></datafile>" << 3
        << "bad CRC-32";
    QTest::newRow("xml bad sha1")
        << head + "<game name=\"a\"><rom name=\"a.tap\" sha1=\"xyz\"/></game></datafile>" << 3
        << "bad SHA-1";

    QTest::newRow("text unterminated string")
        << QByteArray("game (\n name \"a\n rom ( name a.tap )\n)\n") << 2 << "unterminated string";
    QTest::newRow("text missing bracket")
        << QByteArray("game (\n name a\n rom ( name a.tap size 1 )\n\n") << 5 << "missing \")\"";
    QTest::newRow("text key without value")
        << QByteArray("game (\n rom ( name a.tap\n size )\n)\n") << 3 << "\"size\" has no value";
    QTest::newRow("text block without bracket")
        << QByteArray("clrmamepro ( name x )\n\ngame name\n") << 3 << "expected \"(\"";
    QTest::newRow("text stray bracket") << QByteArray("\n)\n") << 2 << "expected a keyword";
    QTest::newRow("text rom without name")
        << QByteArray("game (\n name a\n rom ( size 1 )\n)\n") << 3 << "ROM without a name";
    // Each bracket level is a call: a hostile depth must fail, not exhaust the stack.
    QTest::newRow("text nested too deep")
        << QByteArray("game (\n") + QByteArray("x (").repeated(100000) << 2
        << "brackets nested too deep";
    // Digits followed by a letter are refused, not read as 12.
    QTest::newRow("text bad size")
        << QByteArray("game ( rom ( name a.tap\n size 12k ) )") << 2 << "bad size \"12k\"";
  }

  void rejectsMalformedDat() {
    QFETCH(QByteArray, content);
    QFETCH(int, line);
    QFETCH(QString, reason);
    try {
      // The result is dropped, as a throw is expected; reaching QFAIL means that the malformed
      // content was accepted.
      tw::readDat(content, QStringLiteral("some.dat"));
      QFAIL("no error raised");
    } catch (const DatError& error) {
      QCOMPARE(error.source(), QStringLiteral("some.dat"));
      QCOMPARE(error.line(), line);
      // Rows give a fragment of the reason, so its full wording may change without touching them.
      QVERIFY2(error.reason().contains(reason), qPrintable(error.reason()));
      QVERIFY(error.message().startsWith(QStringLiteral("some.dat")));
      if (line > 0) {
        QVERIFY(error.message().contains(QStringLiteral("line ") + QString::number(line)));
      }
    }
  }

  void brokenFixturesNameTheirLine_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("line");
    QTest::newRow("xml") << fixture::BROKEN_XML_DAT_NAME << 11;
    QTest::newRow("text") << fixture::BROKEN_TEXT_DAT_NAME << 12;
  }

  // Here the source is a real path, and the message must open with that path, a comma and the line
  // number.
  void brokenFixturesNameTheirLine() {
    QFETCH(QString, file);
    QFETCH(int, line);
    const QString path = DAT_FOLDER + QStringLiteral("/broken/") + file;
    try {
      tw::readDat(fixture::readFile(path), path);
      QFAIL("no error raised");
    } catch (const DatError& error) {
      QCOMPARE(error.line(), line);
      QVERIFY(error.message().startsWith(path + QStringLiteral(", line ") + QString::number(line)));
    }
  }

  void findsDatsInFoldersAndZips() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pack = dir.filePath(QStringLiteral("pack"));
    // Nothing else creates the pack and TOSEC folders, so the fixture helper has to make missing
    // parents.
    QVERIFY(
        fixture::writeFile(pack + QStringLiteral("/TOSEC/Sinclair ZX Spectrum - Games - [TAP].dat"),
                           fixture::readFile(TAP_DAT)));
    QVERIFY(fixture::writeFile(
        pack + QStringLiteral("/Sinclair ZX Spectrum - Compilations - Games - [TZX].dat"),
        fixture::readFile(TZX_DAT)));
    // The decoys hold just "x", which is no DAT: the search goes by names and does not parse. This
    // one has the wrong prefix and is counted as passed over; the text file has the right prefix
    // but the wrong extension and is not counted.
    QVERIFY(
        fixture::writeFile(pack + QStringLiteral("/TOSEC/Commodore C64 - Games - [TAP].dat"), "x"));
    QVERIFY(
        fixture::writeFile(pack + QStringLiteral("/TOSEC/Sinclair ZX Spectrum - readme.txt"), "x"));

    // Starting at -1 shows a call that fails to set the count.
    int passed_over = -1;
    const std::vector<DatLocation> in_folder = tw::findDatFiles({pack}, PREFIX, &passed_over);
    QCOMPARE(in_folder.size(), std::size_t{2});
    QCOMPARE(passed_over, 1);
    // Sorted by path, whatever order the file system lists them in.
    QCOMPARE(in_folder[0].path,
             pack + QStringLiteral("/Sinclair ZX Spectrum - Compilations - Games - [TZX].dat"));
    QCOMPARE(in_folder[1].baseName(), QStringLiteral("Sinclair ZX Spectrum - Games - [TAP]"));
    QCOMPARE(tw::readDatFile(in_folder[1]), fixture::readFile(TAP_DAT));

    // The archive holds the same four files, listed with the TOSEC folder first, so the order
    // expected below comes from sorting and not from the listing.
    const QString zip = dir.filePath(QStringLiteral("pack.zip"));
    QVERIFY(fixture::makeArchive(
        zip, {{QStringLiteral("TOSEC/Sinclair ZX Spectrum - Games - [TAP].dat"),
               fixture::readFile(TAP_DAT)},
              {QStringLiteral("TOSEC/Commodore C64 - Games - [TAP].dat"), "x"},
              {QStringLiteral("TOSEC/Sinclair ZX Spectrum - readme.txt"), "x"},
              {QStringLiteral("Sinclair ZX Spectrum - Compilations - Games - [TZX].dat"),
               fixture::readFile(TZX_DAT)}}));
    // The counter still holds 1 from the folder search; getting 1 again shows that it is set per
    // call, not added to.
    const std::vector<DatLocation> in_zip = tw::findDatFiles({zip}, PREFIX, &passed_over);
    QCOMPARE(in_zip.size(), std::size_t{2});
    QCOMPARE(passed_over, 1);
    QCOMPARE(in_zip[0].path, zip);
    QCOMPARE(in_zip[0].member,
             QStringLiteral("Sinclair ZX Spectrum - Compilations - Games - [TZX].dat"));
    QCOMPARE(in_zip[1].member, QStringLiteral("TOSEC/Sinclair ZX Spectrum - Games - [TAP].dat"));
    QCOMPARE(in_zip[1].label(),
             zip + QStringLiteral("/TOSEC/Sinclair ZX Spectrum - Games - [TAP].dat"));
    QCOMPARE(in_zip[1].baseName(), QStringLiteral("Sinclair ZX Spectrum - Games - [TAP]"));
    QCOMPARE(tw::readDatFile(in_zip[1]), fixture::readFile(TAP_DAT));
    QCOMPARE(tw::readDatFile(in_zip[0]), fixture::readFile(TZX_DAT));

    // A file named on its own is taken whatever its name; inputs keep their order.
    const QString other = pack + QStringLiteral("/TOSEC/Commodore C64 - Games - [TAP].dat");
    // Sorting would put pack.zip before pack/TOSEC, since "." sorts before "/"; finding the lone
    // file first shows that sorting stays within one input. The three results are that file and
    // two members of the archive.
    const std::vector<DatLocation> mixed = tw::findDatFiles({other, zip}, PREFIX);
    QCOMPARE(mixed.size(), std::size_t{3});
    QCOMPARE(mixed[0].path, other);
    QVERIFY(mixed[0].member.isEmpty());
  }

  void rejectsUnusableInputs() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing"));
    // A missing input raises an error and does not pass for an empty result.
    QVERIFY_THROWS_EXCEPTION(DatError, tw::findDatFiles({missing}, PREFIX));

    const QString not_zip = dir.filePath(QStringLiteral("fake.zip"));
    QVERIFY(fixture::writeFile(not_zip, "this is no zip archive"));
    try {
      tw::findDatFiles({not_zip}, PREFIX);
      QFAIL("no error raised");
    } catch (const DatError& error) {
      QCOMPARE(error.source(), not_zip);
      QVERIFY(error.reason().startsWith(QStringLiteral("cannot open as a zip archive")));
    }
    // Reading reports its own errors, because a location can be built by hand or outlive its file.
    // An empty member means the path itself is read.
    QVERIFY_THROWS_EXCEPTION(DatError, tw::readDatFile({missing, {}}));
    QVERIFY_THROWS_EXCEPTION(DatError, tw::readDatFile({not_zip, QStringLiteral("a.dat")}));
  }
};

QTEST_APPLESS_MAIN(TestDatReader)
#include "test_dat_reader.moc"
