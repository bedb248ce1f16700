// What the sort command tells the collector when something is off: the
// system's own reason for a failed write, and settings it does not know.
#include <unistd.h>

#include <QProcess>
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

// Incompressible content, so that it takes its full size wherever it lands.
QByteArray noise(int size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (char& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<char>(seed >> 24);
  }
  return bytes;
}

}  // namespace

class TestCliMessages : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;

  QString at(const QString& relative) const { return dir_->path() + QLatin1Char('/') + relative; }

  // The report the run names on its last line, taken away again.
  static QString takeReport(const Outcome& outcome) {
    const int at = outcome.out.indexOf(QStringLiteral("Report: "));
    if (at < 0) return {};
    const QString path = outcome.out.mid(at + 8).section(QLatin1Char('\n'), 0, 0);
    const QString text = QString::fromUtf8(fixture::readFile(path));
    QFile::remove(path);
    return text;
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(fixture::writeSharedCrcCatalogue(at(QStringLiteral("catalogue.db")), MANIC, ALPHA));
  }

  void cleanup() { dir_.reset(); }

  // An output that fills up: each failure says so in the system's words,
  // whichever way the file was being written.
  void fullDiskIsNamed_data() {
    QTest::addColumn<bool>("archived");
    QTest::newRow("loose files") << false;
    QTest::newRow("archive members") << true;
  }
  void fullDiskIsNamed() {
    QFETCH(bool, archived);
    if (::geteuid() != 0 || QProcess::execute(QStringLiteral("unshare"),
                                              {QStringLiteral("-m"), QStringLiteral("true")}) != 0)
      QSKIP("mounting a small file system for the test needs root and unshare(1)");
    fixture::Members members;
    for (int i = 0; i < 4; ++i) {
      const QString name = QStringLiteral("f%1.tap").arg(i);
      const QByteArray content = noise(40000, quint32(i + 1));
      if (archived)
        members.emplace_back(name, content);
      else
        QVERIFY(fixture::writeFile(at(QStringLiteral("in/") + name), content));
    }
    if (archived) QVERIFY(fixture::makeArchive(at(QStringLiteral("in/pack.zip")), members));
    QVERIFY(QDir().mkpath(at(QStringLiteral("out"))));
    // The file system lives in a mount namespace of the script's own.
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=64k tmpfs out || exit 90\n"
        "\"$1\" sort --input in --output out --catalogue catalogue.db --quiet\n");
    const Outcome outcome =
        fixture::runProgram(QStringLiteral("unshare"),
                            {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                             script, QStringLiteral("sh"), CLI},
                            dir_->path());
    QVERIFY2(outcome.code == 3, qPrintable(QString::number(outcome.code) + outcome.err));
    const QString report = takeReport(outcome);
    QVERIFY2(report.contains(QStringLiteral("No space left on device")), qPrintable(report));
    QVERIFY2(!report.contains(QStringLiteral("Unknown error")), qPrintable(report));
  }

  // A misspelt key is named on standard error and in the report, and the
  // run goes on with that option at its default: copying, not moving.
  void unknownSettingsAreNamed() {
    QVERIFY(fixture::writeFile(at(QStringLiteral("in/m.tap")), MANIC));
    QVERIFY(fixture::writeFile(at(QStringLiteral("settings.json")),
                               R"({"delete_sources": true, "include_hacks": true})"));
    const Outcome outcome = fixture::runProgram(
        CLI,
        {QStringLiteral("sort"), QStringLiteral("--quiet"), QStringLiteral("--input"),
         QStringLiteral("in"), QStringLiteral("--output"), QStringLiteral("out"),
         QStringLiteral("--catalogue"), QStringLiteral("catalogue.db")},
        dir_->path());
    QCOMPARE(outcome.code, 0);
    QCOMPARE(outcome.err, QStringLiteral("tapewright-cli sort: warning: unknown setting "
                                         "\"delete_sources\" in settings.json is ignored\n"));
    const QString report = takeReport(outcome);
    QVERIFY2(report.contains(QStringLiteral("unknown setting \"delete_sources\" is ignored")),
             qPrintable(report));
    QVERIFY(!report.contains(QStringLiteral("include_hacks")));
    QVERIFY(QFileInfo::exists(at(QStringLiteral("in/m.tap"))));
  }
};

QTEST_GUILESS_MAIN(TestCliMessages)
#include "test_cli_messages.moc"
