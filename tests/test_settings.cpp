/*
 * Checks the length of two extension tables and the places and repeats of entries listed twice, so
 * that sorting them or dropping repeats fails here.
 */
#include <QtTest>

#include "settings.h"

class TestSettings : public QObject {
  Q_OBJECT
 private slots:
  void extensionTablesKeepTheirOrderAndRepeats() {
    QCOMPARE(tw::GAME_EXTENSIONS.size(), 26);
    QCOMPARE(tw::GAME_EXTENSIONS.indexOf(QStringLiteral("dsk")), 1);
    QCOMPARE(tw::GAME_EXTENSIONS.lastIndexOf(QStringLiteral("dsk")), 4);
    QCOMPARE(tw::ARCHIVE_EXTENSIONS.size(), 32);
    QCOMPARE(tw::ARCHIVE_EXTENSIONS.count(QStringLiteral("gz")), 2);
  }
};

QTEST_APPLESS_MAIN(TestSettings)
#include "test_settings.moc"
