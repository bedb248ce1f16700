// Sources that change while a run that deletes them goes on: rewritten,
// appended to, replaced, or archives read as nothing. Each stays, and the run
// counts and reports it as changed, never as sorted.
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtTest>
#include <cstdio>
#include <functional>
#include <memory>

#include "classes/archives/archive_handler.h"
#include "classes/base/errors.h"
#include "classes/base/progress_sink.h"
#include "classes/catalogue/database.h"
#include "classes/files/hash_cache.h"
#include "classes/records/game_file.h"
#include "classes/sort/sort_options.h"
#include "classes/sort/sorter.h"
#include "support/sort_fixture.h"

using fixture::CatalogueFile;
using fixture::CatalogueGame;

namespace {

const QByteArray MANIC = "manic miner tape image";
const QByteArray JSW = "jet set willy tape";
const QString MANIC_NAME = QStringLiteral("Manic Miner (1983)(Bug-Byte).tap");

// Calls `change` once, when the run begins to place its files: after every
// source was examined, before any was written or deleted.
class ChangeBeforePlacing : public tw::ProgressSink {
 public:
  explicit ChangeBeforePlacing(std::function<void()> change) : change_(std::move(change)) {}
  void updateProgressBar(qint64, std::optional<qint64>, const QString& label) override {
    if (label.startsWith(QLatin1String("Redistributing")) && change_) {
      change_();
      change_ = nullptr;
    }
  }

 private:
  std::function<void()> change_;
};

}  // namespace

class TestChangedSources : public QObject {
  Q_OBJECT

  std::unique_ptr<fixture::WorkFolder> work_;
  std::unique_ptr<tw::Database> db_;
  tw::RecordArena arena_;

  QString at(const QString& relative) const { return work_->at(relative); }

  // A delete-on sort of "in" into "sorted", with `change` made before placing.
  std::unique_ptr<tw::Sorter> sortChanging(const std::function<void()>& change) {
    ChangeBeforePlacing sink(change);
    tw::SortOptions options;
    options.input_locations = QStringList{at(QStringLiteral("in"))};
    options.output_location = at(QStringLiteral("sorted"));
    options.delete_source_files = true;
    options.gui = &sink;
    auto run = std::make_unique<tw::Sorter>(*db_, options);
    run->sortFiles();
    run->gui = nullptr;
    return run;
  }

  // An archive put in the place of `path` by a rename, as a download does.
  bool replaceArchive(const QString& path, const fixture::Members& members,
                      const QString& type = QStringLiteral("zip")) {
    const QString made = at(QStringLiteral("new.") + type);
    return fixture::makeArchive(made, members, type) &&
           std::rename(qPrintable(made), qPrintable(path)) == 0;
  }

  static QStringList membersOf(const QString& archive) {
    QStringList paths;
    for (const tw::ArchivedFile& entry : tw::Archive(archive).listFiles()) paths << entry.path;
    paths.sort();
    return paths;
  }

 private slots:
  void init() {
    work_ = std::make_unique<fixture::WorkFolder>();
    QVERIFY(work_->isValid());
    QVERIFY(fixture::writeCatalogue(
        at(QStringLiteral("catalogue.db")),
        {{1, "Manic Miner", "Bug-Byte", "1983", "Arcade Game - Action", {CatalogueFile{MANIC}}},
         {2,
          "Jet Set Willy",
          "Software Projects",
          "1984",
          "Arcade Game - Action",
          {CatalogueFile{JSW, "tzx"}}}}));
    db_ = std::make_unique<tw::Database>(at(QStringLiteral("catalogue.db")));
  }
  void cleanup() {
    db_.reset();
    work_.reset();
  }

  // A plain source, or its duplicate, changed after its examination: it
  // stays with its new content, whether the output held its old content
  // already or the run wrote it.
  void changedPlainSourceStays_data() {
    QTest::addColumn<QString>("changed");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("in_place");
    for (const bool in_place : {false, true}) {
      const char* where = in_place ? "already in place" : "written";
      for (const char* how : {"rewritten at the same size", "appended to", "replaced"})
        QTest::addRow("%s, %s", how, where) << "in/m.tap" << QString::fromLatin1(how) << in_place;
      QTest::addRow("duplicate rewritten, %s", where)
          << "in/dup/copy.tap" << QStringLiteral("rewritten at the same size") << in_place;
    }
  }
  void changedPlainSourceStays() {
    QFETCH(QString, changed);
    QFETCH(QString, how);
    QFETCH(bool, in_place);
    const bool duplicate = changed.contains(QLatin1String("dup"));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/m.tap")), MANIC));
    if (duplicate) QVERIFY(fixture::writeFile(at(changed), MANIC));
    if (in_place) QVERIFY(fixture::writeFile(at(QStringLiteral("sorted/") + MANIC_NAME), MANIC));
    QByteArray now = MANIC;
    now[0] = 'M';
    if (how.startsWith(QLatin1String("appended"))) now = MANIC + " and more";
    const auto run = sortChanging([&] {
      if (how == QLatin1String("replaced")) {
        QVERIFY(fixture::writeFile(at(QStringLiteral("new.tap")), now));
        QCOMPARE(std::rename(qPrintable(at(QStringLiteral("new.tap"))), qPrintable(at(changed))),
                 0);
      } else {
        QVERIFY(fixture::writeFile(at(changed), now));
      }
    });

    QCOMPARE(fixture::readFile(at(changed)), now);
    // A changed duplicate fails its proof; a changed file of its own is kept
    // as changed during the run.
    QCOMPARE(run->counts.failed, duplicate ? 1 : 0);
    QCOMPARE(run->counts.changed, duplicate ? 0 : 1);
    QCOMPARE(run->counts.already_in_place + run->counts.sorted, duplicate ? 1 : 0);
    QCOMPARE(run->counts.duplicates, 0);
    // A duplicate's content is compared with the file placed first.
    QVERIFY2(run->errors.contains(duplicate ? at(changed)
                                            : QStringLiteral("Kept ") + at(changed) +
                                                  QStringLiteral(": changed during the run")),
             qPrintable(run->errors));
    // The unchanged source of a duplicate goes.
    QCOMPARE(QFileInfo::exists(at(QStringLiteral("in/m.tap"))), !duplicate);
  }

  // An archive replaced after its examination stays whole, with the members
  // it now holds that the run never examined.
  void replacedArchiveStays_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("alone");
    for (const QString type : {"zip", "7z"}) {
      QTest::addRow("%s, its only member placed", qPrintable(type)) << type << true;
      QTest::addRow("%s, two members placed", qPrintable(type)) << type << false;
    }
  }
  void replacedArchiveStays() {
    QFETCH(QString, type);
    QFETCH(bool, alone);
    const QString archive = at(QStringLiteral("in/pack.") + type);
    fixture::Members members = {{"m.tap", MANIC}};
    if (!alone) members.push_back({"j.tzx", JSW});
    QVERIFY(fixture::makeArchive(archive, members, type));
    fixture::Members replacing = members;
    replacing.push_back({"never examined.tap", "a file the run never saw"});
    const auto run = sortChanging([&] { QVERIFY(replaceArchive(archive, replacing, type)); });

    QStringList expected;
    for (const auto& [name, content] : replacing) expected << name;
    expected.sort();
    QCOMPARE(membersOf(archive), expected);
    QCOMPARE(run->counts.changed, int(members.size()));
    QCOMPARE(run->counts.sorted, 0);
    QVERIFY2(run->errors.contains(QStringLiteral(": changed during the run")),
             qPrintable(run->errors));
  }

  // A zip damaged after its listing, so that 7z takes it for a nameless
  // compressed stream while the zip still holds its members: deleting one
  // of them never takes the archive with the others, whatever a reader
  // counts in it.
  void archiveReadAsNothingStays() {
    const QString archive = at(QStringLiteral("in/pack.zip"));
    QVERIFY(fixture::makeArchive(archive, {{"m.tap", MANIC}, {"j.tzx", JSW}}));
    const QList<tw::ArchivedFile> members = tw::Archive(archive).listFiles();
    const QByteArray damaged = "BZh91AY&SY" + fixture::readFile(archive);
    QVERIFY(fixture::writeFile(archive, damaged));
    QVERIFY_THROWS_EXCEPTION(tw::ArchiveError, tw::ArchivedFile::removeAll({&members.front()}));
    QCOMPARE(fixture::readFile(archive), damaged);
  }

  // On FAT, whose file times step by two seconds, a source rewritten at the
  // same size right after its examination keeps its whole stamp: it is read
  // again before it goes, and stays.
  void rewriteThatKeepsTheStampStays() {
    // mkfs.vfat lies in a folder only root's search path holds.
    const auto tool = [](const char* name) {
      const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
      return found.isEmpty()
                 ? QStandardPaths::findExecutable(QString::fromLatin1(name), {"/sbin", "/usr/sbin"})
                 : found;
    };
    // The unmounting tool of FUSE 2 or of FUSE 3, whichever is there.
    const QString fusermount =
        tool("fusermount").isEmpty() ? tool("fusermount3") : tool("fusermount");
    for (const char* name : {"mkfs.vfat", "fusefat"}) {
      if (tool(name).isEmpty()) QSKIP(qPrintable(QStringLiteral("needs ") + QLatin1String(name)));
    }
    if (fusermount.isEmpty()) QSKIP("needs fusermount");
    const QString image = at(QStringLiteral("fat.img"));
    const QString mount = at(QStringLiteral("fat"));
    QVERIFY(QDir().mkpath(mount));
    QCOMPARE(
        QProcess::execute(tool("mkfs.vfat"), {QStringLiteral("-C"), image, QStringLiteral("4096")}),
        0);
    if (QProcess::execute(QStringLiteral("fusefat"),
                          {QStringLiteral("-o"), QStringLiteral("rw+"), image, mount}) != 0)
      QSKIP("FUSE is not available here");
    const auto unmount = qScopeGuard([&] {
      QProcess::execute(fusermount, {QStringLiteral("-u"), mount});
    });

    tw::SortOptions options;
    options.input_locations = QStringList{mount};
    options.output_location = at(QStringLiteral("sorted"));
    options.delete_source_files = true;
    options.cache = false;
    tw::Sorter run(*db_, options);
    const QString source = mount + QStringLiteral("/m.tap");
    QByteArray now = MANIC;
    now[0] = 'M';
    for (int attempt = 0;; ++attempt) {
      QVERIFY(fixture::writeFile(source, MANIC));
      run.noteExamined(source);
      const std::optional<tw::FileStamp> examined = tw::FileStamp::of(source);
      QVERIFY(fixture::writeFile(source, now));
      const std::optional<tw::FileStamp> rewritten = tw::FileStamp::of(source);
      QVERIFY(examined && rewritten);
      if (examined->sameState(*rewritten)) break;
      if (attempt == 3) QSKIP("the file times stepped on between the two writes every time");
    }
    tw::GameFile* file = arena_.make<tw::GameFile>();
    file->src = source;
    file->dest = at(QStringLiteral("sorted/M.tap"));
    file->md5 = fixture::md5Of(MANIC);
    QVERIFY(fixture::writeFile(file->dest, MANIC));
    run.removeAllSourceFiles(file);
    QCOMPARE(fixture::readFile(source), now);
    QVERIFY2(run.errors.contains(QStringLiteral(": changed during the run")),
             qPrintable(run.errors));
  }
};

QTEST_GUILESS_MAIN(TestChangedSources)
#include "test_changed_sources.moc"
