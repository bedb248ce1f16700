#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "classes/base/progress_sink.h"
#include "classes/sort/audit.h"

namespace Ui {
class AuditView;
}

namespace tw {

class Database;

// Have and missing of each category as bars: the share found in green, the
// share missing in red, with the counts beside.
class AuditChart : public QWidget {
  Q_OBJECT

 public:
  explicit AuditChart(QWidget* parent = nullptr);
  void setCategories(std::vector<AuditCategory> categories);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<AuditCategory> categories_;
};

// The audit of the window: folders to compare with the catalogue, a run with
// progress and Cancel, the counts, have and missing per category as a table
// and a chart, and the fixdat and the CSV to export.
class AuditView : public QDialog, public ProgressSink {
  Q_OBJECT

 public:
  // `scope` says which catalogue files the audit asks about.
  AuditView(Database& database, const QStringList& folders, QWidget* parent = nullptr,
            AuditScope scope = {});
  ~AuditView() override;

  QStringList folders() const;
  // Archives larger than this many megabytes are not opened, as in a sort.
  void setMaxArchiveSize(int megabytes) { max_archive_size_ = megabytes; }
  // Runs the audit of the listed folders; returns when it has ended or was
  // cancelled.
  void runAudit();
  void cancelAudit();
  bool isRunning() const { return running_; }
  // The finished audit; null before one has run to its end.
  const Audit* audit() const { return finished_ ? audit_.get() : nullptr; }
  // Write the finished audit's fixdat or CSV.
  void exportFixdat(const QString& path);
  void exportCsv(const QString& path);

  void updateProgressBar(qint64 current, std::optional<qint64> maximum = std::nullopt,
                         const QString& label = {}) override;

  // Closing while a run works cancels the run instead.
  void reject() override;

 private:
  void addFolder();
  void removeFolders();
  void chooseFixdat();
  void chooseCsv();
  void showResults();
  void setRunning(bool running);

  std::unique_ptr<Ui::AuditView> ui;
  AuditChart* chart_;
  Database& database_;
  AuditScope scope_;
  int max_archive_size_ = AuditOptions().max_archive_size;
  std::unique_ptr<Audit> audit_;
  bool running_ = false;
  bool cancel_requested_ = false;
  bool finished_ = false;
};

}  // namespace tw
