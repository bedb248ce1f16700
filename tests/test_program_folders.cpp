// Where a copy of the program finds its catalogue and keeps the user's files,
// for real program folders laid out as a build folder and as an installation.
#include <QTemporaryDir>
#include <QtTest>

#include "classes/base/program_folders.h"
#include "support/files.h"

using tw::ProgramFolders;

// Each row of locate_data() is a small file tree. locate() builds it, points HOME and the XDG
// variables at it and compares what locateProgramFolders() returns. Those variables belong to the
// whole process, so each row sets or unsets all four before the call.
class TestProgramFolders : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  // HOME as it was before the first row. locate() overwrites it in each row, and cleanupTestCase()
  // puts it back.
  QByteArray saved_home_;

  // An empty argument gives the temporary folder with a slash behind it, not an empty path, so an
  // expectation of "nothing" has to be told apart before this is called.
  QString at(const QString& relative) const { return dir_.path() + QLatin1Char('/') + relative; }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    saved_home_ = qgetenv("HOME");
  }
  void cleanupTestCase() { qputenv("HOME", saved_home_); }

  // Files are laid out below a fresh folder; paths in the expectations are
  // relative to it, "" meaning empty.
  void locate_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("xdg_data_home");
    QTest::addColumn<QString>("xdg_state_home");
    // Both input and expectation: it chooses which folder is passed as the program's own, and the
    // result has to report the same value.
    QTest::addColumn<bool>("portable");
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QString>("reports");
    QTest::addColumn<QString>("settings");

    // Both catalogues are there, so the row shows the order of the search: the one beside the
    // program comes before the one in minified_database.
    QTest::newRow("build folder with the full catalogue")
        << QStringList{"build/tapewright.db", "build/minified_database/tapewright.db"} << ""
        << "" << true << "build/tapewright.db"
        << "build/logs"
        << "build/settings.json";
    QTest::newRow("build folder with the small catalogue only")
        << QStringList{"build/minified_database/tapewright.db"} << ""
        << "" << true << "build/minified_database/tapewright.db"
        << "build/logs"
        << "build/settings.json";
    QTest::newRow("installed") << QStringList{"usr/share/tapewright/tapewright.db"} << ""
                               << "" << false << "usr/share/tapewright/tapewright.db"
                               << "home/.local/state/tapewright/logs"
                               << "home/.config/tapewright/settings.json";
    // The settings file stays below home/.config although the other two folders move, because
    // XDG_CONFIG_HOME is unset in each row.
    QTest::newRow("installed, the user's own catalogue wins")
        << QStringList{"usr/share/tapewright/tapewright.db", "data/tapewright/tapewright.db"}
        << "data"
        << "state" << false << "data/tapewright/tapewright.db"
        << "state/tapewright/logs"
        << "home/.config/tapewright/settings.json";
    // A catalogue does lie below data/, but the variable says relative/data. The shared catalogue
    // and the folder below home have to be used as if neither variable were set.
    QTest::newRow("installed, relative XDG folders ignored")
        << QStringList{"usr/share/tapewright/tapewright.db", "data/tapewright/tapewright.db"}
        << "relative/data"
        << "relative/state" << false << "usr/share/tapewright/tapewright.db"
        << "home/.local/state/tapewright/logs"
        << "home/.config/tapewright/settings.json";
    // The README only makes the shared folder exist, so the row tells a folder without a catalogue
    // from a missing folder.
    QTest::newRow("no catalogue anywhere") << QStringList{"usr/share/tapewright/README.txt"} << ""
                                           << "" << false << ""
                                           << "home/.local/state/tapewright/logs"
                                           << "home/.config/tapewright/settings.json";
  }
  void locate() {
    QFETCH(QStringList, files);
    QFETCH(QString, xdg_data_home);
    QFETCH(QString, xdg_state_home);
    QFETCH(bool, portable);
    QFETCH(QString, catalogue);
    QFETCH(QString, reports);
    QFETCH(QString, settings);
    // Takes the temporary folder itself away too; the mkpath() calls bring it back. A catalogue
    // left by an earlier row would otherwise be found by this one.
    QVERIFY(QDir(dir_.path()).removeRecursively());
    QVERIFY(QDir().mkpath(at(QStringLiteral("usr/bin"))));
    QVERIFY(QDir().mkpath(at(QStringLiteral("build"))));
    for (const QString& file : files) QVERIFY(fixture::writeFile(at(file), "catalogue"));
    // Leaves "relative/data" as it is, so that a relative path really reaches the variable, and
    // turns "data" into a path below the temporary folder.
    const auto absolute = [this](const QString& variable) {
      return variable.startsWith(QLatin1String("relative/")) ? variable : at(variable);
    };
    qputenv("HOME", at(QStringLiteral("home")).toUtf8());
    // Unset first, since a value from the machine or from the row before would decide the result
    // in rows that give none.
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_STATE_HOME");
    if (!xdg_data_home.isEmpty()) qputenv("XDG_DATA_HOME", absolute(xdg_data_home).toUtf8());
    if (!xdg_state_home.isEmpty()) qputenv("XDG_STATE_HOME", absolute(xdg_state_home).toUtf8());

    const QString program = portable ? at(QStringLiteral("build")) : at(QStringLiteral("usr/bin"));
    const ProgramFolders folders = tw::locateProgramFolders(program);
    QCOMPARE(folders.portable, portable);
    QCOMPARE(folders.catalogue, catalogue.isEmpty() ? QString() : at(catalogue));
    QCOMPARE(folders.reports_folder, at(reports));
    QCOMPARE(folders.settings_file, at(settings));
    if (portable) {
      QCOMPARE(folders.scratch_folder, at(QStringLiteral("build/_temp")));
      QCOMPARE(folders.hash_cache, at(QStringLiteral("build/cache/hashes.db")));
      QCOMPARE(folders.default_output, at(QStringLiteral("build/sorted")));
      QCOMPARE(folders.user_guide, at(QStringLiteral("build/README.txt")));
    } else {
      QCOMPARE(folders.scratch_folder, QDir::tempPath());
      // Empty: the cache in the user's cache folder.
      QCOMPARE(folders.hash_cache, QString());
      // Below home whatever folder the program is started from.
      QCOMPARE(folders.default_output, at(QStringLiteral("home/sorted")));
      QCOMPARE(folders.user_guide, at(QStringLiteral("usr/share/tapewright/README.txt")));
    }
  }
};

QTEST_GUILESS_MAIN(TestProgramFolders)
#include "test_program_folders.moc"
