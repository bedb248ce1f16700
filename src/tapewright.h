#pragma once

#include <QDialog>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <utility>

#include "classes/program_folders.h"
#include "classes/progress_sink.h"
#include "classes/sort_options.h"

class QAbstractButton;

namespace Ui {
class SorterLauncher;
}

namespace tw {

class Database;

// The program's own calls in progress, outermost first: the window's actions
// and the engine calls they make. C++ keeps no trace of the calls a failure
// came through, so each of these calls holds a Frame while it runs; a frame
// left by a failure notes the trace as it stood at the failure.
class CallTrace {
 public:
  class Frame {
   public:
    explicit Frame(const QString& name);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

   private:
    int failures_at_entry_;
  };

  static QStringList current();
  // The trace noted by the latest failure that left a frame, else the
  // current one; clears the noted trace.
  static QStringList takeFailureTrace();
};

// What the uncaught-error dialog shows of a failure.
struct FailureReport {
  QString kind;
  QString message;
  QStringList trace;

  // The dialog's text: the message, then the trace, outermost call first.
  QString text() const;
};

// Describes the failure being handled; call inside a catch block.
FailureReport describeCurrentFailure();

// The critical message box, without parent window, that shows a failure
// nothing else caught.
void showUncaughtError(const FailureReport& report);

// Runs `action` as one action of the program: a failure ends the action and
// is shown in the uncaught-error dialog; the program goes on. Gives whether
// the action ran to its end.
template <typename Action>
bool runGuarded(const QString& name, Action&& action) {
  CallTrace::Frame frame(name);
  try {
    action();
    return true;
  } catch (...) {
    showUncaughtError(describeCurrentFailure());
    return false;
  }
}

// The folder holding a portable copy's executable becomes the working folder,
// so that "settings.json", the catalogue, "README.txt" and "logs" are found
// beside the program.
void enterProgramFolder();

// The window program after the application object exists: opens the
// catalogue, shows the main window until it is closed. Gives the exit status.
int runWindowProgram();

// The main window: the options of a sort run, kept in "settings.json", and
// the Sort command, whose run reports its progress here.
class MainDialog : public QDialog, public ProgressSink {
  Q_OBJECT

 public:
  // Builds the window and loads "settings.json"; `exec()` then runs it.
  explicit MainDialog(Database& database, QWidget* parent = nullptr);
  ~MainDialog() override;

  SortOptions readSettings() const;
  QStringList getInputLocations() const;
  QStringList getIncludeOnlyList() const;
  QStringList getExcludeList() const;
  QStringList getLanguages() const;
  // The selected pattern split into folder and file part; both empty when
  // the list is empty.
  std::pair<QString, QString> getOutputPathStructure() const;
  std::optional<int> getMaxFilesPerFolder() const;

  void updateProgressBar(qint64 current, std::optional<qint64> maximum = std::nullopt,
                         const QString& label = {}) override;

  void saveSettings(const SortOptions& options,
                    const QString& path = programFolders().settings_file) const;
  void loadSettings(const QString& path = programFolders().settings_file);
  // The text of the settings file for these options and the current patterns.
  QByteArray settingsText(const SortOptions& options) const;

  static std::pair<QString, QString> getDisplayItemFromOutputPattern(const QString& pattern);
  static QString getDefaultLanguages();
  QStringList getOutputFolderStructurePatterns() const;
  // Runs the pattern creator; gives the new pattern, or nothing when the
  // dialog was cancelled or the pattern is already in the list (which then
  // gets selected).
  // Refills the pattern list from a settings object and selects its pattern.
  void loadOutputPathStructures(const nlohmann::ordered_json& settings);
  std::optional<QString> getPatternFromDialog(const QString& folder_pattern = {},
                                              const QString& file_pattern = {});
  void enableMaxFilesPerFolder(bool enabled);

  // The commands behind the buttons.
  void addInputPath();
  void removeInputPaths();
  void browseOutputPath();
  void addPattern();
  void editPattern();
  void removePattern();
  void sortFiles();
  void saveSettingsAs();
  void loadSettingsFrom();
  void openReadme();
  // Opens the audit of the collection, starting from the input folders.
  void openAudit();

  // The progress dialog of the latest run; null before the first.
  QProgressDialog* progressDialog() const { return bar; }
  // Creates the progress dialog of a new run, replacing the previous one.
  void openProgressDialog();

  // Saves the settings on every way the window closes (close button, Escape).
  void done(int result) override;

 private:
  QString chooseFolder();
  void warn(const QString& text);
  void connectAction(QAbstractButton* button, const QString& name, void (MainDialog::*action)());

  std::unique_ptr<Ui::SorterLauncher> ui;
  Database& database_;
  QString last_added_dir;  // empty: none added yet
  QPointer<QProgressDialog> bar;
};

}  // namespace tw
