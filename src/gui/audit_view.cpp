/*
 * Runs an audit from a dialog and shows its outcome as counts, a sortable table and a painted bar
 * chart. A run works inside runAudit on the calling thread; the audit reports back through
 * updateProgressBar, which pumps the event loop so that a click on Cancel can reach cancelAudit.
 * Two flags steer the dialog: running_ blocks a second run and makes closing mean cancelling, and
 * finished_ decides whether audit() hands out a result that can be exported. A new run drops the
 * old results before it starts, and showResults fills the views only after a run that was not
 * cancelled.
 */
#include "audit_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTableWidgetItem>
#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "classes/base/errors.h"
#include "settings.h"
#include "tapewright.h"
#include "ui_AuditView.h"

namespace tw {

namespace {

const QColor HAVE_COLOUR(0x3c, 0xa0, 0x4a);
const QColor MISSING_COLOUR(0xd0, 0x4a, 0x3c);
// The label and count columns keep fixed widths and the bar takes what is left of the widget's
// width.
constexpr int CHART_ROW_HEIGHT = 22;
constexpr int CHART_LABEL_WIDTH = 190;
constexpr int CHART_COUNT_WIDTH = 110;

// Whatever is not missing counts as found, so the chart and the table's percentage agree: 40
// catalogue files with 10 missing give 30.
int found(const AuditCategory& category) {
  return category.catalogue_files - category.missing;
}

// The value is stored as a number, not as text, so that sorting a column puts 9 before 10.
QTableWidgetItem* numberItem(int value) {
  auto* item = new QTableWidgetItem;
  item->setData(Qt::DisplayRole, value);
  item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return item;
}

// The progress bar takes int, while sizes and counts arrive as 64-bit values. Negative values
// become 0 and 3000000000 becomes 2147483647 instead of wrapping round.
int toInt(qint64 value) {
  return static_cast<int>(std::clamp<qint64>(value, 0, std::numeric_limits<int>::max()));
}

// Clears the running state however a run ends.
class RunningScope {
 public:
  // Copying is deleted below because a copy's destructor would report the end of a run that is
  // still going on.
  explicit RunningScope(std::function<void(bool)> set) : set_(std::move(set)) { set_(true); }
  ~RunningScope() { set_(false); }
  RunningScope(const RunningScope&) = delete;
  RunningScope& operator=(const RunningScope&) = delete;

 private:
  std::function<void(bool)> set_;
};

}  // namespace

// The fixed vertical policy holds the chart to the height from sizeHint, which follows the number
// of categories.
AuditChart::AuditChart(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void AuditChart::setCategories(std::vector<AuditCategory> categories) {
  // Only categories with catalogue files in the scope have a share to show.
  categories.erase(std::remove_if(categories.begin(), categories.end(),
                                  [](const AuditCategory& c) { return c.catalogue_files == 0; }),
                   categories.end());
  categories_ = std::move(categories);
  // The number of rows may have changed, so the layout must ask for sizeHint again; update() alone
  // would only repaint at the old size.
  updateGeometry();
  update();
}

// One row is reserved even without categories. Three categories give a height of 3 * 22 + 8 = 74,
// the 8 being the 4 pixels that paintEvent leaves above the rows and as many below.
QSize AuditChart::sizeHint() const {
  const int rows = std::max<int>(1, static_cast<int>(categories_.size()));
  return {CHART_LABEL_WIDTH + CHART_COUNT_WIDTH + 200, rows * CHART_ROW_HEIGHT + 8};
}

void AuditChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFontMetrics metrics(font());
  // In a widget 602 pixels wide the bar gets 602 - 190 - 110 - 12 = 290. A narrow widget still
  // gets a bar of 40, and the counts then run past its edge.
  const int bar_width = std::max(40, width() - CHART_LABEL_WIDTH - CHART_COUNT_WIDTH - 12);
  int y = 4;
  for (const AuditCategory& category : categories_) {
    const QRect label(0, y, CHART_LABEL_WIDTH - 8, CHART_ROW_HEIGHT);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter,
                     metrics.elidedText(category.name, Qt::ElideMiddle, label.width()));
    const QRect bar(CHART_LABEL_WIDTH, y + 4, bar_width, CHART_ROW_HEIGHT - 8);
    // The product is taken in 64 bits because width times file count can exceed an int. With 30 of
    // 40 files found, a bar of 290 gets 8700 / 40 = 217 green pixels; rounding down keeps some red
    // in sight while anything is missing. The divisor is never 0, since setCategories dropped such
    // categories.
    const int have_width =
        static_cast<int>(qint64(bar.width()) * found(category) / category.catalogue_files);
    painter.setPen(Qt::NoPen);
    // Red fills the whole bar first and green is laid over its left part, so the two leave no gap.
    painter.fillRect(bar, MISSING_COLOUR);
    painter.fillRect(QRect(bar.left(), bar.top(), have_width, bar.height()), HAVE_COLOUR);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(bar.right() + 8, y, CHART_COUNT_WIDTH, CHART_ROW_HEIGHT),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     tr("%1 of %2").arg(found(category)).arg(category.catalogue_files));
    y += CHART_ROW_HEIGHT;
  }
}

AuditView::AuditView(Database& database, const QStringList& folders, QWidget* parent,
                     AuditScope scope)
    : QDialog(parent),
      ui(std::make_unique<Ui::AuditView>()),
      database_(database),
      scope_(std::move(scope)) {
  ui->setupUi(this);
  chart_ = new AuditChart;
  chart_->setObjectName(QStringLiteral("chart"));
  // The scroll area takes ownership of the chart, which was made without a parent; chart_ only
  // refers to it.
  ui->scrChart->setWidget(chart_);
  ui->tblCategories->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  ui->tblCategories->horizontalHeader()->setStretchLastSection(false);
  ui->lstFolders->addItems(folders);

  // Connects a button to a member function that runs inside runGuarded under the given name. The
  // inner lambdas copy name and action, because the click comes long after this constructor has
  // returned.
  const auto guarded = [this](QPushButton* button, const QString& name,
                              void (AuditView::*action)()) {
    connect(button, &QPushButton::clicked, this,
            [this, name, action] { runGuarded(name, [this, action] { (this->*action)(); }); });
  };
  guarded(ui->btnAddFolder, QStringLiteral("AuditView: add a folder"), &AuditView::addFolder);
  guarded(ui->btnRemoveFolders, QStringLiteral("AuditView: remove folders"),
          &AuditView::removeFolders);
  guarded(ui->btnRun, QStringLiteral("AuditView: run the audit"), &AuditView::runAudit);
  guarded(ui->btnExportFixdat, QStringLiteral("AuditView: export the fixdat"),
          &AuditView::chooseFixdat);
  guarded(ui->btnExportCsv, QStringLiteral("AuditView: export the CSV"), &AuditView::chooseCsv);
  connect(ui->btnCancel, &QPushButton::clicked, this, &AuditView::cancelAudit);
  // Close goes through reject, so during a run it cancels instead of closing.
  connect(ui->btnClose, &QPushButton::clicked, this, &AuditView::reject);
}

// Defined here, where Ui::AuditView is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
AuditView::~AuditView() = default;

QStringList AuditView::folders() const {
  QStringList list;
  for (int row = 0; row < ui->lstFolders->count(); ++row) list << ui->lstFolders->item(row)->text();
  return list;
}

void AuditView::addFolder() {
  const QString folder = QFileDialog::getExistingDirectory(this, tr("Choose a folder to audit"));
  if (folder.isEmpty() || folders().contains(folder)) return;
  ui->lstFolders->addItem(QDir::toNativeSeparators(folder));
}

void AuditView::removeFolders() {
  // Deleting a list item also takes it out of its list widget. selectedItems() returns a separate
  // list, so the loop isn't disturbed.
  qDeleteAll(ui->lstFolders->selectedItems());
}

void AuditView::setRunning(bool running) {
  running_ = running;
  // A run that ended on a failure leaves no busy bar behind.
  if (!running && ui->barProgress->maximum() == 0) ui->barProgress->setRange(0, 1);
  ui->btnRun->setEnabled(!running);
  ui->btnCancel->setEnabled(running);
  ui->btnAddFolder->setEnabled(!running);
  ui->btnRemoveFolders->setEnabled(!running);
  // Export depends on finished_ as well, so runAudit must set that flag before its RunningScope
  // ends.
  ui->btnExportFixdat->setEnabled(!running && finished_);
  ui->btnExportCsv->setEnabled(!running && finished_);
}

void AuditView::runAudit() {
  // Events are processed during a run, so this can be entered again while the first call is still
  // on the stack.
  if (running_) return;
  const QStringList list = folders();
  if (list.isEmpty()) {
    QMessageBox::warning(this, MESSAGE_BOX_TITLE, tr("Please add one or more folders."));
    return;
  }
  // All folders are checked before anything is reset, so a refused run leaves the earlier results
  // on screen and exportable.
  for (const QString& folder : list) {
    if (!QFileInfo(folder).isDir()) {
      QMessageBox::warning(this, MESSAGE_BOX_TITLE,
                           tr("The folder %1 does not exist.").arg(folder));
      return;
    }
  }
  // From here audit() returns null. If the run is cancelled or throws, it stays null and nothing
  // half-done can be exported.
  finished_ = false;
  ui->tblCategories->setRowCount(0);
  ui->lblCounts->clear();
  chart_->setCategories({});
  RunningScope running([this](bool on) { setRunning(on); });
  // A range of 0 to 0 shows a busy bar until the audit reports a maximum.
  ui->barProgress->setRange(0, 0);
  AuditOptions options;
  options.folders = list;
  options.scope = scope_;
  options.max_archive_size = max_archive_size_;
  options.progress = this;
  // Cleared before the audit is made: until the assignment below completes, audit_ still holds the
  // previous audit or null, so a Cancel arriving meanwhile is remembered only by this flag.
  cancel_requested_ = false;
  audit_ = std::make_unique<Audit>(database_, options);
  // A Cancel pressed while the audit was being made.
  if (cancel_requested_) audit_->cancel();
  {
    CallTrace::Frame frame(QStringLiteral("Audit::run"));
    audit_->run();
  }
  // Ends a busy or partly filled bar in a definite state: empty after a cancel, full after a
  // complete run.
  ui->barProgress->setRange(0, 1);
  ui->barProgress->setValue(audit_->cancelled() ? 0 : 1);
  if (audit_->cancelled()) {
    ui->lblStatus->setText(tr("The audit was cancelled."));
    return;
  }
  finished_ = true;
  showResults();
}

void AuditView::cancelAudit() {
  if (!running_) return;
  cancel_requested_ = true;
  if (audit_) audit_->cancel();
}

// Without a maximum the present range stays, and an empty label keeps the last status text.
void AuditView::updateProgressBar(qint64 current, std::optional<qint64> maximum,
                                  const QString& label) {
  if (maximum) ui->barProgress->setRange(0, toInt(*maximum));
  ui->barProgress->setValue(toInt(current));
  if (!label.isEmpty()) ui->lblStatus->setText(label);
  // Lets the window repaint and handles clicks while runAudit holds the thread; a Cancel is
  // noticed through this call.
  QCoreApplication::processEvents();
}

// Reads audit_ unchecked, so it may be called only once a run has completed.
void AuditView::showResults() {
  const Audit& audit = *audit_;
  QString counts = tr("Have: <b>%1</b> &nbsp; Misnamed: <b>%2</b> &nbsp; Damaged: <b>%3</b> "
                      "&nbsp; Missing: <b>%4</b> &nbsp; Unknown: <b>%5</b>")
                       .arg(audit.count(AuditKind::Have))
                       .arg(audit.count(AuditKind::Misnamed))
                       .arg(audit.count(AuditKind::Damaged))
                       .arg(audit.count(AuditKind::Missing))
                       .arg(audit.count(AuditKind::Unknown));
  ui->lblCounts->setText(counts);
  QString status =
      audit.skipped() == 0
          ? tr("The audit is complete.")
          : tr("The audit is complete; %1 files could not be read.").arg(audit.skipped());
  // Their files count as missing: the collector must know why.
  const QStringList& not_opened = audit.archivesNotOpened();
  if (!not_opened.isEmpty()) {
    status += QLatin1Char(' ') +
              tr("Archives not opened, being over %1 MB: %2; their files count as missing.")
                  .arg(max_archive_size_)
                  .arg(not_opened.size());
  }
  // The tooltip names the archives one per line; an empty list clears the tooltip of an earlier
  // run.
  ui->lblStatus->setToolTip(not_opened.join(QLatin1Char('\n')));
  ui->lblStatus->setText(status);

  const std::vector<AuditCategory> categories = audit.categories();
  // With sorting on, setting a cell could move its row at once, and the remaining cells would land
  // in another category's row.
  ui->tblCategories->setSortingEnabled(false);
  ui->tblCategories->setRowCount(static_cast<int>(categories.size()));
  for (int row = 0; row < static_cast<int>(categories.size()); ++row) {
    const AuditCategory& category = categories[static_cast<std::size_t>(row)];
    ui->tblCategories->setItem(row, 0, new QTableWidgetItem(category.name));
    ui->tblCategories->setItem(row, 1, numberItem(category.have));
    ui->tblCategories->setItem(row, 2, numberItem(category.misnamed));
    ui->tblCategories->setItem(row, 3, numberItem(category.missing));
    auto* complete = new QTableWidgetItem;
    // A category without catalogue files counts as complete, which also avoids dividing by 0; the
    // table lists it although the chart leaves it out. 30 of 40 gives 0.75, shown as "75.0 %".
    const double share =
        category.catalogue_files == 0 ? 1.0 : double(found(category)) / category.catalogue_files;
    complete->setData(Qt::DisplayRole, QStringLiteral("%1 %").arg(share * 100.0, 0, 'f', 1));
    complete->setData(Qt::UserRole, share);
    complete->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui->tblCategories->setItem(row, 4, complete);
  }
  ui->tblCategories->setSortingEnabled(true);
  chart_->setCategories(categories);
}

void AuditView::chooseFixdat() {
  const QString path =
      QFileDialog::getSaveFileName(this, tr("Export the fixdat"), QStringLiteral("fixdat.dat"),
                                   tr("DAT files (*.dat);;All files (*)"));
  if (!path.isEmpty()) exportFixdat(path);
}

void AuditView::chooseCsv() {
  const QString path =
      QFileDialog::getSaveFileName(this, tr("Export the CSV"), QStringLiteral("audit.csv"),
                                   tr("CSV files (*.csv);;All files (*)"));
  if (!path.isEmpty()) exportCsv(path);
}

void AuditView::exportFixdat(const QString& path) {
  // Does nothing unless a finished audit exists, so a direct call before or during a run is
  // harmless.
  if (!audit()) return;
  try {
    audit_->writeFixdat(path);
    ui->lblStatus->setText(tr("The fixdat was written to %1.").arg(QDir::toNativeSeparators(path)));
  } catch (const Error& error) {
    QMessageBox::warning(this, MESSAGE_BOX_TITLE, error.message());
  }
}

void AuditView::exportCsv(const QString& path) {
  if (!audit()) return;
  try {
    audit_->writeCsv(path);
    ui->lblStatus->setText(tr("The CSV was written to %1.").arg(QDir::toNativeSeparators(path)));
  } catch (const Error& error) {
    QMessageBox::warning(this, MESSAGE_BOX_TITLE, error.message());
  }
}

void AuditView::reject() {
  if (running_) {
    // The dialog must stay open, as runAudit is still using it further up the stack. Once the run
    // has ended, closing has to be asked for again.
    cancelAudit();
    return;
  }
  QDialog::reject();
}

}  // namespace tw
