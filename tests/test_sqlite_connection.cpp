/*
 * Runs the SQLite wrapper against real database files: binding and reading values, finding columns
 * by name, reusing a prepared statement, transactions and the text of errors. The tests open their
 * connections on one path in a temporary folder, and the file is removed after each run, so a
 * CREATE TABLE meets an empty database. Tests with a _data companion run once for each row of its
 * table.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "classes/base/errors.h"
#include "classes/base/sqlite_connection.h"

using tw::DatabaseError;
using tw::SqliteConnection;
using tw::SqliteStatement;
using tw::SqlRow;

class TestSqliteConnection : public QObject {
  Q_OBJECT

 private:
  // Tests, cleanup() and the expected error texts must agree on this one path.
  QString dbPath() const { return dir_.filePath(QStringLiteral("test.db")); }
  QTemporaryDir dir_;

 private slots:
  void init() { QVERIFY(dir_.isValid()); }

  // Runs after each data row as well, once the connections local to the test are closed. A
  // leftover table t would make the next CREATE TABLE fail.
  void cleanup() { QFile::remove(dbPath()); }

  void boundValuesKeepTheirTypes_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("expected_type");
    QTest::newRow("null") << QVariant() << int(QMetaType::UnknownType);
    // A null QString inside a QVariant is still a valid variant of type QString, so it has to be
    // stored as '' and not as NULL.
    QTest::newRow("empty text stays text") << QVariant(QString()) << int(QMetaType::QString);
    QTest::newRow("text with quotes")
        << QVariant(QStringLiteral("O'Neil \"x\"; DROP TABLE t;--")) << int(QMetaType::QString);
    QTest::newRow("unicode text") << QVariant(QStringLiteral("Ĉu ŝi — 日本"))
                                  << int(QMetaType::QString);
    // SQLite has a single integer storage class, so int and bool both come back as 64-bit numbers;
    // true is read as 1.
    QTest::newRow("int") << QVariant(42) << int(QMetaType::LongLong);
    QTest::newRow("bool") << QVariant(true) << int(QMetaType::LongLong);
    QTest::newRow("large") << QVariant(qint64(1) << 40) << int(QMetaType::LongLong);
    QTest::newRow("real") << QVariant(2.5) << int(QMetaType::Double);
    // The explicit length of 3 keeps the zero byte in the middle, where a plain C string would end
    // after the a.
    QTest::newRow("bytes") << QVariant(QByteArray("a\0b", 3)) << int(QMetaType::QByteArray);
  }

  // Values go in as parameters and come back unchanged, NULL apart from ''.
  void boundValuesKeepTheirTypes() {
    QFETCH(QVariant, value);
    QFETCH(int, expected_type);
    SqliteConnection db(dbPath());
    // A column without a declared type has no affinity to text or numbers, so SQLite keeps the
    // bound type.
    db.execute(QStringLiteral("CREATE TABLE t (v)"));
    db.execute(QStringLiteral("INSERT INTO t VALUES (?)"), {value});
    const std::vector<SqlRow> rows = db.execute(QStringLiteral("SELECT v FROM t"));
    QCOMPARE(rows.size(), std::size_t(1));
    const QVariant read = rows[0].at(0);
    QCOMPARE(read.isValid() ? read.userType() : int(QMetaType::UnknownType), expected_type);
    if (!value.isValid()) return;
    if (expected_type == QMetaType::LongLong) {
      QCOMPARE(read.toLongLong(), value.toLongLong());
    } else if (expected_type == QMetaType::QString) {
      QCOMPARE(read.toString(), value.toString());
      // QCOMPARE treats a null and an empty QString as equal, so only this check tells '' from
      // NULL for the empty row.
      QVERIFY(!read.toString().isNull());
    } else {
      QCOMPARE(read, value);
    }
  }

  // Joined "SELECT *" repeats names; by name the first column answers.
  void columnsByNameTakeTheFirstOfRepeatedNames() {
    SqliteConnection db(dbPath());
    db.execute(QStringLiteral("CREATE TABLE a (id, name)"));
    db.execute(QStringLiteral("CREATE TABLE b (id, name)"));
    db.execute(QStringLiteral("INSERT INTO a VALUES (1, 'first')"));
    db.execute(QStringLiteral("INSERT INTO b VALUES (1, 'second')"));
    // The result has the columns id, name, id, name and other, in this order.
    const std::vector<SqlRow> rows =
        db.execute(QStringLiteral("SELECT *, b.name AS other FROM a JOIN b ON a.id = b.id"));
    QCOMPARE(rows.size(), std::size_t(1));
    QCOMPARE(rows[0].value(QStringLiteral("name")).toString(), QStringLiteral("first"));
    QCOMPARE(rows[0].value(QStringLiteral("other")).toString(), QStringLiteral("second"));
    QVERIFY(!rows[0].value(QStringLiteral("missing")).isValid());
    // An invalid value could also stand for NULL, so the column list has to confirm that the name
    // is unknown.
    QVERIFY(!rows[0].columns()->contains(QStringLiteral("missing")));
  }

  void statementIsReusedWithNewBindings() {
    SqliteConnection db(dbPath());
    db.execute(QStringLiteral("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)"));
    SqliteStatement insert(db, QStringLiteral("INSERT INTO t (v) VALUES (?)"));
    for (const QString& v : {QStringLiteral("x"), QStringLiteral("y")}) {
      insert.bind({v});
      // An INSERT yields no row, so step() returns false. The next bind() must work without any
      // call in between.
      QVERIFY(!insert.step());
    }
    // Row ids in an empty table start at 1, so 2 shows that both steps inserted a row.
    QCOMPARE(db.lastInsertRowId(), qint64(2));
    QCOMPARE(db.execute(QStringLiteral("SELECT v FROM t WHERE k=?"), {2})[0].at(0).toString(),
             QStringLiteral("y"));
  }

  void transactionLastsUntilCommit() {
    {
      SqliteConnection db(dbPath());
      db.execute(QStringLiteral("CREATE TABLE t (v)"));
      QVERIFY(!db.inTransaction());
      db.begin();
      QVERIFY(db.inTransaction());
      db.execute(QStringLiteral("INSERT INTO t VALUES (1)"));
      db.commit();
      QVERIFY(!db.inTransaction());
      db.begin();
      // The connection is destroyed with this transaction still open, so row 2 must be rolled back
      // and the new connection below counts only row 1.
      db.execute(QStringLiteral("INSERT INTO t VALUES (2)"));
    }
    SqliteConnection db(dbPath());
    QCOMPARE(db.execute(QStringLiteral("SELECT count(*) FROM t"))[0].at(0).toInt(), 1);
  }

  void failuresNameTheCatalogue_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QVariantList>("parameters");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing table") << QStringLiteral("SELECT * FROM nowhere") << QVariantList()
                                   << QStringLiteral("no such table: nowhere");
    QTest::newRow("syntax") << QStringLiteral("SELEKT 1") << QVariantList()
                            << QStringLiteral("syntax error");
    // Two placeholders meet one value, and the message has to give both numbers.
    QTest::newRow("too few values") << QStringLiteral("SELECT ?, ?") << QVariantList{1}
                                    << QStringLiteral("expects 2 values, 1 given");
    QTest::newRow("constraint") << QStringLiteral("INSERT INTO t VALUES (NULL)") << QVariantList()
                                << QStringLiteral("NOT NULL");
  }

  void failuresNameTheCatalogue() {
    QFETCH(QString, sql);
    QFETCH(QVariantList, parameters);
    QFETCH(QString, expected);
    SqliteConnection db(dbPath());
    // NOT NULL serves the constraint row; the other rows fail before they touch this table.
    db.execute(QStringLiteral("CREATE TABLE t (v NOT NULL)"));
    try {
      db.execute(sql, parameters);
      QFAIL("no failure");
    } catch (const DatabaseError& error) {
      QVERIFY2(error.message().contains(expected), qPrintable(error.message()));
      QVERIFY2(error.message().contains(dbPath()), qPrintable(error.message()));
    }
  }

  void fileThatIsNotSQLiteFailsOnFirstStatement() {
    QFile file(dbPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    // The constructor stands outside the check and must succeed: SQLite reads the header only when
    // a statement needs the file, which the query on sqlite_master does.
    SqliteConnection db(dbPath());
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             db.execute(QStringLiteral("SELECT 1 FROM sqlite_master")));
  }

  void folderThatCannotHoldTheFileFails() {
    // SQLite creates a missing file but not missing folders, so here the constructor itself has to
    // throw.
    QVERIFY_THROWS_EXCEPTION(DatabaseError,
                             SqliteConnection(dir_.filePath(QStringLiteral("no/such/dir/x.db"))));
  }
};

QTEST_APPLESS_MAIN(TestSqliteConnection)
#include "test_sqlite_connection.moc"
