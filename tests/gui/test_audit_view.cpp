// The window's audit view on a real catalogue and a real folder.
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "classes/catalogue/database.h"
#include "gui/audit_view.h"
#include "support/sort_fixture.h"

using fixture::CatalogueFile;

namespace {

// The same bytes go into the catalogue entry and into the file on disk, so the two can be matched
// by content.
const QByteArray MANIC = "manic miner tape image";
const QByteArray ALPHA = "alpha contents";

// Finds a widget by type and object name. A miss ends the whole run through qFatal(), so callers
// use the pointer without a null test.
template <typename Widget>
Widget* child(QWidget& window, const char* name) {
  auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
  if (!widget) qFatal("no widget %s", name);
  return widget;
}

}  // namespace

// The tests share one folder, filled once by initTestCase(), and each opens its own database and
// view. Exports are written beside "collection", not in it, so an audit in another test does not
// count them.
class TestAuditView : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

  QString at(const QString& relative) const { return dir_.path() + QLatin1Char('/') + relative; }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY(fixture::writeCatalogue(
        at("catalogue.db"),
        {{1, "Manic Miner", "Bug-Byte", "1983", "Arcade Game - Action", {CatalogueFile{MANIC}}},
         {3, "Alpha", "Alpha Soft", "1985", "Arcade Game - Action", {CatalogueFile{ALPHA}}}}));
    QVERIFY(fixture::writeFile(at("collection/Manic Miner (1983)(Bug-Byte).tap"), MANIC));
    // In no catalogue entry, so this is the one unknown file.
    QVERIFY(fixture::writeFile(at("collection/stranger.tap"), "no catalogue knows me"));
    // Alpha's only copy, lost to bit rot: it stays missing.
    QVERIFY(fixture::makeArchive(at("collection/alpha.zip"), {{"Alpha.tap", ALPHA}}));
    QVERIFY(fixture::damageFirstZipMember(at("collection/alpha.zip")));
  }

  void runShowsAndExports() {
    tw::Database database(at("catalogue.db"));
    tw::AuditView view(database, {at("collection")});
    view.show();
    // Returns only when the run has ended, which is why the results can be read straight after it.
    view.runAudit();
    QVERIFY(view.audit());
    QVERIFY(!view.isRunning());

    // Manic Miner is had, the zip is damaged, Alpha is therefore missing and stranger.tap is
    // unknown, which makes one of each.
    const QString counts = child<QLabel>(view, "lblCounts")->text();
    for (const char* count : {"Have: <b>1</b>", "Misnamed: <b>0</b>", "Damaged: <b>1</b>",
                              "Missing: <b>1</b>", "Unknown: <b>1</b>"})
      QVERIFY2(counts.contains(QLatin1String(count)), qPrintable(counts));
    auto* table = child<QTableWidget>(view, "tblCategories");
    // Both games fall into one category; one of the two is there, hence 50.0 %.
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Games"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("1"));
    QCOMPARE(table->item(0, 3)->text(), QStringLiteral("1"));
    QCOMPARE(table->item(0, 4)->text(), QStringLiteral("50.0 %"));

    QVERIFY(child<QPushButton>(view, "btnExportFixdat")->isEnabled());
    view.exportFixdat(at("fixdat.dat"));
    view.exportCsv(at("audit.csv"));
    const QByteArray fixdat = fixture::readFile(at("fixdat.dat"));
    // A fixdat asks for what is missing, so it has to name Alpha's hash and leave out that of the
    // file already there.
    QVERIFY(fixdat.contains(fixture::md5Of(ALPHA).toLatin1()));
    QVERIFY(!fixdat.contains(fixture::md5Of(MANIC).toLatin1()));
    // One heading line and four records, the sum of the counts above: 1 + 0 + 1 + 1 + 1.
    QCOMPARE(fixture::readFile(at("audit.csv")).count("\r\n"), 1 + 4);
  }

  // Archives over the window's limit are not opened, and the view says so.
  void archivesOverTheLimitAreNamed() {
    tw::Database database(at("catalogue.db"));
    tw::AuditView view(database, {at("collection")});
    // With a limit of 0 MB the zip is already too large, so its damage goes unseen and the damaged
    // count drops to 0.
    view.setMaxArchiveSize(0);
    view.runAudit();
    QVERIFY(view.audit());
    QVERIFY(child<QLabel>(view, "lblCounts")->text().contains(QLatin1String("Damaged: <b>0</b>")));
    auto* status = child<QLabel>(view, "lblStatus");
    QVERIFY2(status->text().contains(QLatin1String("not opened, being over 0 MB: 1;")),
             qPrintable(status->text()));
    QCOMPARE(status->toolTip(), at("collection/alpha.zip"));
  }

  void cancelLeavesNothingToExport() {
    tw::Database database(at("catalogue.db"));
    tw::AuditView view(database, {at("collection")});
    view.show();
    // The run handles the window's events at its first progress report.
    QTimer::singleShot(0, &view, [&view] { child<QPushButton>(view, "btnCancel")->click(); });
    // Blocks until the run is over, so the click had to be queued before this call.
    view.runAudit();
    // A cancelled run keeps no partial result: there is no audit, no export and no table row, but
    // a new run can be started.
    QVERIFY(!view.audit());
    QVERIFY(!child<QPushButton>(view, "btnExportFixdat")->isEnabled());
    QVERIFY(child<QPushButton>(view, "btnRun")->isEnabled());
    QCOMPARE(child<QTableWidget>(view, "tblCategories")->rowCount(), 0);
  }
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestAuditView)
#include "test_audit_view.moc"
