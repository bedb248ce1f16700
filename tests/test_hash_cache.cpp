// The hash cache on real files, real archives and real SQLite files: a
// changed file misses, an entry made within a timestamp step of its file's
// times is not trusted (on real FAT and exFAT file systems too), an unchanged
// archive is listed from the cache, two processes share one cache, a damaged
// cache is set aside and rebuilt.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <utility>

#include "classes/archives/archive_handler.h"
#include "classes/base/sqlite_connection.h"
#include "classes/files/content_hasher.h"
#include "classes/files/hash_cache.h"
#include "support/files.h"

namespace {

// Set in the environment of this program run as a helper process: the
// folder whose files it hashes through the process's cache.
const char* const HASH_FOLDER_VARIABLE = "HASH_CACHE_TEST_FOLDER";

// Hashes every tape of the folder and lists every archive twice through the
// cache, as a sort does.
int hashFolder(const QString& folder) {
  const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
  for (int round = 0; round < 2; ++round) {
    for (const QString& name : names) {
      const QString path = folder + QLatin1Char('/') + name;
      if (name.endsWith(QLatin1String(".zip"))) {
        const QList<tw::ArchivedFile> members = tw::Archive(path).listFiles();
        if (members.size() != 1 || members.front().path != QLatin1String("member.tap")) return 1;
      } else if (tw::ContentHasher::md5Of(path) != fixture::md5Of(fixture::readFile(path))) {
        return 1;
      }
    }
  }
  return 0;
}

// Path, size, CRC-32 and MD5 of every member, as the archive lists them.
QStringList memberLines(const QList<tw::ArchivedFile>& members) {
  QStringList lines;
  for (const tw::ArchivedFile& member : members)
    lines << QStringList{member.path, QString::number(member.size), member.crc32,
                         member.getMD5hash()}
                 .join(QLatin1Char(' '));
  return lines;
}

// A FUSE file system of `type` ("vfat" or "exfat") on an image made in
// `folder`, mounted there as a card or a stick is, and unmounted when it goes.
// Its driver keeps the times of the time `zone` (TZ) when one is given.
class FuseMount {
 public:
  FuseMount(const QString& type, const QString& folder, const QString& zone)
      : mount_point_(folder + QStringLiteral("/mnt")), zone_(zone) {
    problem_ = mount(type, folder + QStringLiteral("/image"));
  }
  ~FuseMount() {
    // Lazily: the zip reader may keep an archive of it open till the end.
    if (mounted_)
      run(QStringLiteral("fusermount"), {QStringLiteral("-u"), QStringLiteral("-z"), mount_point_});
    if (!loop_device_.isEmpty())
      run(QStringLiteral("losetup"), {QStringLiteral("-d"), loop_device_});
  }
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  // Why there is no mount; empty when there is.
  const QString& problem() const { return problem_; }
  const QString& path() const { return mount_point_; }

 private:
  // Runs a program to its end: what went wrong, or empty.
  QString run(const QString& program, const QStringList& arguments,
              QString* output = nullptr) const {
    QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty())
      found = QStandardPaths::findExecutable(
          program, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (found.isEmpty()) return program + QStringLiteral(" is not installed");
    QProcess process;
    if (!zone_.isEmpty()) {
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert(QStringLiteral("TZ"), zone_);
      process.setProcessEnvironment(environment);
    }
    process.start(found, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
      return program + QStringLiteral(" failed: ") +
             QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (output) *output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return {};
  }

  QString mount(const QString& type, const QString& image) {
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse"))) return QStringLiteral("no /dev/fuse");
    QDir().mkpath(mount_point_);
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(32 * 1024 * 1024))
      return QStringLiteral("cannot make an image");
    file.close();
    const bool fat = type == QLatin1String("vfat");
    QString failure = run(QStringLiteral("mkfs.") + type, {image});
    if (!failure.isEmpty()) return failure;
    if (fat) {
      failure = run(QStringLiteral("fusefat"),
                    {QStringLiteral("-o"), QStringLiteral("rw+"), image, mount_point_});
    } else {
      failure = run(QStringLiteral("mount.exfat-fuse"), {image, mount_point_});
      // Run by root it mounts block devices only.
      if (!failure.isEmpty() &&
          run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image},
              &loop_device_)
              .isEmpty())
        failure = run(QStringLiteral("mount.exfat-fuse"), {loop_device_, mount_point_});
    }
    if (!failure.isEmpty()) return failure;
    mounted_ = true;
    if (QStorageInfo(mount_point_).rootPath() != QDir(mount_point_).canonicalPath())
      return type + QStringLiteral(" was not mounted");
    return {};
  }

  QString mount_point_;
  QString zone_;
  QString loop_device_;
  bool mounted_ = false;
  QString problem_;
};

// The MD5 of `path` through the process's cache, and whether it was computed.
std::pair<QString, bool> cachedMd5(const QString& path) {
  bool computed = false;
  const QString md5 = tw::HashCache::md5(path, {}, [&] {
    computed = true;
    return fixture::md5Of(fixture::readFile(path));
  });
  return {md5, computed};
}

}  // namespace

class TestHashCache : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;

  QString at(const QString& relative) const { return dir_->filePath(relative); }
  QString cachePath() const { return at(QStringLiteral("cache/tapewright/hashes.db")); }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(at(QStringLiteral("cache"))));
    // The process's cache opens anew, in this test's folder.
    tw::HashCache::setEnabled(false);
    tw::HashCache::setEnabled(true);
    // The files a test writes are hashed at once: their entries are trusted
    // as on a file system that keeps exact times. The tests of the rule for
    // coarser times tell their own step.
    tw::HashCache::setTimestampStep(1);
  }

  void cleanup() {
    tw::HashCache::setEnabled(false);
    tw::HashCache::setTimestampStep(0);
    dir_.reset();
  }

  void cacheLivesInTheUsersCacheFolder() {
    QCOMPARE(tw::HashCache::defaultPath(), cachePath());
    qputenv("XDG_CACHE_HOME", "relative/folder");
    QCOMPARE(tw::HashCache::defaultPath(),
             QDir::homePath() + QStringLiteral("/.cache/tapewright/hashes.db"));
  }

  // Any change of the file misses, even one that keeps its size or content.
  void changedFileMisses_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("touched") << "touch";
    QTest::newRow("rewritten, same size") << "rewrite";
    QTest::newRow("replaced by another file") << "replace";
  }
  void changedFileMisses() {
    QFETCH(QString, change);
    const QString path = at(QStringLiteral("in/game.tap"));
    QVERIFY(fixture::writeFile(path, "first content"));
    const QString first = fixture::md5Of("first content");
    QCOMPARE(cachedMd5(path), std::make_pair(first, true));
    QCOMPARE(cachedMd5(path), std::make_pair(first, false));

    QByteArray content = "first content";
    QFile file(path);
    if (change == QLatin1String("touch")) {
      QVERIFY(file.open(QIODevice::ReadWrite));
      QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                               QFileDevice::FileModificationTime));
      file.close();
    } else if (change == QLatin1String("rewrite")) {
      content = "other content";
      QVERIFY(fixture::writeFile(path, content));
    } else {
      content = "replacement content";
      QVERIFY(fixture::writeFile(path + QStringLiteral(".new"), content));
      QVERIFY(QFile::remove(path));
      QVERIFY(QFile::rename(path + QStringLiteral(".new"), path));
    }
    QCOMPARE(cachedMd5(path), std::make_pair(fixture::md5Of(content), true));
    QCOMPARE(cachedMd5(path), std::make_pair(fixture::md5Of(content), false));

    // Kept across processes: the entry is in the file once the cache closes.
    tw::HashCache::setEnabled(false);
    tw::HashCache cache(cachePath());
    const auto stamp = tw::FileStamp::of(path);
    QVERIFY(stamp);
    QCOMPARE(cache.find(*stamp, {}), fixture::md5Of(content));
  }

  // The examination's own route: a file is answered by its status alone
  // while it is unchanged (a digest planted for that state is what comes
  // back, so the file was not read), and read again once it changed.
  void hasherAnswersUnchangedFilesFromTheCache() {
    const QString path = at(QStringLiteral("in/game.tap"));
    QVERIFY(fixture::writeFile(path, "first content"));
    QCOMPARE(tw::ContentHasher::md5Of(path), fixture::md5Of("first content"));
    tw::HashCache::setEnabled(false);
    {
      tw::HashCache cache(cachePath());
      const auto stamp = tw::FileStamp::of(path);
      QVERIFY(stamp);
      QCOMPARE(cache.find(*stamp, {}), fixture::md5Of("first content"));
      cache.store(*stamp, {}, fixture::md5Of("planted"));
    }
    tw::HashCache::setEnabled(true);
    QCOMPARE(tw::ContentHasher::md5Of(path), fixture::md5Of("planted"));
    QVERIFY(fixture::writeFile(path, "other content"));
    QCOMPARE(tw::ContentHasher::md5Of(path), fixture::md5Of("other content"));
  }

  void offMeansComputed() {
    const QString path = at(QStringLiteral("in/game.tap"));
    QVERIFY(fixture::writeFile(path, "content"));
    QVERIFY(cachedMd5(path).second);
    tw::HashCache::setEnabled(false);
    QVERIFY(cachedMd5(path).second);
    QVERIFY(cachedMd5(path).second);
  }

  // An unchanged archive is listed from the cache, digests included, without
  // being read: a listing planted in the cache for its state is what comes
  // back. Once the archive changes, or its entry is no sound listing, the
  // archive itself is read again.
  void archiveListingKeptWhileUnchanged_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("change");
    QTest::newRow("zip, touched") << QString("zip") << QString("touch");
    QTest::newRow("7z, rewritten with the same members") << QString("7z") << QString("rewrite");
    QTest::newRow("zip, a member deleted") << QString("zip") << QString("delete");
    QTest::newRow("7z, a member deleted") << QString("7z") << QString("delete");
    QTest::newRow("7z, entry damaged") << QString("7z") << QString("damage");
  }
  void archiveListingKeptWhileUnchanged() {
    QFETCH(QString, type);
    QFETCH(QString, change);
    const QString path = at(QStringLiteral("in/games.") + type);
    const fixture::Members members{{QStringLiteral("Alpha.tap"), "alpha tape"},
                                   {QStringLiteral("disks/Beta.dsk"), "beta disk"}};
    QVERIFY(fixture::makeArchive(path, members, type));
    const QStringList real = memberLines(tw::Archive(path).listFiles());
    QCOMPARE(real, (QStringList{"Alpha.tap 10 " + fixture::crc32Of("alpha tape") + " " +
                                    fixture::md5Of("alpha tape"),
                                "disks/Beta.dsk 9 " + fixture::crc32Of("beta disk") + " " +
                                    fixture::md5Of("beta disk")}));

    tw::HashCache::setEnabled(false);
    const auto stamp = tw::FileStamp::of(path);
    QVERIFY(stamp);
    {
      tw::HashCache cache(cachePath());
      QCOMPARE(cache.listingCount(), 1);
      const std::optional<tw::ArchiveListing> kept = cache.findListing(*stamp);
      QVERIFY(kept);
      QCOMPARE(kept->members.size(), std::size_t(2));
      tw::ArchiveListing planted = *kept;
      planted.members.push_back(planted.members.front());
      planted.members.back().path = QStringLiteral("Planted.tap");
      planted.members.back().md5 = fixture::md5Of("planted");
      cache.storeListing(*stamp, planted);
    }
    tw::HashCache::setEnabled(true);
    const QList<tw::ArchivedFile> listed = tw::Archive(path).listFiles();
    QCOMPARE(listed.size(), 3);
    QCOMPARE(listed.back().path, QStringLiteral("Planted.tap"));
    QCOMPARE(listed.back().crc32, fixture::crc32Of("alpha tape"));
    // Digests the listing gave (libarchive's) come from the cache as well.
    if (type == QLatin1String("7z"))
      QCOMPARE(listed.back().getMD5hash(), fixture::md5Of("planted"));

    QStringList expected = real;
    if (change == QLatin1String("touch")) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::ReadWrite));
      QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60),
                               QFileDevice::FileModificationTime));
    } else if (change == QLatin1String("rewrite")) {
      const QString again = at(QStringLiteral("again.") + type);
      QVERIFY(fixture::makeArchive(again, members, type));
      QVERIFY(QFile::remove(path));
      QVERIFY(QFile::rename(again, path));
    } else if (change == QLatin1String("delete")) {
      listed.front().remove();
      expected.removeFirst();
    } else {
      tw::HashCache::setEnabled(false);
      tw::SqliteConnection connection(cachePath());
      connection.execute(
          QStringLiteral("UPDATE listings SET members = substr(members, 1, length(members) - 3)"));
      tw::HashCache::setEnabled(true);
    }
    QCOMPARE(memberLines(tw::Archive(path).listFiles()), expected);
    QCOMPARE(memberLines(tw::Archive(path).listFiles()), expected);
  }

  // Two processes hash the same files and list the same archives at once,
  // each writing in several transactions; the cache stays sound and holds
  // every digest and every listing.
  void sharedByTwoProcesses() {
    const QString folder = at(QStringLiteral("in"));
    constexpr int FILES = 1200;
    constexpr int ARCHIVES = 300;
    for (int i = 0; i < FILES; ++i) {
      QVERIFY(fixture::writeFile(folder + QStringLiteral("/file%1.tap").arg(i),
                                 QByteArray::number(i) + " tape"));
    }
    const QString archive = at(QStringLiteral("member.zip"));
    QVERIFY(fixture::makeArchive(archive, {{QStringLiteral("member.tap"), "member"}}));
    for (int i = 0; i < ARCHIVES; ++i)
      QVERIFY(QFile::copy(archive, folder + QStringLiteral("/archive%1.zip").arg(i)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(HASH_FOLDER_VARIABLE), folder);
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), at(QStringLiteral("cache")));
    QProcess first;
    QProcess second;
    for (QProcess* process : {&first, &second}) {
      process->setProcessEnvironment(environment);
      process->start(QCoreApplication::applicationFilePath(), {});
    }
    for (QProcess* process : {&first, &second}) {
      QVERIFY(process->waitForFinished(120000));
      QCOMPARE(process->exitStatus(), QProcess::NormalExit);
      QCOMPARE(process->exitCode(), 0);
    }
    tw::HashCache::setEnabled(false);
    tw::HashCache cache(cachePath());
    QCOMPARE(cache.size(), FILES);
    QCOMPARE(cache.listingCount(), ARCHIVES);
    for (int i = 0; i < FILES; i += 97) {
      const QString path = folder + QStringLiteral("/file%1.tap").arg(i);
      QCOMPARE(cache.find(*tw::FileStamp::of(path), {}),
               fixture::md5Of(QByteArray::number(i) + " tape"));
    }
  }

  // An entry made within one timestamp step of its file's times may predate
  // a write that kept the stamp: it is not trusted, the file is read again
  // and the entry kept anew, trusted once it was made a step after them.
  void entryWithinAStepIsReadAgain_data() {
    QTest::addColumn<bool>("listing");
    QTest::newRow("digest") << false;
    QTest::newRow("archive listing") << true;
  }
  void entryWithinAStepIsReadAgain() {
    QFETCH(bool, listing);
    constexpr int STEP_MS = 1000;
    tw::HashCache::setTimestampStep(qint64(STEP_MS) * 1000000);
    const QString path = at(QStringLiteral("in/game.zip"));
    QVERIFY(fixture::writeFile(path, "content"));
    int reads = 0;
    const auto look = [&] {
      if (listing) {
        tw::HashCache::listing(path, [&] {
          ++reads;
          return tw::ArchiveListing{0, {{QStringLiteral("game.tap"), 0, 0, 7, {}, {}, false}}};
        });
      } else {
        tw::HashCache::md5(path, {}, [&] {
          ++reads;
          return fixture::md5Of("content");
        });
      }
      return reads;
    };
    QCOMPARE(look(), 1);
    QCOMPARE(look(), 2);
    QTest::qSleep(STEP_MS + 100);
    QCOMPARE(look(), 3);
    QCOMPARE(look(), 3);
    // Kept so in the file.
    tw::HashCache::setEnabled(false);
    tw::HashCache cache(cachePath());
    const auto stamp = tw::FileStamp::of(path);
    QVERIFY(stamp);
    QVERIFY(listing ? cache.findListing(*stamp).has_value() : !cache.find(*stamp, {}).isEmpty());
  }

  // On the file systems of cards and sticks, whose times are in whole
  // seconds, a file or an archive rewritten at its size in the second it was
  // read keeps its stamp: it is read again, and an entry older than the
  // step is trusted again.
  void coarseTimesOfRealFileSystems_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("archive");
    QTest::addColumn<QString>("zone");
    QTest::newRow("FAT, file") << "vfat" << false << QString();
    QTest::newRow("FAT, archive") << "vfat" << true << QString();
    QTest::newRow("exFAT, file") << "exfat" << false << QString();
    QTest::newRow("exFAT, archive") << "exfat" << true << QString();
    // This driver reads the local times it wrote as if they were another
    // zone's: every time it gives is hours off the clock.
    QTest::newRow("FAT, file, times 5:45 off") << "vfat" << false << "NPT-5:45";
  }
  void coarseTimesOfRealFileSystems() {
    QFETCH(QString, type);
    QFETCH(bool, archive);
    QFETCH(QString, zone);
    tw::HashCache::setTimestampStep(0);
    const FuseMount mount(type, at(QStringLiteral("card")), zone);
    if (!mount.problem().isEmpty())
      QSKIP(qPrintable(QStringLiteral("no FUSE %1: %2").arg(type, mount.problem())));
    const QByteArray first = "first content";
    const QByteArray other = "other content";
    // What is written: the content, or a zip holding it that is as large as
    // the other's.
    QByteArray first_bytes = first;
    QByteArray other_bytes = other;
    if (archive) {
      QVERIFY(fixture::makeArchive(at(QStringLiteral("first.zip")), {{"game.tap", first}}, "zip",
                                   true));
      QVERIFY(fixture::makeArchive(at(QStringLiteral("other.zip")), {{"game.tap", other}}, "zip",
                                   true));
      first_bytes = fixture::readFile(at(QStringLiteral("first.zip")));
      other_bytes = fixture::readFile(at(QStringLiteral("other.zip")));
      QCOMPARE(first_bytes.size(), other_bytes.size());
    }
    const QString path = mount.path() + (archive ? "/game.zip" : "/game.tap");
    // What the examination finds: the file's digest, or the member's listed
    // CRC-32 and its digest.
    const auto examined = [&] {
      if (!archive) return tw::ContentHasher::md5Of(path);
      const QList<tw::ArchivedFile> members = tw::Archive(path).listFiles();
      return members.size() == 1 ? members.front().crc32 + ' ' + members.front().getMD5hash()
                                 : QString();
    };
    const auto expected = [&](const QByteArray& content) {
      return archive ? fixture::crc32Of(content) + ' ' + fixture::md5Of(content)
                     : fixture::md5Of(content);
    };
    // Rewritten in the step it was read in; tried again when the clock
    // passed into the next step in between.
    std::optional<tw::FileStamp> after;
    qint64 rewritten_ms = 0;
    bool kept_stamp = false;
    for (int attempt = 0; attempt < 5 && !kept_stamp; ++attempt) {
      QVERIFY(fixture::writeFile(path, first_bytes));
      QCOMPARE(examined(), expected(first));
      const auto before = tw::FileStamp::of(path);
      QVERIFY(fixture::writeFile(path, other_bytes));
      after = tw::FileStamp::of(path);
      rewritten_ms = QDateTime::currentMSecsSinceEpoch();
      QVERIFY(before && after);
      kept_stamp = after->sameState(*before);
    }
    QVERIFY(kept_stamp);
    QCOMPARE(examined(), expected(other));
    QCOMPARE(examined(), expected(other));

    // Once the rewrite is two seconds old, FAT's step, the file is read once
    // more, and then no longer. (Both drivers cut times down to their step.)
    QTest::qSleep(
        int(std::max<qint64>(0, rewritten_ms + 2100 - QDateTime::currentMSecsSinceEpoch())));
    // A FUSE driver may hand out its own times once the kernel's copies of
    // them expire: a new stamp, read once more, and trusted from then on.
    bool trusted = false;
    for (int attempt = 0; attempt < 3 && !trusted; ++attempt) {
      QCOMPARE(examined(), expected(other));
      if (!archive) {
        trusted = cachedMd5(path) == std::make_pair(fixture::md5Of(other), false);
      } else {
        tw::HashCache::setEnabled(false);
        {
          tw::HashCache cache(cachePath());
          const auto stamp = tw::FileStamp::of(path);
          QVERIFY(stamp);
          trusted = cache.findListing(*stamp).has_value();
        }
        tw::HashCache::setEnabled(true);
      }
    }
    QVERIFY(trusted);
  }

  // A cache made before entries had their moment of hashing, and shared with
  // a program of that time: the file is kept, and what it holds, or what
  // such a program adds, is read again before it is trusted.
  void entriesWithoutAMomentAreReadAgain() {
    const QString path = at(QStringLiteral("in/game.tap"));
    QVERIFY(fixture::writeFile(path, "content"));
    const auto stamp = tw::FileStamp::of(path);
    QVERIFY(stamp);
    QVERIFY(QDir().mkpath(QFileInfo(cachePath()).path()));
    const auto plant = [&] {
      tw::SqliteConnection old(cachePath());
      old.execute(QStringLiteral(
          "CREATE TABLE IF NOT EXISTS digests (path TEXT NOT NULL, member TEXT NOT NULL, device "
          "INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL, mtime_ns INTEGER NOT "
          "NULL, ctime_ns INTEGER NOT NULL, md5 TEXT NOT NULL, PRIMARY KEY (path, member)) "
          "WITHOUT ROWID"));
      old.execute(QStringLiteral("INSERT OR REPLACE INTO digests (path, member, device, inode, "
                                 "size, mtime_ns, ctime_ns, md5) VALUES (?, '', ?, ?, ?, ?, ?, ?)"),
                  {stamp->path, stamp->device, stamp->inode, stamp->size, stamp->mtime_ns,
                   stamp->ctime_ns, fixture::md5Of("planted")});
      old.execute(QStringLiteral("PRAGMA user_version = 1"));
    };
    for (int round = 0; round < 2; ++round) {
      plant();
      tw::HashCache::setEnabled(true);
      QCOMPARE(cachedMd5(path), std::make_pair(fixture::md5Of("content"), true));
      QCOMPARE(cachedMd5(path), std::make_pair(fixture::md5Of("content"), false));
      tw::HashCache::setEnabled(false);
    }
    tw::HashCache cache(cachePath());
    QCOMPARE(cache.size(), 1);
    QVERIFY(!QFileInfo::exists(cachePath() + QStringLiteral(".damaged")));
  }

  // A file that is not a sound cache is never read from: it is set aside
  // whole and a new cache takes its place.
  void damagedCacheIsSetAsideAndRebuilt_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("not a database") << "text";
    QTest::newRow("another program's database") << "other";
    QTest::newRow("cut short") << "cut";
  }
  void damagedCacheIsSetAsideAndRebuilt() {
    QFETCH(QString, damage);
    const QString path = at(QStringLiteral("in/game.tap"));
    QVERIFY(fixture::writeFile(path, "content"));
    const auto stamp = tw::FileStamp::of(path);
    QVERIFY(stamp);
    QVERIFY(QDir().mkpath(QFileInfo(cachePath()).path()));
    if (damage == QLatin1String("text")) {
      QVERIFY(fixture::writeFile(cachePath(), QByteArray(8192, 'x')));
    } else if (damage == QLatin1String("other")) {
      tw::SqliteConnection other(cachePath());
      other.execute(QStringLiteral("CREATE TABLE digests (name TEXT, md5 TEXT)"));
    } else {
      {
        tw::HashCache cache(cachePath());
        for (int i = 0; i < 3000; ++i) {
          tw::FileStamp other = *stamp;
          other.path += QString::number(i);
          cache.store(other, {}, fixture::md5Of(QByteArray::number(i)));
        }
        cache.store(*stamp, {}, fixture::md5Of("wrong"));
      }
      QFile file(cachePath());
      QVERIFY(file.open(QIODevice::ReadWrite));
      QVERIFY(file.resize(file.size() / 2));
    }
    const QByteArray damaged = fixture::readFile(cachePath());

    tw::HashCache cache(cachePath());
    QCOMPARE(cache.size(), 0);
    QCOMPARE(cache.find(*stamp, {}), QString());
    cache.store(*stamp, {}, fixture::md5Of("content"));
    cache.flush();
    QCOMPARE(cache.find(*stamp, {}), fixture::md5Of("content"));
    QCOMPARE(fixture::readFile(cachePath() + QStringLiteral(".damaged")), damaged);
  }

  void goneFilesArePruned() {
    tw::HashCache cache(cachePath());
    for (const QString& name : {QStringLiteral("kept.tap"), QStringLiteral("gone.tap")}) {
      QVERIFY(fixture::writeFile(at(name), name.toUtf8()));
      cache.store(*tw::FileStamp::of(at(name)), {}, fixture::md5Of(name.toUtf8()));
      cache.store(*tw::FileStamp::of(at(name)), QStringLiteral("member.tap"),
                  fixture::md5Of("member"));
    }
    QVERIFY(QFile::remove(at(QStringLiteral("gone.tap"))));
    QCOMPARE(cache.prune(), 2);
    QCOMPARE(cache.size(), 2);
  }
};

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet(HASH_FOLDER_VARIABLE))
    return hashFolder(qEnvironmentVariable(HASH_FOLDER_VARIABLE));
  QCoreApplication application(argc, argv);
  TestHashCache test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_hash_cache.moc"
