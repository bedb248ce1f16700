// Hashing files ahead of the examination, on worker threads.
#include <QTemporaryDir>
#include <QtTest>
#include <vector>

#include "classes/files/content_hasher.h"
#include "support/sort_fixture.h"

class TestContentHasher : public QObject {
  Q_OBJECT
 private slots:
  // Digests come in list order, whichever worker or the caller computed
  // them; what cannot be read gives nothing, for the caller to report.
  void digestsInOrder_data() {
    QTest::addColumn<int>("lookahead");
    QTest::addColumn<int>("workers");
    QTest::newRow("one worker far ahead") << 64 << 1;
    QTest::newRow("one worker one file ahead") << 1 << 1;
    QTest::newRow("four workers far ahead") << 64 << 4;
    QTest::newRow("four workers two files ahead") << 2 << 4;
  }
  void digestsInOrder() {
    QFETCH(int, lookahead);
    QFETCH(int, workers);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::vector<QString> paths;
    QStringList expected;
    for (int i = 0; i < 40; ++i) {
      const QString path = dir.filePath(QStringLiteral("f%1.tap").arg(i));
      // Some files larger than one read, one empty, one missing.
      QByteArray content = QByteArray::number(i).repeated(i % 5 == 0 ? 40000 : 3);
      if (i == 7) content.clear();
      const bool missing = i == 9;
      if (!missing) QVERIFY(fixture::writeFile(path, content));
      paths.push_back(path);
      expected << (content.isEmpty() || missing ? QString() : fixture::md5Of(content));
    }
    tw::ContentHasher hasher(paths, static_cast<std::size_t>(lookahead),
                             static_cast<std::size_t>(workers));
    QStringList digests;
    for (const QString& path : paths) digests << hasher.take(path);
    QCOMPARE(digests, expected);
  }

  void pathOutOfOrderGivesNothing() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString first = dir.filePath(QStringLiteral("a.tap"));
    const QString second = dir.filePath(QStringLiteral("b.tap"));
    QVERIFY(fixture::writeFile(first, "first"));
    QVERIFY(fixture::writeFile(second, "second"));
    tw::ContentHasher hasher({first, second});
    QCOMPARE(hasher.take(second), QString());
    QCOMPARE(hasher.take(first), fixture::md5Of("first"));
    QCOMPARE(hasher.take(second), fixture::md5Of("second"));
    QCOMPARE(hasher.take(second), QString());
  }

  // Stopping before every digest is taken leaves nothing running.
  void stopsEarly() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::vector<QString> paths;
    for (int i = 0; i < 20; ++i) {
      paths.push_back(dir.filePath(QStringLiteral("%1.tap").arg(i)));
      QVERIFY(fixture::writeFile(paths.back(), QByteArray::number(i)));
    }
    tw::ContentHasher hasher(paths, 4);
    QCOMPARE(hasher.take(paths.front()), fixture::md5Of("0"));
  }
};

QTEST_GUILESS_MAIN(TestContentHasher)
#include "test_content_hasher.moc"
