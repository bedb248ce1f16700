#pragma once

#include <QByteArray>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <utility>

#include "classes/base/program_folders.h"
#include "classes/base/progress_sink.h"
#include "classes/sort/sort_options.h"

class QAbstractButton;
class QKeyEvent;
class QUrl;

namespace Ui {
class SorterLauncher;
}

namespace tw {

class Database;
class Sorter;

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

// What the uncaught-error dialog shows of a failure, and what the log keeps.
struct FailureReport {
  QString kind;
  QString message;
  QString details;  // for the log only, such as the statement that failed
  QStringList trace;

  // The dialog's text: the message alone; traces and statements are no text
  // for people.
  QString text() const;
  // The log's text: the kind, the message, the details, then the trace,
  // outermost call first.
  QString logText() const;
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
  // Builds the window and loads "settings.json" with the window's size, place
  // and tab; a file that cannot be loaded is named in a warning and the
  // window starts as without one. `exec()` then runs it.
  explicit MainDialog(Database& database, QWidget* parent = nullptr);
  ~MainDialog() override;

  SortOptions readSettings() const;
  QStringList getInputLocations() const;
  QStringList getIncludeOnlyList() const;
  QStringList getExcludeList() const;
  // The languages ticked in the pick list, as the catalogue writes them.
  QStringList getLanguages() const;
  // Fills the pick list with the catalogue's languages and ticks exactly
  // these; one the catalogue does not hold is listed as well.
  void setLanguages(const QStringList& ticked);
  // The selected pattern split into folder and file part; both empty when
  // the list is empty.
  std::pair<QString, QString> getOutputPathStructure() const;
  std::optional<int> getMaxFilesPerFolder() const;

  void updateProgressBar(qint64 current, std::optional<qint64> maximum = std::nullopt,
                         const QString& label = {}) override;
  void showCurrentFile(const QString& path) override;

  void saveSettings(const SortOptions& options,
                    const QString& path = programFolders().settings_file);
  // Reads the whole file first: a file that cannot be read, is no settings
  // object, holds a value of the wrong type or names a catalogue that cannot
  // be opened throws tw::Error and leaves the window as it was. Keys it does
  // not know are named in a warning once the rest has loaded.
  void loadSettings(const QString& path = programFolders().settings_file,
                    bool with_window_state = false);
  // The text of the settings file for these options and the current patterns.
  QByteArray settingsText(const SortOptions& options) const;
  // The options or patterns differ from those last loaded or saved.
  bool hasUnsavedChanges() const;

  static std::pair<QString, QString> getDisplayItemFromOutputPattern(const QString& pattern);
  QStringList getOutputFolderStructurePatterns() const;
  // Refills the pattern list from a settings object and selects its pattern.
  void loadOutputPathStructures(const nlohmann::ordered_json& settings);
  // Runs the pattern creator; gives the new pattern, or nothing when the
  // dialog was cancelled or the pattern is already in the list (which then
  // gets selected).
  std::optional<QString> getPatternFromDialog(const QString& folder_pattern = {},
                                              const QString& file_pattern = {});
  void enableMaxFilesPerFolder(bool enabled);

  // The catalogue runs identify files against.
  Database& database() const { return *database_; }
  // Opens the catalogue at `path` for the following runs and keeps it in
  // the settings; throws tw::Error, keeping the catalogue in use, when the
  // file is missing or no catalogue.
  void useCatalogue(const QString& path);

  // The commands behind the buttons.
  void addInputPath();
  void removeInputPaths();
  void browseOutputPath();
  void chooseCatalogue();
  void addPattern();
  void editPattern();
  void removePattern();
  void restorePredefinedPatterns();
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

  // Saves the settings with the window's size, place and tab on every way
  // the window closes.
  void done(int result) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString chooseFolder(const QString& caption, const QString& start);
  void warn(const QString& text);
  // Opens a web address or a file with the desktop's program for it; warns
  // with `failure` when none opens it.
  void openExternally(const QUrl& target, const QString& failure);
  void warnSettingsNotLoaded(const QString& path, const QString& reason, const QString& outcome);
  bool isSettingsFile(const QString& path) const;
  void connectAction(QAbstractButton* button, const QString& name, void (MainDialog::*action)());
  nlohmann::ordered_json settingsJson(const SortOptions& options) const;
  void writeSettings(const QByteArray& text, const QString& path);
  // The catalogue's name and numbers, and its languages in the pick list.
  void showCatalogue();
  // The end box: whether everything was sorted, the counts, the report.
  void showOutcome(const Sorter& run);

  std::unique_ptr<Ui::SorterLauncher> ui;
  Database* database_;
  std::unique_ptr<Database> own_database_;                     // a catalogue the user chose
  QString catalogue_path_;                                     // empty: the program's own lookup
  std::optional<std::pair<qint64, qint64>> catalogue_counts_;  // games, files
  QString last_added_dir;                                      // empty: none added yet
  QPointer<QProgressDialog> bar;
  QByteArray saved_text_;
  // The settings file could not be loaded at start-up: the window's
  // defaults are never saved over it, until it loads or is saved on purpose.
  bool settings_file_kept_ = false;
  // The run's current phase as the progress dialog shows it.
  QString phase_label_;
  qint64 phase_maximum_ = 0;
  QString current_file_;
  QElapsedTimer phase_timer_;
};

}  // namespace tw
