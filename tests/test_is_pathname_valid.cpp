/*
 * Checks a function that judges whether a text could be a path, without asking whether anything
 * exists there. A table pairs paths with the expected verdict, and a second test makes sure that
 * judging a path leaves no folder behind.
 */
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "functions/is_pathname_valid.h"

class TestIsPathnameValid : public QObject {
  Q_OBJECT
 private slots:
  void judgesNames_data() {
    QTest::addColumn<QString>("pathname");
    QTest::addColumn<bool>("valid");

    // The rows are joined with the platform's own separator instead of a fixed slash.
    const QString sep = QString(QDir::separator());
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("root") << sep << true;
    QTest::newRow("relative name") << QStringLiteral("sorted") << true;
    QTest::newRow("existing folder") << QDir::tempPath() << true;
    QTest::newRow("missing folders")
        << sep + QStringLiteral("no such folder") + sep + QStringLiteral("nor this one") + sep
        << true;
    QTest::newRow("doubled separators")
        << QStringLiteral("a") + sep + sep + QStringLiteral("b") << true;
    QTest::newRow("braces and blanks")
        << QStringLiteral("{Genre}") + sep + QStringLiteral("Tujad (1986)(Ariolasoft).tap") << true;
    // The limit holds for each piece between separators: 255 bytes pass and 256 do not. The path
    // as a whole may be longer.
    QTest::newRow("255-byte piece") << QString(255, QLatin1Char('a')) << true;
    QTest::newRow("256-byte piece") << QString(256, QLatin1Char('a')) << false;
    QTest::newRow("long piece deep inside")
        << QStringLiteral("a") + sep + QString(300, QLatin1Char('b')) + sep + QStringLiteral("c")
        << false;
    // Names are measured in bytes: 120 two-byte letters fit, 130 do not.
    QTest::newRow("120 two-byte letters") << QString(120, QChar(0x00e9)) << true;
    // Each letter takes two bytes in UTF-8, so this makes 260 bytes, over the limit although it is
    // just 130 characters.
    QTest::newRow("130 two-byte letters") << QString(130, QChar(0x00e9)) << false;
    // The system would end the path at the NUL and see "abc" alone.
    QTest::newRow("NUL inside") << QStringLiteral("abc") + QChar(0) + QStringLiteral("def")
                                << false;
  }

  void judgesNames() {
    QFETCH(QString, pathname);
    QFETCH(bool, valid);
    QCOMPARE(tw::is_pathname_valid(pathname), valid);
  }

  void createsNothing() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two missing levels, so that creating even the outer one would show.
    const QString missing = dir.filePath(QStringLiteral("new/deeper"));
    QVERIFY(tw::is_pathname_valid(missing));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("new"))));
    QVERIFY(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  }
};

QTEST_APPLESS_MAIN(TestIsPathnameValid)
#include "test_is_pathname_valid.moc"
