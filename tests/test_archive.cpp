/*
 * Checks how archives of many formats are listed, hashed, extracted and trimmed, using real files
 * that the tests build themselves. Ordinary archives come from the 7z, tar and arj programs; ones
 * no program would write are put together byte by byte. Most tests follow one path: pack known
 * members, list them through Archive, then compare each ArchivedFile's hash, extracted file or
 * removal with the bytes that went in. Several also compare whole folder listings, so that a stray
 * or leftover file fails the test. The working folder and PATH belong to the process, so init()
 * replaces both for each run of a test and cleanup() puts them back.
 */
#include <QtTest>

#include <QCryptographicHash>
#include <QDataStream>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "classes/archives/archive_handler.h"
#include "classes/base/errors.h"
#include "support/files.h"

using tw::Archive;
using tw::ArchivedFile;

// Lets a Variant be stored in a QVariant, which the test table of hashesAndExtracts() needs for
// its column and QFETCH.
Q_DECLARE_METATYPE(Archive::Variant)

namespace {

using Members = QList<QPair<QString, QByteArray>>;

// Bitwise CRC-32 as zip and 7z list it, computed here so that the expected values don't come from
// the code under test. `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise,
// so the polynomial is applied without a branch. An empty array gives 0.
quint32 crc32Of(const QByteArray& data) {
  quint32 crc = 0xffffffffu;
  for (const char byte : data) {
    crc ^= static_cast<quint8>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The CRC-32 as eight lowercase hex digits, the form ArchivedFile::crc32 is compared in. The zero
// padding matters: the value 0x49f07 becomes "00049f07".
QString crcText(const QByteArray& data) {
  return QStringLiteral("%1").arg(crc32Of(data), 8, 16, QLatin1Char('0'));
}

// Lowercase hex, the form getMD5hash() is compared with.
QString md5Of(const QByteArray& data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

void writeFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  // A failed QVERIFY in a helper records the failure and returns from the helper; the calling test
  // goes on to its next line.
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(content);
}

// A missing or unreadable file reads as empty, so comparing the result with non-empty content also
// proves that the file exists.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the real 7z in `folder`.
bool run7z(const QString& folder, const QStringList& arguments) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start(QStringLiteral("7z"), arguments);
  // The order matters: exit status and code mean something only once the process has finished. A
  // program that cannot be started, runs past 60 seconds, crashes or exits with any code but 0
  // gives false.
  return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0;
}

// Writes each member to `folder` and packs them with 7z into `archive`
// (the archive type follows its extension unless `type` names one), or with
// tar when the archive is a ".tar.gz".
bool pack(const QString& folder, const QString& archive, const Members& members,
          const QStringList& type = {}) {
  // The names are passed on in the order of `members`, so that tests can compare a listing with
  // their own list by position.
  QStringList names;
  for (const auto& member : members) {
    writeFile(folder + QLatin1Char('/') + member.first, member.second);
    names << member.first;
  }
  // Tar runs in `folder` like 7z, so a relative archive name ends up there. `type` plays no part
  // in this branch. The "--" keeps a member name beginning with a dash from being read as an
  // option.
  if (archive.endsWith(QLatin1String(".tar.gz"))) {
    QProcess tar;
    tar.setWorkingDirectory(folder);
    tar.start(QStringLiteral("tar"), QStringList{"-czf", archive, "--"} + names);
    return tar.waitForFinished(60000) && tar.exitStatus() == QProcess::NormalExit &&
           tar.exitCode() == 0;
  }
  // The switches in `type` have to stand before "--", after which 7z reads everything as names.
  // "-spd" turns wildcard matching off, so each name stands for itself alone.
  return run7z(folder, QStringList{QStringLiteral("a")} + type +
                           QStringList{QStringLiteral("-spd"), QStringLiteral("--"), archive} +
                           names);
}

// 7z compresses with Deflate64 on request; only 7z decodes it.
const QStringList DEFLATE64 = {QStringLiteral("-m0=Deflate64")};

// A zip whose members are stored byte for byte under exactly the given names,
// which no archiver would write ("../x", "/x", "C:\x"). With `deflate64` the
// members are marked as compressed with Deflate64 (one stored block each),
// which only 7z reads.
void writeStoredZip(const QString& path, const Members& members, bool deflate64 = false) {
  // The local headers with their data and the central directory grow side by side in two buffers
  // and are joined at the end. Names are not checked or changed, and two members may bear the same
  // one.
  QByteArray local;
  QByteArray central;
  QDataStream localOut(&local, QIODevice::WriteOnly);
  QDataStream centralOut(&central, QIODevice::WriteOnly);
  localOut.setByteOrder(QDataStream::LittleEndian);
  centralOut.setByteOrder(QDataStream::LittleEndian);
  for (const auto& member : members) {
    const QByteArray name = member.first.toUtf8();
    // Where this member's local header starts, so it must be read before the header is written. A
    // member "a.tap" holding "first" takes 30 + 5 + 5 = 40 bytes, which makes 40 the offset of the
    // next one.
    const quint32 offset = static_cast<quint32>(local.size());
    // CRC and size describe the plain content, so both are taken before a block header is put in
    // front of the data.
    const quint32 crc = crc32Of(member.second);
    const auto size = static_cast<quint32>(member.second.size());
    const auto nameSize = static_cast<quint16>(name.size());
    QByteArray data = member.second;
    if (deflate64) {
      QByteArray block;
      QDataStream blockOut(&block, QIODevice::WriteOnly);
      blockOut.setByteOrder(QDataStream::LittleEndian);
      // Header of a final stored block: the byte 1, the length, then the length with its bits
      // inverted. For "first" that is 01 05 00 FA FF. The length has 16 bits, so with `deflate64`
      // a member must stay below 65536 bytes.
      blockOut << quint8(1) << quint16(size) << quint16(~size);
      data.prepend(block);
    }
    // With `deflate64` this is five more than `size`, because it counts the block header too: 10
    // against 5 for "first".
    const auto packed = static_cast<quint32>(data.size());
    // In the zip format 9 stands for Deflate64 and 0 for stored.
    const quint16 method = deflate64 ? 9 : 0;
    // version 2.0, UTF-8 names, 1980-01-01 00:00
    localOut << quint32(0x04034b50) << quint16(20) << quint16(0x0800) << method << quint16(0)
             << quint16(0x21) << crc << packed << size << nameSize << quint16(0);
    // Raw writes, since streaming a QByteArray with << would put its length in front of the bytes.
    localOut.writeRawData(name.constData(), name.size());
    localOut.writeRawData(data.constData(), data.size());
    // Repeats the local header's values and adds its offset. Within this record the CRC-32 stands
    // at byte 16, the packed size at 20 and the plain size at 24; damagedMembersLeaveNoFile()
    // overwrites them at these places, so a changed layout has to be followed there.
    centralOut << quint32(0x02014b50) << quint16(20) << quint16(20) << quint16(0x0800) << method
               << quint16(0) << quint16(0x21) << crc << packed << size << nameSize << quint16(0)
               << quint16(0) << quint16(0) << quint16(0) << quint32(0) << offset;
    centralOut.writeRawData(name.constData(), name.size());
  }
  QByteArray end;
  QDataStream endOut(&end, QIODevice::WriteOnly);
  endOut.setByteOrder(QDataStream::LittleEndian);
  const auto count = static_cast<quint16>(members.size());
  // The end record gives the member count twice, for this disk and for the whole archive, then the
  // size and the start of the central directory. The start equals local.size() because the
  // directory directly follows the local part.
  endOut << quint32(0x06054b50) << quint16(0) << quint16(0) << count << count
         << quint32(central.size()) << quint32(local.size()) << quint16(0);
  // The parts must be joined in this order, or the offsets written above point to the wrong bytes.
  writeFile(path, local + central + end);
}

// Every file and folder below `root`, hidden ones included, relative to it.
QStringList entriesUnder(const QString& root) {
  QStringList entries;
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) entries << QDir(root).relativeFilePath(it.next());
  // QDirIterator promises no order, so expected lists have to be sorted the same way. Capitals
  // come before small letters, and a folder before what it holds: "deep", "deep/er".
  entries.sort();
  return entries;
}

// One line per member, "path|size|crc32", so that a failed QCOMPARE shows what differs. A member
// without a CRC-32 ends in a bare bar, as in "b.tap|7|".
QStringList describe(const QList<ArchivedFile>& files) {
  QStringList lines;
  for (const ArchivedFile& file : files) {
    lines << file.path + QLatin1Char('|') + QString::number(file.size) + QLatin1Char('|') +
                 file.crc32;
  }
  return lines;
}

// The message of the ArchiveError that `action` throws, or an empty string when it runs through.
// Exceptions of other types are not caught here and end the test.
QString failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const tw::ArchiveError& error) {
    return error.message();
  }
  return QString();
}

// Member names that must neither act as switches or wildcards for 7z nor
// lead anything out of its folder.
const QStringList& awkwardNames() {
  // Each name tries something else: a switch, a list file, climbing out, an absolute path, a
  // drive, a backslash, a bare parent folder and a wildcard. Tests add "qz.tap" to these as the
  // neighbour that "q?.tap" would match if it were taken for a pattern.
  static const QStringList names = {"-x.tap",          "@list.tap",   "../evil.tap", "/abs.tap",
                                    "ok/../../up.tap", "C:\\win.tap", "a\\b.tap",    "..",
                                    "q?.tap"};
  return names;
}

// Noise over a few letters: compressible, so 7z does not merely store it.
QByteArray noise(int size) {
  // The fixed seed gives the same bytes on every run, so expected hashes and positions hold. The
  // letters run from 'a' to 'h', which also means that the noise never contains the "PK" of a zip
  // signature.
  QRandomGenerator generator(1982);
  QByteArray bytes(size, Qt::Uninitialized);
  for (char& byte : bytes) byte = static_cast<char>('a' + generator.bounded(8));
  return bytes;
}

}  // namespace

// Each private slot is a test, and a slot ending in "_data" fills the table of rows for the test
// it is named after. Qt Test calls init() before and cleanup() after every row, so rows share no
// files.
class TestArchive : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  // The working folder before init() changed it, for cleanup() to go back to.
  QString startFolder_;

  // Archives go to "data", destinations to "out"; the working folder (where
  // 7z's scratch folder "_temp" lives) is "work".
  QString data(const QString& name = QString()) const { return dir_->filePath("data/" + name); }
  QString out(const QString& name = QString()) const { return dir_->filePath("out/" + name); }
  QString work() const { return dir_->filePath(QStringLiteral("work")); }
  // The only folder on the PATH: the tests meet 7z there, and unar only
  // where they add it.
  QString tools() const { return dir_->filePath(QStringLiteral("tools")); }
  // The PATH as the test found it, kept as raw bytes so that it is restored exactly. addTool()
  // searches it as well, because by then the process's own PATH may hold nothing but tools().
  QByteArray path_;

  // Links the program from the PATH the tests began with into tools();
  // false when it is not installed.
  bool addTool(const QString& name) const {
    // Searches the saved PATH, so this works both in init() and later in a test, after PATH has
    // been narrowed.
    const QString program =
        QStandardPaths::findExecutable(name, QString::fromLocal8Bit(path_).split(QLatin1Char(':')));
    // Linking fails when a link of that name already exists, so adding a tool twice in one test
    // gives false the second time.
    return !program.isEmpty() && QFile::link(program, tools() + QLatin1Char('/') + name);
  }

 private slots:
  void init() {
    // Saved first, before anything below can change the working folder.
    startFolder_ = QDir::currentPath();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // "_temp" is made here, so tests that look at work() afterwards expect exactly that one entry
    // and nothing beside it.
    for (const QString& folder : QStringList{data(), out(), work() + QStringLiteral("/_temp")}) {
      QVERIFY(QDir().mkpath(folder));
    }
    QVERIFY(QDir::setCurrent(work()));
    // Must come before the addTool() calls, which search path_.
    path_ = qgetenv("PATH");
    QVERIFY(QDir().mkpath(tools()));
    QVERIFY(addTool(QStringLiteral("7z")));
    QVERIFY(addTool(QStringLiteral("tar")));
    // Tar starts gzip as a program of its own for ".tar.gz", so gzip has to be on the narrowed
    // PATH too.
    QVERIFY(addTool(QStringLiteral("gzip")));
    // Last, once the links exist. From here on a program can be found by name only if it has been
    // linked into tools().
    qputenv("PATH", QFile::encodeName(tools()));
  }

  void cleanup() {
    qputenv("PATH", path_);
    // The working folder lies inside dir_, so it is left before dir_ is deleted.
    QDir::setCurrent(startFolder_);
    dir_.reset();
  }

  void listsFoldersOnlyForZip_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("zip lists its folder") << "t.zip" << QStringList{"dir/", "dir/b.tap"};
    QTest::newRow("7z passes folders over") << "t.7z" << QStringList{"dir/b.tap"};
  }
  // The folder itself is given to 7z, so both archives get an entry for "dir". The zip listing
  // shows that entry with a trailing slash, the 7z listing leaves it out.
  void listsFoldersOnlyForZip() {
    QFETCH(QString, name);
    QFETCH(QStringList, paths);
    const QByteArray content = "ten bytes\n";
    writeFile(data("dir/b.tap"), content);
    QVERIFY(run7z(data(), {"a", "--", name, "dir"}));
    const Archive archive(data(name));
    const QList<ArchivedFile> files = archive.listFiles();
    QStringList listed;
    for (const ArchivedFile& file : files) listed << file.path;
    QCOMPARE(listed, paths);
    // last() is the file in both rows, since the zip's folder entry comes before it.
    QCOMPARE(files.last().size, qint64(content.size()));
    QCOMPARE(files.last().crc32, crcText(content));
    QCOMPARE(files.last().parent.filepath(), data(name));
  }

  void crc32KeepsItsLeadingZeros_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("zip") << "small.zip";
    QTest::newRow("7z") << "small.7z";
  }
  void crc32KeepsItsLeadingZeros() {
    QFETCH(QString, name);
    // Chosen for its CRC-32 of 00049f07: formatted without padding it would shrink to "49f07" and
    // no longer match a catalogue's eight digits.
    const QByteArray content = "crc4118\n";
    QVERIFY(pack(data(), name, {{"a.tap", content}}));
    const QList<ArchivedFile> files = Archive(data(name)).listFiles();
    QCOMPARE(files.size(), 1);
    // The literal is checked beside crcText(), so that a padding mistake in the helper itself
    // cannot hide one in the code under test.
    QCOMPARE(files.first().crc32, QStringLiteral("00049f07"));
    QCOMPARE(files.first().crc32, crcText(content));
  }

  void fileNamedZipThatIsNoZipFails() {
    writeFile(data("bad.zip"), "this is no archive at all");
    const Archive archive(data("bad.zip"));
    // Before any reading the variant follows from the file name alone; the content is looked at
    // only in listFiles().
    QCOMPARE(archive.variant(), Archive::Variant::ZipArchive);
    const QString message = failureOf([&] { archive.listFiles(); });
    QVERIFY2(message.startsWith("Could not open " + data("bad.zip") + ": "), qPrintable(message));
    // A failed listing has still moved the archive on: the variant is now that of 7z, the last
    // reader. listFiles() changes this state even through a const Archive.
    QCOMPARE(archive.variant(), Archive::Variant::SevenZipArchive);
  }

  void missingZipFailsWithTheSystemsReason() {
    const QString message = failureOf([&] { Archive(data("gone.zip")).listFiles(); });
    // Only the beginning is compared, because the reason after it comes from the system or a
    // library and may be worded differently elsewhere.
    QVERIFY2(message.startsWith("Could not open " + data("gone.zip") + ": "), qPrintable(message));
  }

  void gzipPathStartsAsZipAndSwitches() {
    const QByteArray content = "gzipped tape\n";
    QVERIFY(pack(data(), "x.gzip", {{"a.tap", content}}, {"-tgzip"}));
    const Archive archive(data("x.gzip"));
    QCOMPARE(archive.variant(), Archive::Variant::ZipArchive);
    const QList<ArchivedFile> files = archive.listFiles();
    QCOMPARE(archive.variant(), Archive::Variant::LibArchive);
    // The member is called "x" after the archive "x.gzip", not "a.tap" as the packed file was; 13
    // is the length of "gzipped tape" with its line end.
    QCOMPARE(describe(files), QStringList{"x|13|" + crcText(content)});
    QCOMPARE(files.first().getMD5hash(), md5Of(content));
  }

  void hashesAndExtracts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("type");
    // The reader the archive has settled on after listing and hashing. It shows that a row really
    // went through the reader it is meant for and was not served by another one.
    QTest::addColumn<Archive::Variant>("variantAfter");
    QTest::newRow("deflated zip") << "a.zip" << QStringList{} << Archive::Variant::ZipArchive;
    QTest::newRow("zip in a method libzip lacks")
        << "ppmd.zip" << QStringList{"-tzip", "-mm=PPMd"} << Archive::Variant::LibArchive;
    QTest::newRow("zip in a method only 7z knows")
        << "d64.zip" << QStringList{"-tzip", "-mm=Deflate64"} << Archive::Variant::SevenZipArchive;
    QTest::newRow("7z") << "a.7z" << QStringList{} << Archive::Variant::LibArchive;
    QTest::newRow("7z in a method only 7z knows")
        << "d64.7z" << DEFLATE64 << Archive::Variant::SevenZipArchive;
    QTest::newRow("tar.gz") << "a.tar.gz" << QStringList{} << Archive::Variant::LibArchive;
  }
  void hashesAndExtracts() {
    QFETCH(QString, name);
    QFETCH(QStringList, type);
    QFETCH(Archive::Variant, variantAfter);
    // Larger than one read buffer, so the content is streamed in pieces.
    const QByteArray game = noise(200 * 1024);
    QVERIFY(pack(data(), name, {{"game.tap", game}, {"readme.txt", "read me\n"}}, type));
    // The Archive is a temporary that is gone after this line; the members must carry all they
    // need to be read later.
    const QList<ArchivedFile> files = Archive(data(name)).listFiles();
    QCOMPARE(files.size(), 2);
    const ArchivedFile& member = files.first();
    QCOMPARE(member.path, QStringLiteral("game.tap"));
    QCOMPARE(member.getMD5hash(), md5Of(game));
    // Checked after the hash, because reading a member may also move the archive to another
    // reader.
    QCOMPARE(member.parent.variant(), variantAfter);

    // Neither "deep" nor "deep/er" exists yet, so extractTo() has to create the folders on the
    // way.
    const QString destination = out("deep/er/Game (1984).tap");
    member.extractTo(destination);
    QCOMPARE(readFile(destination), game);
    // A read-only file at the destination is replaced.
    writeFile(destination, "old");
    QVERIFY(QFile::setPermissions(destination, QFile::ReadOwner));
    member.extractTo(destination);
    QCOMPARE(readFile(destination), game);
    QCOMPARE(files.last().getMD5hash(), md5Of("read me\n"));
    // Lists folders and hidden files too, so a staging folder or partial file left beside the
    // destination would show up.
    QCOMPARE(entriesUnder(out()), (QStringList{"deep", "deep/er", "deep/er/Game (1984).tap"}));
    QCOMPARE(entriesUnder(work()), QStringList{"_temp"});
  }

  void sevenZipArchiveWithSeveralMembers() {
    const Members members = {{"a.tap", "first"}, {"b.z80", "second one"}, {"dir/c.tzx", "third"}};
    QVERIFY(pack(data(), "several.7z", members));
    const Archive archive(data("several.7z"));
    const QList<ArchivedFile> files = archive.listFiles();
    QCOMPARE(archive.variant(), Archive::Variant::LibArchive);
    QStringList expected;
    for (const auto& member : members) {
      expected << member.first + '|' + QString::number(member.second.size()) + '|' +
                      crcText(member.second);
    }
    QCOMPARE(describe(files), expected);
    for (int i = 0; i < files.size(); ++i) {
      QCOMPARE(files[i].getMD5hash(), md5Of(members[i].second));
      // getFileName() drops the folders, so "dir/c.tzx" is written as "c.tzx" directly in out().
      files[i].extractTo(out(files[i].getFileName()));
      QCOMPARE(readFile(out(files[i].getFileName())), members[i].second);
    }
  }

  void memberThat7zDoesNotDeliver() {
    QVERIFY(pack(data(), "one.7z", {{"a.tap", "a"}}));
    // A member built by hand from a listing block, although the archive holds nothing of that
    // name. This stands for a listing and an archive that no longer agree.
    const ArchivedFile ghost(Archive(data("one.7z")),
                             QStringLiteral("Path = not-there.tap\nSize = 1"));
    // The two calls fail differently: hashing answers with an empty string, while extracting
    // throws an ArchiveError. Callers have to check for both.
    QCOMPARE(ghost.getMD5hash(), QString());
    const QString message = failureOf([&] { ghost.extractTo(out("ghost.tap")); });
    QVERIFY2(message.startsWith("Could not extract not-there.tap"), qPrintable(message));
    QCOMPARE(entriesUnder(out()), QStringList());
    QCOMPARE(entriesUnder(work()), QStringList{"_temp"});
  }

  void extractionNeverOverwritesAnotherFile_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("zip") << "c.zip";
    QTest::newRow("7z") << "c.7z";
  }
  void extractionNeverOverwritesAnotherFile() {
    QFETCH(QString, name);
    QVERIFY(pack(data(), name, {{"game.tap", "from the archive"}}));
    // This file bears the member's own name, in the folder the member is extracted to. A reader
    // that first unpacked "game.tap" there and renamed it afterwards would destroy it.
    writeFile(out("game.tap"), "already sorted");
    Archive(data(name)).listFiles().first().extractTo(out("Game (1984)(Maker).tap"));
    QCOMPARE(readFile(out("game.tap")), QByteArray("already sorted"));
    QCOMPARE(readFile(out("Game (1984)(Maker).tap")), QByteArray("from the archive"));
    QCOMPARE(entriesUnder(out()), (QStringList{"Game (1984)(Maker).tap", "game.tap"}));
  }

  void removesMembersThenTheArchive_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("zip") << "r.zip";
    QTest::newRow("7z") << "r.7z";
  }
  void removesMembersThenTheArchive() {
    QFETCH(QString, name);
    QVERIFY(pack(data(), name, {{"a.tap", "first"}, {"b.tap", "second"}}));
    const Archive archive(data(name));
    const QList<ArchivedFile> files = archive.listFiles();
    files.first().remove();
    QVERIFY(QFileInfo::exists(data(name)));
    // The same Archive object lists again and must see the rewritten file, not its earlier
    // listing.
    QCOMPARE(describe(archive.listFiles()), QStringList{"b.tap|6|" + crcText("second")});
    // This member was listed before the archive was rewritten and still has to be found. Removing
    // it empties the archive, which then deletes the file itself.
    files.last().remove();
    QVERIFY(!QFileInfo::exists(data(name)));
  }

  void membersOfOneNameAreToldApart() {
    // Two members of one name: each is read and deleted as itself, also
    // after the other has gone and the archive was rewritten.
    writeStoredZip(data("twice.zip"), {{"a.tap", "first"}, {"a.tap", "second one"}});
    const Archive archive(data("twice.zip"));
    const QList<ArchivedFile> files = archive.listFiles();
    QCOMPARE(describe(files),
             (QStringList{"a.tap|5|" + crcText("first"), "a.tap|10|" + crcText("second one")}));
    // The second member is asked for first, so a lookup by name alone, which would find "first",
    // fails here.
    QCOMPARE(files.last().getMD5hash(), md5Of("second one"));
    QCOMPARE(files.first().getMD5hash(), md5Of("first"));
    files.last().extractTo(out("2.tap"));
    files.first().extractTo(out("1.tap"));
    QCOMPARE(readFile(out("1.tap")), QByteArray("first"));
    QCOMPARE(readFile(out("2.tap")), QByteArray("second one"));
    // With the first member gone, "second one" moves from the second place to the first.
    // files.last() still remembers the old listing and must nevertheless reach the right data in
    // the checks below.
    files.first().remove();
    QCOMPARE(describe(archive.listFiles()), QStringList{"a.tap|10|" + crcText("second one")});
    QCOMPARE(files.last().getMD5hash(), md5Of("second one"));
    files.last().remove();
    QVERIFY(!QFileInfo::exists(data("twice.zip")));
    // Shows that the zip reader did all of this itself and no other reader stepped in.
    QCOMPARE(archive.variant(), Archive::Variant::ZipArchive);
  }

  // A member whose data is not what its listing gives never lands under a
  // name, not even in part, whichever reader tried it last; the readable
  // member after it is still read.
  void damagedMembersLeaveNoFile_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("deflate64");
    QTest::newRow("compressed size reads 0") << "packed 0" << false;
    QTest::newRow("data fails its CRC-32") << "flip" << false;
    QTest::newRow("data fails its CRC-32, only 7z reads it") << "flip" << true;
    QTest::newRow("listed size smaller than the data") << "size" << false;
    QTest::newRow("listed size smaller, only 7z reads it") << "size" << true;
    // libarchive checks the local header's CRC-32, which fits the data.
    QTest::newRow("data fits the local header, not the listing") << "central crc" << false;
  }
  void damagedMembersLeaveNoFile() {
    QFETCH(QString, damage);
    QFETCH(bool, deflate64);
    const QByteArray game = noise(3000);
    // A name 7z cannot single out: only the zip reader reads that member.
    const QString readable = deflate64 ? QStringLiteral("other.tap") : QStringLiteral("..");
    writeStoredZip(data("d.zip"), {{"game.tap", game}, {readable, "readable"}}, deflate64);
    QByteArray bytes = readFile(data("d.zip"));
    // Overwrites a 32-bit field, lowest byte first as zip stores it: 1000 becomes E8 03 00 00.
    const auto set32 = [&](int at, quint32 value) {
      for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
    };
    // Start of the first member's central record. Neither the noise nor the word "readable"
    // contains "PK", so the search cannot stop inside the data.
    const int central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    if (damage == "flip") {
      // Finds the content by its first 64 bytes, which works with and without the Deflate64 block
      // header in front. One bit is then changed 1000 bytes in, so the size stays right and only
      // the CRC-32 gives the damage away.
      const int at = bytes.indexOf(game.left(64)) + 1000;
      bytes[at] = static_cast<char>(bytes.at(at) ^ 1);
    } else if (damage == "central crc") {
      // Only the central record changes; the local header keeps the CRC-32 that fits the data.
      set32(central + 16, crc32Of("another game"));
    } else if (damage == "packed 0") {
      // The first local header starts at byte 0, so its packed size is at 18. Both copies are set,
      // to keep the two headers in agreement.
      set32(18, 0);
      set32(central + 20, 0);
    } else {
      // Both headers now list 1000 bytes for a member that holds 3000, so a reader trusting the
      // listing would deliver only a third of it.
      set32(22, 1000);
      set32(central + 24, 1000);
    }
    writeFile(data("d.zip"), bytes);

    const QList<ArchivedFile> files = Archive(data("d.zip")).listFiles();
    // Damage to a member's data must not fail the listing: both members are still shown.
    QCOMPARE(files.size(), 2);
    QCOMPARE(files.first().getMD5hash(), QString());
    const QString message = failureOf([&] { files.first().extractTo(out("Game (1984).tap")); });
    QVERIFY2(message.startsWith("Could not extract game.tap from " + data("d.zip") + ": "),
             qPrintable(message));
    QCOMPARE(entriesUnder(out()), QStringList());
    QCOMPARE(files.last().path, readable);
    files.last().extractTo(out("other.tap"));
    QCOMPARE(readFile(out("other.tap")), QByteArray("readable"));
    QCOMPARE(files.last().getMD5hash(), md5Of("readable"));
  }

  // Members of one name that only 7z reads are told apart by their place,
  // alone and in a batch.
  void sevenZipTellsMembersOfOneNameApart() {
    const Members members = {{"a.tap", "first"}, {"b.tap", "between"}, {"a.tap", "second one"}};
    writeStoredZip(data("twice64.zip"), members, true);
    const QList<ArchivedFile> files = Archive(data("twice64.zip")).listFiles();
    QCOMPARE(files.size(), 3);
    for (int i = 0; i < files.size(); ++i) {
      QCOMPARE(files[i].getMD5hash(), md5Of(members[i].second));
      files[i].extractTo(out(QString::number(i)));
      QCOMPARE(readFile(out(QString::number(i))), members[i].second);
    }
    // Confirms that 7z did serve these members, as the test intends; another reader would make the
    // checks above say nothing about it.
    QCOMPARE(files.first().parent.variant(), Archive::Variant::SevenZipArchive);
    // The batch is asked for members in an order other than the archive's, so results handed out
    // by position in the archive would be mixed up.
    const QList<int> order = {2, 0, 1};
    std::vector<const ArchivedFile*> written;
    // The pointers refer to elements of `files`, which therefore has to stay unchanged as long as
    // `batches` is used.
    for (const int i : order) written.push_back(&files[i]);
    tw::MemberBatches batches(written);
    for (const int i : order) {
      const QString name = QStringLiteral("batch/") + QString::number(i);
      batches.extractTo(files[i], out(name));
      QCOMPARE(readFile(out(name)), members[i].second);
    }
  }

  // Decoding a member for the listing stops at the limit: the member is
  // listed as over it, without a CRC-32.
  void listingStopsAtTheDecodeLimit() {
    // Packed to a few hundred bytes, as a bomb is.
    const QByteArray big = QByteArray("GAME").repeated(768 * 1024);
    QVERIFY(pack(data(), "Game (1985).tap.bz2", {{"a.tap", big}}, {"-tbzip2"}));
    QVERIFY(pack(data(), "big.tar.gz", {{"big.tap", big}, {"small.tap", "small"}}));
    const QList<ArchivedFile> lone = Archive(data("Game (1985).tap.bz2")).listFiles(1024 * 1024);
    QCOMPARE(lone.size(), 1);
    // The bzip2 format records no plain size, so once decoding stops the size is only known to be
    // over the limit.
    QVERIFY(lone.first().size > 1024 * 1024);
    QCOMPARE(lone.first().crc32, QString());
    const QList<ArchivedFile> tar = Archive(data("big.tar.gz")).listFiles(1024 * 1024);
    // A tar header does state the size, so it is listed exactly. The member after the big one is
    // still decoded and gets its CRC-32.
    QCOMPARE(describe(tar), (QStringList{"big.tap|3145728|", "small.tap|5|" + crcText("small")}));
  }

  void removeTakesTheNameLiterally() {
    // "*.tap" is a wildcard to 7z unless told otherwise; the neighbour must stay.
    writeStoredZip(data("w.bin"), {{"*.tap", "star"}, {"a.tap", "plain"}});
    const Archive archive(data("w.bin"));
    archive.listFiles().first().remove();
    QCOMPARE(describe(archive.listFiles()), QStringList{"a.tap|5|" + crcText("plain")});
  }

  void memberNamesStayInsideTheirFolder_data() {
    QTest::addColumn<QString>("archiveName");
    QTest::addColumn<QString>("member");
    QTest::addColumn<bool>("delivered");
    // Read by the zip reader, by libarchive and (Deflate64) by 7z.
    for (const QString& archiveName : QStringList{"evil.zip", "evil.bin", "evil64.bin"}) {
      // Three archives times nine names give 27 rows, each looking at one member of an archive
      // that holds all of them.
      for (const QString& member : awkwardNames()) {
        // 7z takes a member named ".." for a folder and cannot single it out.
        const bool delivered = archiveName != "evil64.bin" || member != "..";
        QTest::addRow("%s %s", qPrintable(archiveName), qPrintable(member))
            << archiveName << member << delivered;
      }
    }
  }
  void memberNamesStayInsideTheirFolder() {
    QFETCH(QString, archiveName);
    QFETCH(QString, member);
    QFETCH(bool, delivered);
    const auto contentOf = [](const QString& name) { return ("content of " + name).toUtf8(); };
    Members members;
    // "qz.tap" is in every archive as the file that a wildcard reading of "q?.tap" would pick up.
    const QStringList names = QStringList(awkwardNames()) << "qz.tap";
    for (const QString& name : names) members.append({name, contentOf(name)});
    writeStoredZip(data(archiveName), members, archiveName == "evil64.bin");
    // Taken after the archive is written and before it is read, over data, out, work and tools
    // together, so that anything reading adds anywhere in them is noticed.
    const QStringList before = entriesUnder(dir_->path());

    const QList<ArchivedFile> files = Archive(data(archiveName)).listFiles();
    // libarchive reads a backslash in a zip's names as a folder separator.
    const auto found = std::find_if(files.begin(), files.end(), [&](const ArchivedFile& file) {
      // Both sides are compared with forward slashes, so the member "a\b.tap" is found even when
      // it is listed as "a/b.tap".
      return QString(file.path).replace(QLatin1Char('\\'), QLatin1Char('/')) ==
             QString(member).replace(QLatin1Char('\\'), QLatin1Char('/'));
    });
    QVERIFY(found != files.end());
    QStringList expected = before;
    if (delivered) {
      QCOMPARE(found->getMD5hash(), md5Of(contentOf(member)));
      found->extractTo(out("dest.tap"));
      QCOMPARE(readFile(out("dest.tap")), contentOf(member));
      expected << "out/dest.tap";
      expected.sort();
    } else {
      // A member that cannot be singled out must fail openly, with an empty hash and an error, and
      // must not yield another member's content.
      QCOMPARE(found->getMD5hash(), QString());
      QVERIFY(!failureOf([&] { found->extractTo(out("dest.tap")); }).isEmpty());
    }
    QCOMPARE(entriesUnder(dir_->path()), expected);
    // Climbing one level out of "out" or "work" stays inside dir_, where the comparison above sees
    // it. This looks one level higher, in the folder that holds dir_ itself.
    const QDir above = QFileInfo(dir_->path()).dir();
    for (const QString& escaped : QStringList{"evil.tap", "up.tap", "abs.tap", "win.tap"}) {
      QVERIFY(!above.exists(escaped));
    }
    QVERIFY(!QFileInfo::exists("/abs.tap"));
  }

  // Members written through batches hold what one-member extraction gives,
  // whatever their names; only the files written remain.
  void batchesDeliverWhatSingleExtractionDoes_data() {
    QTest::addColumn<QString>("archiveName");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("7z, members in folders") << "t.7z" << QStringList{"a/x.tap", "b/y.tap", "z.tap"};
    // Three members share the name "x.tap" once folders and letter case are disregarded, so files
    // staged under their bare names would overwrite each other.
    QTest::newRow("7z, one base name in folders and letter cases")
        << "t.7z" << QStringList{"a/x.tap", "b/x.tap", "X.TAP", "y.tap", "z.tap"};
    QTest::newRow("awkward names read by 7z")
        << "evil64.bin" << (QStringList(awkwardNames()) << "qz.tap");
    QTest::newRow("awkward names read by libarchive")
        << "evil.bin" << (QStringList(awkwardNames()) << "qz.tap");
    QTest::newRow("zip") << "t.zip" << QStringList{"a/x.tap", "y.tap"};
  }
  void batchesDeliverWhatSingleExtractionDoes() {
    QFETCH(QString, archiveName);
    QFETCH(QStringList, names);
    const auto contentOf = [](const QString& name) { return ("content of " + name).toUtf8(); };
    Members members;
    for (const QString& name : names) members.append({name, contentOf(name)});
    // The ".bin" archives hold names that 7z would not pack as given, so they are written by hand.
    if (archiveName.endsWith(".bin"))
      writeStoredZip(data(archiveName), members, archiveName == "evil64.bin");
    else
      QVERIFY(pack(data(), archiveName, members));
    const QStringList before = entriesUnder(dir_->path());

    const QList<ArchivedFile> files = Archive(data(archiveName)).listFiles();
    std::vector<const ArchivedFile*> written;
    for (const ArchivedFile& file : files) written.push_back(&file);
    tw::MemberBatches batches(written);
    // The two destination folders used below; each row has at least two members, so both of them
    // get created.
    QStringList expected = QStringList(before) << "out/a"
                                               << "out/b";
    for (int i = 0; i < files.size(); ++i) {
      // Neighbouring members go to different folders: member 0 to "out/a/0.tap", member 1 to
      // "out/b/1.tap". A batch thus cannot count on a single destination folder.
      const QString destination = QStringLiteral("out/%1/%2.tap").arg(i % 2 ? "b" : "a").arg(i);
      const auto extract = [&] { batches.extractTo(files[i], dir_->filePath(destination)); };
      // 7z cannot single out a member named "..", but gives it among the
      // others of one run.
      extract();
      // libarchive reads a backslash in a zip's names as a folder separator.
      const auto slashed = [](const QByteArray& text) {
        return QString::fromUtf8(text).replace(QLatin1Char('\\'), QLatin1Char('/'));
      };
      // The expected content is built from the listed path, which may have a slash where the
      // packed name had a backslash, so both texts are levelled before comparing.
      QCOMPARE(slashed(readFile(dir_->filePath(destination))), slashed(contentOf(files[i].path)));
      expected << destination;
    }
    expected.sort();
    QCOMPARE(entriesUnder(dir_->path()), expected);
    const QDir above = QFileInfo(dir_->path()).dir();
    for (const QString& escaped : QStringList{"evil.tap", "up.tap", "abs.tap", "win.tap"}) {
      QVERIFY(!above.exists(escaped));
    }
  }

  // One 7z run serves every member: later ones come from the staging folder
  // even once the archive is gone, which goes after the last member, or when
  // the batches end early.
  void batchStagingLastsUntilTheLastMember_data() {
    QTest::addColumn<bool>("allWritten");
    QTest::newRow("every member written") << true;
    QTest::newRow("batches end early") << false;
  }
  void batchStagingLastsUntilTheLastMember() {
    QFETCH(bool, allWritten);
    const Members members = {{"a.tap", "first"}, {"b.tap", "second"}, {"c/d.tap", noise(5000)}};
    // Deflate64 leaves 7z as the only reader, and with it the staging folder this test is about.
    QVERIFY(pack(data(), "t.7z", members, DEFLATE64));
    const QList<ArchivedFile> files = Archive(data("t.7z")).listFiles();
    std::vector<const ArchivedFile*> written;
    for (const ArchivedFile& file : files) written.push_back(&file);
    {
      // Lives in a block of its own, so that its end, and the cleaning up that goes with it, comes
      // before the checks after the block.
      tw::MemberBatches batches(written);
      batches.extractTo(files[0], out("1/a.tap"));
      // The member, the staging folder and the two members still to come.
      QCOMPARE(entriesUnder(out("1")).size(), 4);
      // With the archive deleted, the remaining members can only come from what the first
      // extraction staged.
      QVERIFY(QFile::remove(data("t.7z")));
      if (allWritten) {
        batches.extractTo(files[1], out("2/b.tap"));
        batches.extractTo(files[2], out("2/d.tap"));
        QCOMPARE(readFile(out("2/b.tap")), members[1].second);
        QCOMPARE(readFile(out("2/d.tap")), members[2].second);
        // The staging folder stood in "1", beside the first destination, and is gone as soon as
        // the last member is written, while `batches` still exists.
        QCOMPARE(entriesUnder(out()), (QStringList{"1", "1/a.tap", "2", "2/b.tap", "2/d.tap"}));
      }
    }
    QCOMPARE(readFile(out("1/a.tap")), members[0].second);
    // For the row that ends early, two staged members were never asked for; ending the batches has
    // to remove them together with their folder.
    QVERIFY(!entriesUnder(out()).join('|').contains("tapewright"));
  }

  void archivePathBeginningWithDash_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("zip") << "-a.zip";
    QTest::newRow("7z") << "-a.7z";
  }
  void archivePathBeginningWithDash() {
    QFETCH(QString, name);
    // Packed into the working folder, because the bare name "-a.zip" used below is resolved from
    // there. Without a folder in front, a program could take it for a switch.
    QVERIFY(pack(work(), name, {{"a.tap", "first"}, {"b.tap", "second"}}));
    const Archive archive(name);  // relative to the working folder
    const QList<ArchivedFile> files = archive.listFiles();
    QCOMPARE(files.size(), 2);
    QCOMPARE(files.first().getMD5hash(), md5Of("first"));
    files.first().extractTo(out("a.tap"));
    QCOMPARE(readFile(out("a.tap")), QByteArray("first"));
    files.first().remove();
    files.last().remove();
    QVERIFY(!QFileInfo::exists(name));
  }

  void listingIsParsed_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("entries");
    // Line ends must not stay on the values, the CRC-32 is turned to small letters, and an empty
    // CRC field gives an empty string, not an error.
    QTest::newRow("carriage returns")
        << "----------\r\nPath = a.tap\r\nSize = 5\r\nCRC = 0ABCDEF1\r\n\r\n"
           "Path = b.tap\r\nSize = 7\r\nCRC = \r\n"
        << QStringList{"a.tap|5|0abcdef1", "b.tap|7|"};
    QTest::newRow("no rule: the whole output") << "Path = a.tap\nSize = 1\nCRC = 00000001\n"
                                               << QStringList{"a.tap|1|00000001"};
    QTest::newRow("the header before the last rule is passed over")
        << "--\nPath = x.7z\nType = 7z\n\n----------\nPath = a.tap\nSize = 1\n\n\n"
        << QStringList{"a.tap|1|"};
    // Either marker makes an entry a folder: "Folder = +" or attributes beginning with D. "Folder
    // = -" and attributes with an empty first part belong to files, and d3 shows that a folder may
    // come without a size.
    QTest::newRow("folders by marker or attributes")
        << "----------\nPath = d1\nFolder = +\nSize = 0\n\nPath = d2\nSize = 0\n"
           "Attributes = D drwxr-xr-x\n\nPath = d3\nAttributes = D\n\n"
           "Path = f.tap\nSize = 2\nAttributes = A -rw-r--r--\n\n"
           "Path = g.tap\nSize = 3\nAttributes =  -rw-r--r--\nFolder = -\n"
        << QStringList{"f.tap|2|", "g.tap|3|"};
    // A line is split at its first " = " only, giving the path "a = b.tap", and an error marker
    // counts only where it does not stand in a path.
    QTest::newRow("names holding the separator or a marker")
        << "----------\nPath = a = b.tap\nSize = 4\n\nPath = Errors: c.tap\nSize = 1\n"
        << QStringList{"a = b.tap|4|", "Errors: c.tap|1|"};
    // A rule is a line made of dashes alone; a path that contains ten dashes must not restart the
    // listing.
    QTest::newRow("dashes in a name are no rule")
        << "--\nPath = x.7z\nType = 7z\n\n----------\nPath = a.tap\nSize = 1\n\n"
           "Path = ----------.tap\nSize = 2\n\nPath = b----------\nSize = 3\n"
        << QStringList{"a.tap|1|", "----------.tap|2|", "b----------|3|"};
    // A block without a path names no member and is dropped, whatever other fields it has.
    QTest::newRow("blocks without a path") << "----------\nSize = 3\nCRC = 12345678\n\nnothing\n"
                                           << QStringList{};
  }
  void listingIsParsed() {
    QFETCH(QString, output);
    QFETCH(QStringList, entries);
    // There is no file "x.7z" in the fresh working folder; the parser works from the row's text
    // alone.
    QCOMPARE(describe(Archive(QStringLiteral("x.7z")).parseSevenZipListing(output)), entries);
  }

  void listingErrorsFail_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("errorOutput");
    QTest::addColumn<QString>("message");
    // The reason is put together from the text after "Open ERROR: " and the line below "ERRORS:",
    // joined by a colon.
    QTest::newRow("reason on the error output")
        << "Listing archive: x.7z\n\n\nErrors: 1\n"
        << "\nERROR: x.7z : x.7z\nOpen ERROR: Cannot open the file as [7z] archive\n\n\n"
           "ERRORS:\nUnexpected end of archive\n"
        << "Could not open x.7z: Cannot open the file as [7z] archive: Unexpected end of archive";
    // The password line decides the message, and the "Headers Error" that follows from it is left
    // out.
    QTest::newRow("a password is needed")
        << "Listing archive: x.7z\n\n\nErrors: 1\n"
        << "\nERROR: x.7z : Cannot open encrypted archive. Wrong password?\n\nERRORS:\n"
           "Headers Error\n"
        << "Could not open x.7z: needs a password";
    QTest::newRow("reason in the listing") << "Error: x.7z is not supported\r\n\r\nErrors: 1\r\n"
                                           << ""
                                           << "Could not open x.7z: x.7z is not supported";
    // The listing still names a member, yet the errors in the archive's own block make it fail.
    // The reason ends before "Physical Size = 1609", which is a field again.
    QTest::newRow("reasons in the archive's block")
        << "Listing archive: x.zip\n\n--\nPath = x.zip\nType = zip\nERRORS:\n"
           "Unexpected end of archive\nPhysical Size = 1609\n\n----------\nPath = a.tap\n"
           "Size = 3000\n\n\nErrors: 1\n"
        << ""
        << "Could not open x.7z: Unexpected end of archive";
  }
  void listingErrorsFail() {
    QFETCH(QString, output);
    QFETCH(QString, errorOutput);
    QFETCH(QString, message);
    const Archive archive(QStringLiteral("x.7z"));
    QCOMPARE(failureOf([&] { archive.parseSevenZipListing(output, errorOutput); }), message);
  }

  void entryFromNoDataFails() {
    // A blank and a line end count as no data at all.
    const QString message = failureOf([] { ArchivedFile(Archive("x.7z"), " \n"); });
    QCOMPARE(message, QStringLiteral("Could not initialize ArchiveFile with no data."));
  }

  void namesForDestinations_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("folders");
    QTest::newRow("slashes") << "dir/sub/a.tap"
                             << "a.tap" << QStringList{"dir", "sub"};
    QTest::newRow("backslashes") << "dir\\sub\\a.tap"
                                 << "a.tap" << QStringList{"dir", "sub"};
    QTest::newRow("climbing") << "../../a.tap"
                              << "a.tap" << QStringList{};
    QTest::newRow("absolute") << "/abs/a.tap"
                              << "a.tap" << QStringList{"abs"};
    // The drive "C:" is dropped entirely and does not turn into a folder name.
    QTest::newRow("drive") << "C:\\games\\a.tap"
                           << "a.tap" << QStringList{"games"};
    // Dots are left out, not resolved: "ok" stays although ".." follows it, so "ok/./../x" gives
    // the folders "ok" and "x".
    QTest::newRow("dots inside") << "ok/./../x/a.tap"
                                 << "a.tap" << QStringList{"ok", "x"};
    // Nothing usable is left of "..", and since a file needs some name it becomes "_".
    QTest::newRow("only dots") << ".."
                               << "_" << QStringList{};
    QTest::newRow("plain") << "a.tap"
                           << "a.tap" << QStringList{};
  }
  void namesForDestinations() {
    QFETCH(QString, path);
    QFETCH(QString, fileName);
    QFETCH(QStringList, folders);
    // A path is enough to make a member; the size and CRC-32 lines may be absent.
    const ArchivedFile file(Archive("x.7z"), "Path = " + path);
    QCOMPARE(file.getFileName(), fileName);
    QCOMPARE(file.getSafeFolders(), folders);
  }

  // Without 7z everything is read in process; only a method libarchive
  // lacks and deleting a member from an archive other than a zip need it,
  // and say so.
  void without7z() {
    // All archives are packed now, while 7z can still be found.
    QVERIFY(pack(data(), "z.zip", {{"a.tap", "first"}, {"b.tap", "second"}}));
    QVERIFY(pack(data(), "z.7z", {{"a.tap", "first"}, {"b.tap", "second"}}));
    QVERIFY(pack(data(), "z.tar.gz", {{"a.tap", "first"}}));
    QVERIFY(pack(data(), "d64.7z", {{"a.tap", "first"}}, DEFLATE64));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "");
    // Runs on every way out of the test, including the early return of a failed check.
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });

    for (const QString& name : QStringList{"z.zip", "z.7z", "z.tar.gz"}) {
      const QList<ArchivedFile> files = Archive(data(name)).listFiles();
      QVERIFY(!files.isEmpty());
      QCOMPARE(files.first().getMD5hash(), md5Of("first"));
      files.first().extractTo(out(name));
      QCOMPARE(readFile(out(name)), QByteArray("first"));
    }
    // The message must name the program and also tell the user how to install it.
    const auto needs7z = [](const QString& message) {
      return message.contains("7z") && message.contains("apt-get install p7zip-full");
    };
    QString message = failureOf([&] { Archive(data("d64.7z")).listFiles(); });
    QVERIFY2(message.startsWith("Could not open " + data("d64.7z")) && needs7z(message),
             qPrintable(message));
    const QList<ArchivedFile> in7z = Archive(data("z.7z")).listFiles();
    message = failureOf([&] { in7z.first().remove(); });
    QVERIFY2(message.startsWith("Could not delete a.tap from ") && needs7z(message),
             qPrintable(message));
    // The failed deletion has left the archive as it was, with both members.
    QCOMPARE(Archive(data("z.7z")).listFiles().size(), 2);
    const QList<ArchivedFile> inZip = Archive(data("z.zip")).listFiles();
    // Members of a zip are deleted in process, down to the removal of the empty archive.
    inZip.first().remove();
    inZip.last().remove();
    QVERIFY(!QFileInfo::exists(data("z.zip")));
  }

  // Formats no free program writes, or that hold one file without a name: a
  // lone compressed file is one member named after the archive, whatever
  // its header kept and whatever its content looks like (a disk image
  // beginning with zero blocks is no empty tar).
  void loneFilesAndRar_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("member");
    // Tar marks its end with blocks of 512 zero bytes. The rows have four, two and one of them, so
    // an image could be mistaken for a tar without members.
    QTest::addColumn<int>("zeros");  // leading zero bytes of the content
    QTest::newRow("RAR 4, stored") << "game.rar"
                                   << "Game (1984).tap" << 0;
    QTest::newRow("gzip is named after the archive, not its header") << "renamed.gz"
                                                                     << "renamed" << 0;
    QTest::newRow("bzip2 is named after the archive") << "Game (1985).tap.bz2"
                                                      << "Game (1985).tap" << 0;
    QTest::newRow("gzip of an image beginning with zero blocks") << "Disk (1986).trd.gz"
                                                                 << "Disk (1986).trd" << 2048;
    QTest::newRow("bzip2 of an image beginning with zero blocks") << "Disk (1987).trd.bz2"
                                                                  << "Disk (1987).trd" << 1024;
    QTest::newRow("xz of an image beginning with zero blocks") << "Disk (1988).trd.xz"
                                                               << "Disk (1988).trd" << 512;
  }
  void loneFilesAndRar() {
    QFETCH(QString, name);
    QFETCH(QString, member);
    QFETCH(int, zeros);
    // The content is 3000 bytes long in each row: with 2048 zeros, 952 letters follow.
    const QByteArray content = QByteArray(zeros, '\0') + noise(3000 - zeros);
    if (name.endsWith(".rar")) {
      QVERIFY(fixture::writeStoredRar(data(name), member, content));
    } else {
      const QString type = name.endsWith(".gz")   ? "-tgzip"
                           : name.endsWith(".xz") ? "-txz"
                                                  : "-tbzip2";
      // The packed file is called "a.tap" in every row, so a listing that shows this name took it
      // from the compressed file and not from the archive's own name.
      QVERIFY(pack(data(), name, {{"a.tap", content}}, {type}));
    }
    const Archive archive(data(name));
    const QList<ArchivedFile> files = archive.listFiles();
    QCOMPARE(archive.variant(), Archive::Variant::LibArchive);
    QCOMPARE(describe(files), QStringList{member + "|3000|" + crcText(content)});
    QCOMPARE(files.first().getMD5hash(), md5Of(content));
    files.first().extractTo(out("x.tap"));
    QCOMPARE(readFile(out("x.tap")), content);
  }

  // Only an archive whose listing itself is encrypted fails whole.
  void encryptedListingNeedsAPassword_data() {
    QTest::addColumn<bool>("withUnar");
    QTest::newRow("7z") << false;
    QTest::newRow("unar, then 7z") << true;
  }
  void encryptedListingNeedsAPassword() {
    QFETCH(bool, withUnar);
    // addTool() links the program as it checks for it, so for this row it is on the PATH from here
    // on.
    if (withUnar && !addTool(QStringLiteral("lsar"))) QSKIP("unar is not installed");
    if (withUnar) QVERIFY(addTool(QStringLiteral("unar")));
    // "-mhe=on" encrypts the headers as well, so not even the member names can be read without the
    // password.
    QVERIFY(pack(data(), "locked.7z", {{"a.tap", "secret"}}, {"-pSECRET", "-mhe=on"}));
    const QString message = failureOf([&] { Archive(data("locked.7z")).listFiles(); });
    QCOMPARE(message,
             "Could not open " + data("locked.7z") + ": it is encrypted and needs a password");
  }

  // An encrypted member is listed as such, and its plain neighbours are
  // read whatever reader serves them; nothing else of the archive is lost.
  void encryptedMemberLeavesItsNeighbours_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withUnar");
    QTest::addColumn<bool>("encryptedFirst");
    QTest::newRow("7z, encrypted member added last") << "mixed.7z" << false << false;
    QTest::newRow("7z, encrypted member added first") << "mixed.7z" << false << true;
    QTest::newRow("7z through unar, encrypted member added last") << "mixed.7z" << true << false;
    QTest::newRow("7z through unar, encrypted member added first") << "mixed.7z" << true << true;
    QTest::newRow("RAR, encrypted member between") << "mixed.rar" << false << false;
    QTest::newRow("RAR, encrypted member first") << "mixed.rar" << false << true;
  }
  void encryptedMemberLeavesItsNeighbours() {
    QFETCH(QString, name);
    QFETCH(bool, withUnar);
    QFETCH(bool, encryptedFirst);
    if (withUnar && !addTool(QStringLiteral("lsar"))) QSKIP("unar is not installed");
    if (withUnar) QVERIFY(addTool(QStringLiteral("unar")));
    const Members plain = {{"a.tap", noise(4000)}, {"c.tap", "third"}};
    const Members locked = {{"b.tap", "secret"}};
    if (name.endsWith(".rar")) {
      QList<fixture::RarMember> members = {{"a.tap", plain[0].second, false},
                                           {"c.tap", plain[1].second, false}};
      // Inserted at 0 the order is b, a, c; at 1 it is a, b, c.
      members.insert(encryptedFirst ? 0 : 1, {"b.tap", "secret", true});
      QVERIFY(fixture::writeStoredRar(data(name), members));
    } else {
      // Two runs into one archive, the names left open.
      if (encryptedFirst) QVERIFY(pack(data(), name, locked, {"-pSECRET"}));
      // 7z adds to an archive that already exists, so a password given in one run applies to the
      // members of that run alone.
      QVERIFY(pack(data(), name, plain));
      if (!encryptedFirst) QVERIFY(pack(data(), name, locked, {"-pSECRET"}));
    }

    const QList<ArchivedFile> files = Archive(data(name)).listFiles();
    QCOMPARE(files.size(), 3);
    QStringList encrypted;
    for (const ArchivedFile& file : files) {
      if (file.encrypted) {
        encrypted << file.path;
        QCOMPARE(failureOf([&] { file.extractTo(out(file.path)); }),
                 "Could not extract b.tap from " + data(name) +
                     ": it is encrypted and needs a password");
        continue;
      }
      // Chosen by path, since the position of a member differs from row to row.
      const QByteArray& content = file.path == "a.tap" ? plain[0].second : plain[1].second;
      QCOMPARE(file.getMD5hash(), md5Of(content));
      file.extractTo(out(file.path));
      QCOMPARE(readFile(out(file.path)), content);
    }
    QCOMPARE(encrypted, QStringList{"b.tap"});
    // The refused extraction must not have left an empty or partial "b.tap".
    QCOMPARE(entriesUnder(out()), (QStringList{"a.tap", "c.tap"}));
  }

  // What neither the zip reader nor libarchive reads (arj here, as RAR 2.0
  // in collections) goes to unar before 7z, each member checked against the
  // listing; a failure names every reader tried.
  void unarReadsWhatLibarchiveCannot() {
    if (!addTool(QStringLiteral("lsar")) || !addTool(QStringLiteral("arj")))
      QSKIP("unar or arj is not installed");
    const Members members = {{"a.tap", noise(3000)}, {"b b.tap", "second"}};
    for (const auto& member : members) writeFile(data(member.first), member.second);
    QProcess arj;
    arj.setWorkingDirectory(data());
    // "-m0" stores the members uncompressed, which the search for the plain bytes further down
    // relies on.
    arj.start(QStringLiteral("arj"), {"a", "-y", "-m0", "old.arj", "a.tap", "b b.tap"});
    QVERIFY(arj.waitForFinished(60000) && arj.exitCode() == 0);
    // Without unar (nor 7z, which reads arj too) the archive fails, and says
    // what was tried.
    QVERIFY(QFile::remove(tools() + "/7z"));
    QString message = failureOf([&] { Archive(data("old.arj")).listFiles(); });
    // The reasons come in the order the readers were tried: libarchive, unar, 7z. The lister lsar
    // is present here, but unar itself is not yet.
    QVERIFY2(message.startsWith("Could not open " + data("old.arj") + ": libarchive: ") &&
                 message.contains("; unar: ") && message.contains("apt-get install unar") &&
                 message.contains("; 7z: "),
             qPrintable(message));

    QVERIFY(addTool(QStringLiteral("unar")));
    const Archive archive(data("old.arj"));
    const QList<ArchivedFile> files = archive.listFiles();
    QCOMPARE(archive.variant(), Archive::Variant::UnarArchive);
    QCOMPARE(describe(files), (QStringList{"a.tap|3000|" + crcText(members[0].second),
                                           "b b.tap|6|" + crcText(members[1].second)}));
    for (int i = 0; i < files.size(); ++i) {
      QCOMPARE(files[i].getMD5hash(), md5Of(members[i].second));
      files[i].extractTo(out(QString::number(i)));
      QCOMPARE(readFile(out(QString::number(i))), members[i].second);
    }

    // Stored data changed under its listed CRC-32: unar gives it as it is,
    // the check refuses it, and no file is left.
    QFile file(data("old.arj"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const int at = bytes.indexOf(members[0].second.left(64));
    // The archive's headers come first, so a position of 0 or -1 means that the content was not
    // found as stored.
    QVERIFY(at > 0);
    // Swaps one letter for another, so the length, and with it every later position in the file,
    // stays as it was.
    bytes[at] = bytes[at] == 'a' ? 'b' : 'a';
    QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
    // Closed before extracting, so that the changed byte has reached the disk when the readers
    // open the archive.
    file.close();
    // The member comes from the listing made before the change, so its CRC-32 is that of the
    // original content.
    message = failureOf([&] { files[0].extractTo(out("damaged.tap")); });
    QVERIFY2(message.contains("unar: its content fails the CRC-32") && message.contains("7z: "),
             qPrintable(message));
    QVERIFY(!QFileInfo::exists(out("damaged.tap")));
  }

  // Content read in the listing is written from memory, even once the
  // archive is gone; a second write of the member decodes it again.
  void contentComesFromTheListing() {
    const Members members = {{"a.tap", noise(4000)}, {"b.tap", "second"}};
    QVERIFY(pack(data(), "k.7z", members));
    const QList<ArchivedFile> files = Archive(data("k.7z")).listFiles();
    // Renamed after the listing, so the archive's path leads nowhere during the next steps.
    QVERIFY(QFile::rename(data("k.7z"), data("moved.7z")));
    files.first().extractTo(out("a.tap"));
    QCOMPARE(readFile(out("a.tap")), members.first().second);
    // The kept content is given out once; this second write needs the archive again and fails with
    // its name in the message.
    QVERIFY(failureOf([&] { files.first().extractTo(out("again.tap")); }).contains("k.7z"));
    QVERIFY(QFile::rename(data("moved.7z"), data("k.7z")));
    files.first().extractTo(out("again.tap"));
    QCOMPARE(readFile(out("again.tap")), members.first().second);
  }
};

// Makes a main() with a QCoreApplication, so the tests run without a display. The generated file
// included below is needed because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestArchive)
#include "test_archive.moc"
