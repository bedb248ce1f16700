// The identify command tried as a script would use it: answers on standard
// output, one a line, and each reason for giving none on standard error.
#include <sys/stat.h>

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "support/process.h"
#include "support/sort_fixture.h"

using fixture::Outcome;

namespace {

const QString CLI = QStringLiteral(TAPEWRIGHT_BINARY_DIR "/tapewright-cli");
const QByteArray MANIC = "manic miner tape image";
const QByteArray ALPHA = "alpha contents";

}  // namespace

class TestCliIdentify : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;

  QString at(const QString& relative) const { return dir_->path() + QLatin1Char('/') + relative; }

  Outcome identify(const QStringList& args, const QProcessEnvironment& environment =
                                                QProcessEnvironment::systemEnvironment()) const {
    return fixture::runProgram(
        CLI,
        QStringList{QStringLiteral("identify"), QStringLiteral("--catalogue"),
                    QStringLiteral("catalogue.db")} +
            args,
        dir_->path(), environment);
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(fixture::writeSharedCrcCatalogue(at(QStringLiteral("catalogue.db")), MANIC, ALPHA));
    QVERIFY(fixture::writeFile(at(QStringLiteral("m.tap")), MANIC));
  }

  void cleanup() { dir_.reset(); }

  // Standard output holds the answers and nothing else; the engine's
  // diagnostics appear only when asked for, and on standard error.
  void answersAloneOnStandardOutput() {
    const QString answer = QStringLiteral("md5\t0000001\tManic Miner (1983)(Bug-Byte).tap\tm.tap\n");
    const Outcome quiet = identify({QStringLiteral("m.tap")});
    QCOMPARE(quiet.code, 0);
    QCOMPARE(quiet.out, answer);
    QCOMPARE(quiet.err, QString());

    const Outcome verbose = identify({QStringLiteral("--verbose"), QStringLiteral("m.tap")});
    QCOMPARE(verbose.code, 0);
    QCOMPARE(verbose.out, answer);
    QVERIFY2(verbose.err.contains(QStringLiteral("Connected to")), qPrintable(verbose.err));
    const int formats = verbose.err.indexOf(QStringLiteral("Formats to sort: "));
    QVERIFY2(formats >= 0, qPrintable(verbose.err));
    QStringList listed =
        verbose.err.mid(formats + 17).section(QLatin1Char('\n'), 0, 0).split(QStringLiteral(", "));
    QVERIFY(listed.contains(QStringLiteral("dsk")));
    QCOMPARE(listed.removeDuplicates(), 0);
  }

  void usageNamesTheCommand() {
    const Outcome help = identify({QStringLiteral("--help")});
    QCOMPARE(help.code, 0);
    QVERIFY2(help.out.startsWith(QStringLiteral("Usage: tapewright-cli identify ")),
             qPrintable(help.out));
    QVERIFY(help.out.contains(QStringLiteral("--verbose")));
    const Outcome bare = fixture::runProgram(CLI, {QStringLiteral("identify")}, dir_->path());
    QCOMPARE(bare.code, 2);
    QVERIFY2(bare.err.startsWith(QStringLiteral("Usage: tapewright-cli identify ")),
             qPrintable(bare.err));
  }

  // What gives no answer line says why, in the words that fit it.
  void reasonsForNoAnswer_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "absent.tap" << 1 << "absent.tap: no such file\n";
    QTest::newRow("folder") << "folder" << 1 << "folder: a folder, not a file\n";
    QTest::newRow("fifo") << "fifo.tap" << 1 << "fifo.tap: not a file\n";
    QTest::newRow("archive over the size limit")
        << "big.zip" << 0 << "big.zip: archive over 1 MB, not examined\n";
    QTest::newRow("no game file") << "notes.txt" << 0
                                  << "notes.txt: nothing in it that a sort takes\n";
  }
  void reasonsForNoAnswer() {
    QFETCH(QString, path);
    QFETCH(int, code);
    QFETCH(QString, reason);
    QVERIFY(QDir().mkpath(at(QStringLiteral("folder"))));
    QCOMPARE(::mkfifo(QFile::encodeName(at(QStringLiteral("fifo.tap"))).constData(), 0600), 0);
    QVERIFY(fixture::writeFile(at(QStringLiteral("notes.txt")), "notes"));
    // Its size alone keeps it unread; the file takes no room on the disk.
    QFile big(at(QStringLiteral("big.zip")));
    QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(3 * 1024 * 1024));
    big.close();
    const Outcome outcome = identify({path, QStringLiteral("m.tap")});
    QCOMPARE(outcome.code, code);
    QCOMPARE(outcome.err, reason);
    QCOMPARE(outcome.out.count(QLatin1Char('\n')), 1);
  }

  // A 7z in the folder the program is started from is never run: only the
  // search path, and the program's own folder, may supply one.
  void sevenZipOnlyFromTheSearchPath() {
    const QString marker = at(QStringLiteral("ran"));
    QVERIFY(fixture::writeFile(at(QStringLiteral("7z")),
                               QStringLiteral("#!/bin/sh\necho ran > '%1'\n").arg(marker).toUtf8()));
    QVERIFY(QFile::setPermissions(at(QStringLiteral("7z")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // A format none of the program's own readers knows.
    QVERIFY(fixture::writeFile(at(QStringLiteral("old.arj")), QByteArray(600, 'a')));
    QVERIFY(QDir().mkpath(at(QStringLiteral("empty"))));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"), at(QStringLiteral("empty")));
    const Outcome outcome = identify({QStringLiteral("old.arj")}, environment);
    QCOMPARE(outcome.code, 1);
    QVERIFY2(outcome.err.contains(QStringLiteral("needs the program 7z")), qPrintable(outcome.err));
    QVERIFY(!QFileInfo::exists(marker));
  }
};

QTEST_GUILESS_MAIN(TestCliIdentify)
#include "test_cli_identify.moc"
