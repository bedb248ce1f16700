// Catalogued files are named exactly as their DAT names them: a catalogue is
// built from a small DAT, and files of those contents are sorted under other
// names.
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "classes/catalogue/catalogue_builder.h"
#include "classes/catalogue/database.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/sort/sort_options.h"
#include "classes/sort/sorter.h"
#include "settings.h"
#include "support/dat_fixtures.h"
#include "support/sort_fixture.h"

namespace {

// Names whose fields, written back by the naming rules, come out otherwise:
// a set missing its third tape, machine groups, two publishers in an order
// that is not alphabetical, and a release with two further dumps; and titles
// that homebrew files bear as bare names, one of them x-rated.
const QStringList DAT_NAMES = {
    QStringLiteral("Home Knitter, The (1984)(Meadowmarsh)(Tape 1 of 3 Side A)[m tzxtools].tap"),
    QStringLiteral("Home Knitter, The (1984)(Meadowmarsh)(Tape 1 of 3 Side B)[m tzxtools].tap"),
    QStringLiteral("Home Knitter, The (1984)(Meadowmarsh)(Tape 2 of 3 Side A)[m tzxtools].tap"),
    QStringLiteral("Assemblertools (1984)(Individual Software Service)(16K-48K)(DE).tap"),
    QStringLiteral("Luxecopy v3.5 (1994)(Maslo, Victor)(Pentagon 128)(RU).tap"),
    QStringLiteral("Xas v7.44 (19xx)(Max Petrov - Creator).tap"),
    QStringLiteral("Tujad (1986)(Ariolasoft UK).tap"),
    QStringLiteral("Tujad (1986)(Ariolasoft UK)[a].tap"),
    QStringLiteral("Tujad (1986)(Ariolasoft UK)[a2].tap"),
    QStringLiteral("Hello (1994)(Power Soft).tap"),
    QStringLiteral("Maze (1984)(Stell)[adult].tap"),
    QStringLiteral("Loader (1986)(Loader Soft).tap"),
};
const QString TUJAD = QStringLiteral("Tujad (1986)(Ariolasoft UK)");

QByteArray contentOf(const QString& name) {
  return fixture::datContentOf(name);
}

QByteArray datOf(const QStringList& names) {
  return fixture::datOf(QStringLiteral("Sinclair ZX Spectrum - Applications - [TAP]"), names);
}

QStringList fileNames(const QStringList& paths) {
  QStringList names;
  for (const QString& path : paths) names << path.section(QLatin1Char('/'), -1);
  names.sort();
  return names;
}

}  // namespace

Q_DECLARE_METATYPE(tw::Sorter::Match)

class TestExactNames : public QObject {
  Q_OBJECT

  std::unique_ptr<fixture::WorkFolder> work_;
  std::unique_ptr<tw::Database> db_;

  QString at(const QString& relative) const { return work_->at(relative); }

 private slots:
  void init() {
    work_ = std::make_unique<fixture::WorkFolder>();
    QVERIFY(work_->isValid());
    const QString dat = at(QStringLiteral("dats/Sinclair ZX Spectrum - Applications - [TAP].dat"));
    QVERIFY(fixture::writeFile(dat, datOf(DAT_NAMES)));
    tw::CatalogueBuildOptions build;
    build.inputs = QStringList{dat};
    build.output = at(QStringLiteral("catalogue.db"));
    QCOMPARE(tw::buildCatalogue(build).files, DAT_NAMES.size());
    db_ = std::make_unique<tw::Database>(build.output);
  }

  void cleanup() {
    db_.reset();
    work_.reset();
  }

  // Plain files and archive members alike, whatever they are called, under
  // either form of the TOSEC file-name pattern.
  void sortedFilesTakeTheirDatNames_data() {
    QTest::addColumn<QString>("pattern");
    QTest::newRow("TOSEC structure") << tw::TOSEC_COMPLIANT_FILENAME_STRUCTURE;
    QTest::newRow("TOSECName placeholder") << QStringLiteral("{TOSECName}");
  }
  void sortedFilesTakeTheirDatNames() {
    QFETCH(QString, pattern);
    for (int i = 0; i < DAT_NAMES.size(); ++i) {
      const QByteArray content = contentOf(DAT_NAMES[i]);
      const QString name = QStringLiteral("file%1.tap").arg(i);
      QVERIFY(i % 3 == 0 ? fixture::makeArchive(at(QStringLiteral("in/set%1.zip").arg(i)),
                                                {{name, content}})
                         : fixture::writeFile(at(QStringLiteral("in/") + name), content));
    }
    tw::SortOptions options;
    options.input_locations = QStringList{at(QStringLiteral("in"))};
    options.output_location = at(QStringLiteral("sorted"));
    options.output_filename_structure = pattern;
    options.include_alternate = true;
    tw::Sorter run(*db_, options);
    run.sortFiles();
    QCOMPARE(run.files_skipped, 0);
    QStringList expected = DAT_NAMES;
    expected.sort();
    QCOMPARE(fileNames(fixture::filesBelow(at(QStringLiteral("sorted")))), expected);
  }

  // How the examination knew each file, as identify and the report say it.
  void howFilesAreKnown_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("genuine");
    QTest::addColumn<tw::Sorter::Match>("match");
    QTest::newRow("content, under a bare name") << "t.tap" << true << tw::Sorter::Match::Md5;
    QTest::newRow("listed CRC-32") << "pack.zip#t.tap" << true << tw::Sorter::Match::Crc32;
    QTest::newRow("TOSEC-style name, other content")
        << TUJAD + ".tap" << false << tw::Sorter::Match::Name;
    QTest::newRow("bare name of a catalogued title")
        << "tujad.tap" << false << tw::Sorter::Match::None;
    QTest::newRow("bare name with a version") << "Tujad v2.tap" << false << tw::Sorter::Match::None;
  }
  void howFilesAreKnown() {
    QFETCH(QString, source);
    QFETCH(bool, genuine);
    QFETCH(tw::Sorter::Match, match);
    const QByteArray content = genuine ? contentOf(TUJAD + ".tap") : QByteArray("homebrew tape");
    const int hash = source.indexOf(QLatin1Char('#'));
    const QString path = at(QStringLiteral("in/") + source.left(hash));
    QVERIFY(hash < 0 ? fixture::writeFile(path, content)
                     : fixture::makeArchive(path, {{source.mid(hash + 1), content}}));
    tw::SortOptions options;
    options.output_location = at(QStringLiteral("sorted"));
    tw::Sorter run(*db_, options);
    const std::vector<tw::Sorter::Examined> examined = run.examineInputPath(path);
    QCOMPARE(int(examined.size()), 1);
    QCOMPARE(examined.front().match, match);
    QCOMPARE(run.known_counts[static_cast<std::size_t>(match)], 1);
    QCOMPARE(int(run.files_known_by_name.size()), match == tw::Sorter::Match::Name ? 1 : 0);
  }

  // A bare name says nothing of the content: such files are unknown, kept
  // under their own names whatever the filters, however many share a name.
  void bareNamesAreUnknownContent() {
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/hello.tap")), "homebrew demo"));
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/maze.tap")), "homebrew maze"));
    QStringList expected = {QStringLiteral("Unknown Files/hello.tap"),
                            QStringLiteral("Unknown Files/maze.tap"),
                            QStringLiteral("Unknown Files/loader.tap")};
    for (int i = 0; i < 12; ++i) {
      QVERIFY(fixture::writeFile(at(QStringLiteral("in/tape%1/loader.tap").arg(i)),
                                 "loader of tape " + QByteArray::number(i)));
      if (i > 0) expected << QStringLiteral("Unknown Files/loader_%1.tap").arg(i + 1);
    }
    tw::SortOptions options;
    options.input_locations = QStringList{at(QStringLiteral("in"))};
    options.output_location = at(QStringLiteral("sorted"));
    options.include_xrated = false;
    tw::Sorter run(*db_, options);
    run.sortFiles();
    QCOMPARE(run.files_skipped, 0);
    QCOMPARE(run.counts.filtered, 0);
    QCOMPARE(run.known_counts[static_cast<std::size_t>(tw::Sorter::Match::None)], 14);
    expected.sort();
    QCOMPARE(fixture::filesBelow(at(QStringLiteral("sorted"))), expected);
  }

  // A file known by its TOSEC-style name only is named from the game's
  // title, year and publisher with its own flags and notes, and never bears
  // a name the DAT gives to other content, whether that content is in the
  // run or not, met before or after it.
  void nameMatchesAreNamedFromTheirGame_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("genuine_in");  // where the DAT's own dump lies, if anywhere
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("own spelling of the title, own flags and other titles")
        << "tujad (1986)(ariolasoft uk)[cr Foo][aka Tujad II].tap" << QString()
        << QStringList{TUJAD + "[cr Foo][aka Tujad II].tap"};
    QTest::newRow("DAT name on other content")
        << TUJAD + ".tap" << QString() << QStringList{TUJAD + "[a3].tap"};
    QTest::newRow("DAT name on other content, the DAT's dump met first")
        << TUJAD + ".tap"
        << "first" << QStringList{TUJAD + ".tap", TUJAD + "[a3].tap"};
    QTest::newRow("DAT name on other content, the DAT's dump met after")
        << TUJAD + ".tap"
        << "second" << QStringList{TUJAD + ".tap", TUJAD + "[a3].tap"};
    QTest::newRow("own further-dump mark that the DAT gives to other content")
        << TUJAD + "[a].tap" << QString() << QStringList{TUJAD + "[a3].tap"};
    QTest::newRow("own further-dump mark kept")
        << TUJAD + "[a].tzx" << QString() << QStringList{TUJAD + "[a].tzx"};
  }
  void nameMatchesAreNamedFromTheirGame() {
    QFETCH(QString, source);
    QFETCH(QString, genuine_in);
    QFETCH(QStringList, expected);
    const QString other =
        genuine_in == QLatin1String("first") ? QStringLiteral("second") : QStringLiteral("first");
    QVERIFY(fixture::writeFile(at(other + QLatin1Char('/') + source), "a mislabelled tape"));
    if (!genuine_in.isEmpty())
      QVERIFY(fixture::writeFile(at(genuine_in + QStringLiteral("/genuine.tap")),
                                 contentOf(TUJAD + ".tap")));
    QVERIFY(QDir().mkpath(at(genuine_in.isEmpty() ? QStringLiteral("second") : genuine_in)));
    tw::SortOptions options;
    options.input_locations =
        QStringList{at(QStringLiteral("first")), at(QStringLiteral("second"))};
    options.output_location = at(QStringLiteral("sorted"));
    options.include_alternate = true;
    tw::Sorter run(*db_, options);
    run.sortFiles();
    QCOMPARE(run.files_skipped, 0);
    QCOMPARE(fileNames(fixture::filesBelow(at(QStringLiteral("sorted")))), expected);
  }

  // Where the content is not the catalogue's, or the name is shortened, the
  // fields name the file; filters go on reading the fields either way.
  void fieldsNameWhatTheDatDoesNot() {
    db_->loadCache();
    const QString dat_name = DAT_NAMES.at(4);
    tw::Game* game = db_->getGameByFileMD5(fixture::md5Of(contentOf(dat_name)));
    QVERIFY(game);
    tw::GameFile* known = game->findFileByMD5(fixture::md5Of(contentOf(dat_name)));
    QCOMPARE(known->getOutputName(), dat_name);
    QCOMPARE(known->getOutputName(QStringLiteral("{Publisher} - {TOSECName}")),
             QStringLiteral("Maslo, Victor - ") + dat_name);
    QCOMPARE(known->getMachineType(), QStringLiteral("Pentagon 128K"));
    QVERIFY(known->getOutputName({}, 90) != dat_name);

    tw::RecordArena arena;
    tw::GameFile* other = arena.make<tw::GameFile>(at(QStringLiteral("in/") + dat_name));
    other->md5 = fixture::md5Of("another dump");
    other->importCredentialsFromGame(game, true);
    QCOMPARE(other->getDatName(), QString());
  }
};

QTEST_GUILESS_MAIN(TestExactNames)
#include "test_exact_names.moc"
