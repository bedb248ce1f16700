/*
 * Drives the main window with clicks, keys, drops and dialogs as a user would, then checks
 * widgets, message boxes and the files left on disk. The tests share one scratch folder as the
 * working folder, and one open catalogue database that is handed to the windows they create.
 * Settings, input, output and logs are cleared before a test or data row starts, so tests do not
 * build on each other's files. A click that opens a modal dialog returns only after the dialog is
 * answered, so a ModalWatcher is set up before the click and its record is read afterwards.
 * Methods ending in _data supply the rows that their partner fetches column by column.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>
#include <csignal>
#include <memory>

#include <unistd.h>

// QTest::addColumn needs a type known to the meta-type system. closingSavesSettings_data() has a
// column of this enum, and the macro has to stand outside any namespace or function.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)

#include "classes/base/program_folders.h"
#include "classes/base/stop_request.h"
#include "classes/catalogue/database.h"
#include "gui/audit_view.h"
#include "gui/catalogue_fixture.h"
#include "gui/modal_watcher.h"
#include "gui/pattern_creator.h"
#include "gui/tapewright.h"
#include "gui/tapewright_termination.h"
#include "gui/tapewright_widgets.h"
#include "settings.h"

using tw::MainDialog;

namespace {

// The catalogue stores the MD5 of exactly these bytes, so a file that holds them counts as the
// known game whatever it is called. The sum is computed at set-up, so the wording may change as
// long as it differs from DEMO_CONTENT.
const QByteArray GAME_CONTENT = "A tape image of Jet Set Willy, as far as this test is concerned.";
// Known to the catalogue as a demo through demoFile(). The tests write it under a name without the
// word "demo", so that recognition has to come from the content.
const QByteArray DEMO_CONTENT = "A playable demo of Skool Daze, as far as this test is concerned.";

// A file that is missing or cannot be opened reads as empty, so a check with contains() simply
// fails for it. The bytes come back untranslated, which lets settings files be compared byte for
// byte.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders and replaces an existing file. The QVERIFY inside returns from this
// helper alone: the test is then marked as failed, but its remaining lines still run. The bytes
// are flushed when the file object goes out of scope.
void writeAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Returns paths relative to the folder, for example "j/Game.tap" for out/j/Game.tap. The iterator
// promises no order, so the list is sorted to make it comparable. A folder that does not exist
// gives an empty list, which is why tests can use this to check that nothing was written.
QStringList filesUnder(const QString& folder) {
  QStringList files;
  const QDir root(QDir(folder).absolutePath());
  QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << root.relativeFilePath(it.next());
  files.sort();
  return files;
}

// Finds a widget by object name and type, at any depth below the window. A miss ends the whole
// test program through qFatal, so a renamed widget is reported by name instead of crashing on a
// null pointer in the caller.
template <typename Widget>
Widget* child(QWidget& window, const char* name) {
  // The type counts as well as the name: a widget of another class is treated as missing, while a
  // subclass matches. That is how "lstInputPaths" can be fetched both as QListWidget and as
  // tw::InputFolderList.
  auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
  if (!widget) qFatal("no widget %s", name);
  return widget;
}

// Reads the input folder list from top to bottom, as the user sees it.
QStringList listEntries(QWidget& window) {
  auto* list = child<QListWidget>(window, "lstInputPaths");
  QStringList entries;
  for (int row = 0; row < list->count(); ++row) entries << list->item(row)->text();
  return entries;
}

// The path does not mention a demo, so the is_demo flag is what marks this file as one.
fixture::CatalogueFile demoFile() {
  fixture::CatalogueFile demo = fixture::file(QStringLiteral("/pub/sinclair/games/s/SkoolDaze.tap"),
                                              fixture::md5Of(DEMO_CONTENT));
  demo.is_demo = 1;
  return demo;
}

// The file dialog as the user answers it: `choice` selected, then accepted.
// Notes the dialog's caption, start folder and name filters.
struct FileDialogAnswer {
  // Path to pick. The handler reads it when a dialog opens, so a test can change it between two
  // clicks without installing a new handler.
  QString choice;
  // Grows by one entry for each file dialog, in the order they opened, in step with start_folders.
  QStringList captions;
  QStringList start_folders;
  // Holds the filters of the latest dialog alone; unlike the two lists above it is overwritten.
  QStringList filters;

  // The returned function keeps a pointer to this object, so the object must stay alive and in
  // place for as long as a watcher may call it.
  std::function<void(QDialog*)> handler() {
    return [this](QDialog* dialog) {
      // Dialogs of another kind are left unanswered, since the watcher passes on whatever opens.
      auto* files = qobject_cast<QFileDialog*>(dialog);
      if (!files) return;
      // The caption and start folder are noted before anything is selected. After setDirectory()
      // below, the dialog would report the chosen folder instead of the one the program opened it
      // at.
      captions << files->windowTitle();
      start_folders << files->directory().absolutePath();
      filters = files->nameFilters();
      // For a folder the dialog is moved into it first and the same path is selected afterwards; a
      // file needs the selection alone.
      if (QFileInfo(choice).isDir()) files->setDirectory(choice);
      files->selectFile(choice);
      // QFileDialog declares accept() as protected while QDialog has it public. The call goes
      // through the base class and, being virtual, still runs the file dialog's own accept().
      static_cast<QDialog*>(files)->accept();
    };
  }
};

// The pattern creator as the user fills it in, then OK or Cancel.
std::function<void(QDialog*)> fillPatternCreator(const QString& folder, const QString& file,
                                                 bool accept, QStringList* initial = nullptr) {
  // Captures by value, so the texts live on inside the handler after this function has returned.
  // The pointer `initial` is copied too, but the list it points to belongs to the caller and must
  // outlive the handler.
  return [=](QDialog* dialog) {
    if (!qobject_cast<tw::PatternCreatorDialog*>(dialog)) return;
    auto* folder_field = dialog->findChild<QLineEdit*>(QStringLiteral("txtOutputFolderStructure"));
    auto* file_field = dialog->findChild<QLineEdit*>(QStringLiteral("txtOutputFileNameStructure"));
    // Taken before the fields are overwritten, as it records what the program had filled in.
    if (initial) *initial = QStringList{folder_field->text(), file_field->text()};
    folder_field->setText(folder);
    file_field->setText(file);
    // Presses the real button, so that whatever the dialog does on OK or Cancel takes part in the
    // test.
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
  };
}

// The folder and file parts joined into one text, as getOutputFolderStructurePatterns() returns
// them. The first entry has the folder "/" and the file name "{TOSECName}", joined without a
// second slash. Several tests pick entries by position, such as 1 for {Letter}, 3 for
// {Genre}/{Year} and 4 for {Publisher}/{Year}/{GameName}, or rely on the count of 8, so a change
// of order or length reaches them too.
const QStringList PREDEFINED_AS_LOADED = {
    QStringLiteral("/{TOSECName}"),
    QStringLiteral("{Letter}/{TOSECName}"),
    QStringLiteral("{Letter}/{GameName}/{TOSECName}"),
    QStringLiteral("{Genre}/{Year}/{TOSECName}"),
    QStringLiteral("{Publisher}/{Year}/{GameName}/{TOSECName}"),
    QStringLiteral("{Genre}/{Publisher}/{TOSECName}"),
    QStringLiteral("{MachineType}/{MaxPlayers}/{Genre}/{TOSECName}"),
    QStringLiteral("{Genre}/{MaxPlayers}/{Letter}/{TOSECName}")};

}  // namespace

// Qt Test runs the private slots as tests in the order they are declared. A new test therefore has
// to be declared here as well as defined, and a data method has to carry the name of its test plus
// "_data".
class TestMainDialog : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the first test, and before the data methods too. The data methods can
  // therefore build absolute paths from the scratch folder.
  void initTestCase();
  // Runs before each test, and once more for each further data row.
  void init();
  void cleanupTestCase();

  void startsWithoutSettingsFile();
  void settingsFileRoundTrip();
  void loadingFallsBackPerKey();
  void loadingTheFolderLimit_data();
  void loadingTheFolderLimit();
  void loadingFailures_data();
  void loadingFailures();
  void unknownKeysAreNamed();
  void loadingSelectsTheSavedPatternWherever();
  void loadingRewritesOldPlaceholder();
  void listFields_data();
  void listFields();
  void languagesArePickedFromTheCatalogue();
  void badDumpsFilter_data();
  void badDumpsFilter();
  void sortChecks_data();
  void sortChecks();
  void progressArithmetic_data();
  void progressArithmetic();
  void progressShowsCountsAndTimeLeft();
  void addPatternInsertsOnTop();
  void addingAnExistingPatternSelectsIt();
  void cancelledPatternCreatorChangesNothing();
  void editPatternReplacesInPlace();
  void removeCommands();
  void restoringPredefinedPatterns();
  void droppedFoldersAreAdded();
  void editPatternPutsCursorAtEnd();
  void folderDialogs();
  void savingAddsJsonSuffix();
  void brokenLoadLeavesWindowAsItWas();
  void catalogueIsShownChosenAndRemembered();
  void windowPlaceAndTabRemembered();
  void homeFolderPaths();
  void demosFilter_data();
  void demosFilter();
  void sortsATree_data();
  void sortsATree();
  void deletingRunCountsWhatItDeleted();
  void cancelStopsTheRun();
  void terminationStopsTheRunAndClosesTheWindow();
  void unusablePatternStartsNoRun();
  void uncaughtFailureShowsItsDialog();
  void patternCreatorShowsTheCatalogueInUse();
  void readmeWithoutAViewer();
  void openersThatFail_data();
  void openersThatFail();
  void installedCopyProposesAFolderBelowHome();
  void enterWorksOnlyTheFocusedButton();
  void tabFollowsTheLayout();
  void helpSaysWhatTheCatalogueHolds();
  void closingSavesSettings_data();
  void closingSavesSettings();

 private:
  // Serves as working folder for the whole run; it is deleted from disk when the test object is
  // destroyed.
  QTemporaryDir dir_;
  // Working folder of the process before the tests moved it, put back at the end.
  QString previous_folder_;
  // A pointer, because the database can be opened only after initTestCase() has written its file.
  // The windows are given a reference to it, so it has to outlive them.
  std::unique_ptr<tw::Database> database_;
};

void TestMainDialog::initTestCase() {
  // Qt does not register resources by itself when they are linked in from a static library; this
  // call does so and is harmless when they are registered already.
  Q_INIT_RESOURCE(tapewright);
  QVERIFY(dir_.isValid());
  // Has to be read before the working folder changes, or cleanupTestCase() would "return" to the
  // scratch folder.
  previous_folder_ = QDir::currentPath();
  // The window keeps its settings, and finds the catalogue, in the working folder.
  QVERIFY(QDir::setCurrent(dir_.path()));
  // One ordinary game and one demo, each with a single file whose MD5 comes from the contents
  // defined above. The sorting tests write those contents into "in" and expect them to be
  // recognized.
  fixture::writeCatalogue(QStringLiteral("tapewright.db"),
                          {{2596,
                            QStringLiteral("Jet Set Willy"),
                            QStringLiteral("1984"),
                            QStringLiteral("Software Projects"),
                            QStringLiteral("GB"),
                            QStringLiteral("Arcade Game - Platform"),
                            {fixture::file(QStringLiteral("/pub/sinclair/games/j/JetSetWilly.tap"),
                                           fixture::md5Of(GAME_CONTENT))}},
                           {3002,
                            QStringLiteral("Skool Daze"),
                            QStringLiteral("1984"),
                            QStringLiteral("Microsphere"),
                            QStringLiteral("GB"),
                            QStringLiteral("Arcade Game - Action"),
                            {demoFile()}}});
  // Opened by its relative name, which works because the working folder was changed first.
  database_ = std::make_unique<tw::Database>(QStringLiteral("tapewright.db"));
}

// Clears the places that sorting and saving use. Other files that a test writes, such as further
// catalogues, stay in the scratch folder unless the test removes them itself.
void TestMainDialog::init() {
  QFile::remove(QStringLiteral("settings.json"));
  // uncaughtFailureShowsItsDialog() puts a folder in place of the settings file. QFile::remove()
  // does not remove folders, so both calls are needed; the one that does not apply has no effect.
  QDir(QStringLiteral("settings.json")).removeRecursively();
  QDir(QStringLiteral("in")).removeRecursively();
  QDir(QStringLiteral("out")).removeRecursively();
  QDir(QStringLiteral("logs")).removeRecursively();
}

void TestMainDialog::cleanupTestCase() {
  // Closes the catalogue while its folder still exists. The process then leaves the scratch
  // folder, which is deleted after that.
  database_.reset();
  QDir::setCurrent(previous_folder_);
}

// Pins down the window's state on a first start. loadingFailures() expects the same patterns,
// input list and output folder after a settings file was turned down.
void TestMainDialog::startsWithoutSettingsFile() {
  MainDialog window(*database_);
  QCOMPARE(window.windowTitle(), QStringLiteral("ZX Tapewright v1.5"));
  const Qt::WindowFlags flags = window.windowFlags();
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
  QCOMPARE(child<QTabWidget>(window, "tabWidget")->currentIndex(), 0);

  auto* patterns = child<QComboBox>(window, "cmbOutputPathStructure");
  // The combo box shows a readable text for each pattern, while this getter returns the joined
  // pattern. The two are checked apart.
  QCOMPARE(window.getOutputFolderStructurePatterns(), PREDEFINED_AS_LOADED);
  QCOMPARE(patterns->currentIndex(), 0);
  QCOMPARE(patterns->itemText(0), QStringLiteral("Dir: / File: {TOSECName}"));
  QCOMPARE(patterns->itemText(2), QStringLiteral("Dir: {Letter}/{GameName} File: {TOSECName}"));
  // The pattern "/{TOSECName}" splits at its last slash. The folder part stays "/" here instead of
  // becoming empty.
  QCOMPARE(window.getOutputPathStructure(),
           std::make_pair(QStringLiteral("/"), QStringLiteral("{TOSECName}")));

  // Without settings the window proposes "sorted" below the working folder. With a settings file
  // that lacks this key the field stays empty, see loadingFallsBackPerKey().
  QCOMPARE(child<QLineEdit>(window, "txtOutputPath")->text(),
           QDir::current().absoluteFilePath(QStringLiteral("sorted")));
  // The form's own states: no language ticked, supplementary files on.
  QCOMPARE(window.getLanguages(), QStringList());
  QVERIFY(!child<QCheckBox>(window, "chkIncludeBadDumps")->isChecked());
  QVERIFY(child<QCheckBox>(window, "chkIncludeSupplementaryFiles")->isChecked());
  QVERIFY(!child<QSpinBox>(window, "txtMaxFilesPerFolder")->isEnabled());
  QVERIFY(!child<QSpinBox>(window, "txtBundleKeyLength")->isEnabled());
  // One check box governs both spin boxes, so the two are checked on either side of the click.
  child<QCheckBox>(window, "chkMaxFilesPerFolder")->setChecked(true);
  QVERIFY(child<QSpinBox>(window, "txtMaxFilesPerFolder")->isEnabled());
  QVERIFY(child<QSpinBox>(window, "txtBundleKeyLength")->isEnabled());

  // Nothing is written until the window saves.
  QVERIFY(!QFile::exists(QStringLiteral("settings.json")));
}

// Fills in one window, saves, compares the file byte for byte, then loads it into a second window
// and compares again. A new setting, another key order or another indentation shows up here first.
void TestMainDialog::settingsFileRoundTrip() {
  const QByteArray expected = R"({
    "input_locations": [
        "/games/in",
        "/games/\u00dcber \u0416\u0443\u043a"
    ],
    "traverse_subdirectories": false,
    "output_location": "/games/sorted",
    "include_only": [
        "tap",
        "z80"
    ],
    "exclude": [
        "scl"
    ],
    "include_filter_on": true,
    "exclude_filter_on": false,
    "languages": [
        "en",
        "de"
    ],
    "output_folder_structure": "{Genre}/{Year}",
    "output_filename_structure": "{TOSECName}",
    "max_files_per_folder": 100,
    "bundle_key_length": 5,
    "include_alternate": true,
    "include_alternate_formats": true,
    "include_rereleases": false,
    "include_hacks": false,
    "include_xrated": true,
    "include_bad_dumps": true,
    "include_demos": false,
    "include_supplementary_files": true,
    "include_unknown_files": true,
    "separate_unknown_files": false,
    "retain_relative_structure": true,
    "max_archive_size": 20,
    "use_camel_case": true,
    "short_filenames": false,
    "delete_source_files": false,
    "place_pok_files_in_pokes_subfolders": false,
    "patterns": [
        "/{TOSECName}",
        "{Letter}/{TOSECName}",
        "{Letter}/{GameName}/{TOSECName}",
        "{Genre}/{Year}/{TOSECName}",
        "{Publisher}/{Year}/{GameName}/{TOSECName}",
        "{Genre}/{Publisher}/{TOSECName}",
        "{MachineType}/{MaxPlayers}/{Genre}/{TOSECName}",
        "{Genre}/{MaxPlayers}/{Letter}/{TOSECName}"
    ]
})";
  {
    // The first window is gone before the second one is made, so what the second shows can have
    // come only from the file.
    MainDialog window(*database_);
    child<QListWidget>(window, "lstInputPaths")
        ->addItems({QStringLiteral("/games/in"), QStringLiteral("/games/Über Жук")});
    child<QCheckBox>(window, "chkTraverseSubdirectories")->setChecked(false);
    child<QLineEdit>(window, "txtOutputPath")->setText(QStringLiteral("/games/sorted"));
    // Typed with a capital and a semicolon on purpose: the file holds "tap" and "z80", and the
    // loaded window shows "tap,z80".
    child<QLineEdit>(window, "txtIncludeExtensions")->setText(QStringLiteral("TAP; z80"));
    // Its filter check box stays off. The list is expected in the file all the same, next to
    // "exclude_filter_on": false.
    child<QLineEdit>(window, "txtExcludeExtensions")->setText(QStringLiteral("scl"));
    child<QCheckBox>(window, "chkIncludeExtensions")->setChecked(true);
    // Given as de, en and expected back as en, de: the languages come out in the order of the pick
    // list, which goes by displayed name, English before German.
    window.setLanguages({QStringLiteral("de"), QStringLiteral("en")});
    child<QCheckBox>(window, "chkIncludeBadDumps")->setChecked(true);
    // Entry 3 is {Genre}/{Year}/{TOSECName}. The file stores it split, as "{Genre}/{Year}" and
    // "{TOSECName}", and loading finds the entry again from the two parts.
    child<QComboBox>(window, "cmbOutputPathStructure")->setCurrentIndex(3);
    child<QCheckBox>(window, "chkMaxFilesPerFolder")->setChecked(true);
    child<QSpinBox>(window, "txtMaxFilesPerFolder")->setValue(100);
    child<QSpinBox>(window, "txtBundleKeyLength")->setValue(5);
    child<QCheckBox>(window, "chkIncludeAlternate")->setChecked(true);
    child<QCheckBox>(window, "chkIncludeRereleases")->setChecked(false);
    child<QCheckBox>(window, "chkIncludeHacked")->setChecked(false);
    child<QCheckBox>(window, "chkIncludeDemos")->setChecked(false);
    child<QCheckBox>(window, "chkSeparateUnknownFiles")->setChecked(false);
    child<QCheckBox>(window, "chkRetainFoldersForUnknownFiles")->setChecked(true);
    child<QSpinBox>(window, "txtMaxArchiveSize")->setValue(20);
    child<QCheckBox>(window, "chkCamelCase")->setChecked(true);
    child<QCheckBox>(window, "chkPlacePokFilesIntoPOKESSubfolders")->setChecked(false);
    window.saveSettings(window.readSettings());
  }
  QCOMPARE(readAll(QStringLiteral("settings.json")), expected);

  MainDialog loaded(*database_);
  QCOMPARE(listEntries(loaded),
           (QStringList{QStringLiteral("/games/in"), QStringLiteral("/games/Über Жук")}));
  QCOMPARE(child<QLineEdit>(loaded, "txtIncludeExtensions")->text(), QStringLiteral("tap,z80"));
  QCOMPARE(loaded.getLanguages(), (QStringList{"en", "de"}));
  QVERIFY(child<QCheckBox>(loaded, "chkIncludeBadDumps")->isChecked());
  QCOMPARE(child<QComboBox>(loaded, "cmbOutputPathStructure")->currentIndex(), 3);
  QVERIFY(child<QSpinBox>(loaded, "txtMaxFilesPerFolder")->isEnabled());
  QCOMPARE(loaded.getMaxFilesPerFolder(), std::optional<int>(100));
  QVERIFY(!child<QCheckBox>(loaded, "chkTraverseSubdirectories")->isChecked());
  QVERIFY(child<QCheckBox>(loaded, "chkRetainFoldersForUnknownFiles")->isChecked());
  QVERIFY(!child<QCheckBox>(loaded, "chkIncludeDemos")->isChecked());
  // Filling the widgets from a file must not count as a change by the user, or Escape would ask
  // about saving straight after a start.
  QVERIFY(!loaded.hasUnsavedChanges());
  // Loading and writing again has to give the same text, so no setting is lost or altered on the
  // way through the widgets.
  QCOMPARE(loaded.settingsText(loaded.readSettings()), expected);
}

// The file holds a single key, so the other values here are the fallbacks used for absent keys.
// They are not the same as the state without a file: the output path is empty instead of "sorted",
// and supplementary files are off instead of on.
void TestMainDialog::loadingFallsBackPerKey() {
  writeAll(QStringLiteral("settings.json"), R"({"input_locations": ["/x"]})");
  MainDialog window(*database_);
  QCOMPARE(listEntries(window), QStringList{QStringLiteral("/x")});
  QCOMPARE(window.getOutputFolderStructurePatterns(), PREDEFINED_AS_LOADED);
  QCOMPARE(child<QComboBox>(window, "cmbOutputPathStructure")->currentIndex(), 0);
  QCOMPARE(child<QLineEdit>(window, "txtOutputPath")->text(), QString());
  // Every language, as the command line has it.
  QCOMPARE(window.getLanguages(), QStringList());
  QCOMPARE(window.readSettings().languages, QStringList());
  QVERIFY(!child<QCheckBox>(window, "chkIncludeBadDumps")->isChecked());
  QVERIFY(child<QCheckBox>(window, "chkTraverseSubdirectories")->isChecked());
  QVERIFY(!child<QCheckBox>(window, "chkIncludeSupplementaryFiles")->isChecked());
  QVERIFY(child<QCheckBox>(window, "chkIncludeAlternateFileFormats")->isChecked());
  QVERIFY(!child<QCheckBox>(window, "chkIncludeAlternate")->isChecked());
  QVERIFY(child<QCheckBox>(window, "chkPlacePokFilesIntoPOKESSubfolders")->isChecked());
  QVERIFY(!child<QCheckBox>(window, "chkMaxFilesPerFolder")->isChecked());
  QCOMPARE(child<QSpinBox>(window, "txtBundleKeyLength")->value(), 3);
  QCOMPARE(child<QSpinBox>(window, "txtMaxArchiveSize")->value(), 1);
}

// The test sets the limit to 7 before loading, so 7 in the last column means that the spin box was
// left alone.
void TestMainDialog::loadingTheFolderLimit_data() {
  QTest::addColumn<QByteArray>("value");
  QTest::addColumn<bool>("on_before");
  QTest::addColumn<bool>("on_after");
  QTest::addColumn<int>("limit_after");

  QTest::newRow("100 turns the limit on") << QByteArray("100") << false << true << 100;
  QTest::newRow("100 while on") << QByteArray("100") << true << true << 100;
  // null and 0 keep the check box as it was instead of turning it off, hence one row for each
  // starting state of null.
  QTest::newRow("null leaves it off") << QByteArray("null") << false << false << 7;
  QTest::newRow("null leaves it on") << QByteArray("null") << true << true << 7;
  QTest::newRow("0 leaves it") << QByteArray("0") << false << false << 7;
  QTest::newRow("true is no number") << QByteArray("true") << false << false << 7;
  QTest::newRow("a fraction is no whole number") << QByteArray("2.5") << false << false << 7;
  // A negative number counts as a limit that was given, unlike 0. The check box goes on, and the
  // spin box pulls -5 up to its lowest value, 0.
  QTest::newRow("clamped to the spin box") << QByteArray("-5") << false << true << 0;
}

// Loads into a window that is already in use, because the result depends on what the check box and
// the spin box held before.
void TestMainDialog::loadingTheFolderLimit() {
  QFETCH(QByteArray, value);
  QFETCH(bool, on_before);
  QFETCH(bool, on_after);
  QFETCH(int, limit_after);

  MainDialog window(*database_);
  child<QCheckBox>(window, "chkMaxFilesPerFolder")->setChecked(on_before);
  child<QSpinBox>(window, "txtMaxFilesPerFolder")->setValue(7);
  // The value is spliced in as bare JSON, giving for instance {"max_files_per_folder": 2.5}. That
  // is how null, true and fractions reach the loader with their own types.
  writeAll(QStringLiteral("limit.json"), "{\"max_files_per_folder\": " + value + "}");
  window.loadSettings(QStringLiteral("limit.json"));
  QCOMPARE(child<QCheckBox>(window, "chkMaxFilesPerFolder")->isChecked(), on_after);
  // The spin box has to follow the check box also when loading changes it, not just on a click.
  QCOMPARE(child<QSpinBox>(window, "txtMaxFilesPerFolder")->isEnabled(), on_after);
  QCOMPARE(child<QSpinBox>(window, "txtMaxFilesPerFolder")->value(), limit_after);
}

void TestMainDialog::loadingFailures_data() {
  QTest::addColumn<QByteArray>("content");  // null: no file
  QTest::addColumn<QString>("reason");      // empty: no warning

  // A null byte array stands for "write no file". An empty array would be a file without content,
  // which is a different case.
  QTest::newRow("missing file") << QByteArray() << QString();
  QTest::newRow("not JSON") << QByteArray("{\"input_locations\": [") << "is not valid JSON";
  // 1e400 is well-formed JSON but lies beyond the largest double, about 1.8e308. The warning is
  // expected to quote the number.
  QTest::newRow("number too large") << QByteArray("{\"max_archive_size\": 1e400}") << "1e400";
  QTest::newRow("not an object") << QByteArray("[1, 2]") << "holds no settings object";
  // Nothing of the file is applied, not even the keys before the bad one.
  QTest::newRow("wrong type half way")
      << QByteArray(R"({"patterns": ["{Genre}/{TOSECName}"], "input_locations": ["/a"],)"
                    R"( "traverse_subdirectories": "yes", "output_location": "/never"})")
      << "The setting \"traverse_subdirectories\" is not true or false";
  // The value is a list, as it should be, but its entry is a number; the check has to look inside
  // the list.
  QTest::newRow("input folder that is no text")
      << QByteArray(R"({"input_locations": [3]})")
      << "The setting \"input_locations\" is not a list of texts";
  // The key has the right type and fails only when the catalogue is looked for. Even then "/a"
  // must not show up in the input list.
  QTest::newRow("catalogue that does not exist")
      << QByteArray(R"({"input_locations": ["/a"], "catalogue": "nowhere.db"})")
      << "nowhere.db does not exist";
}

// Covers a whole session with a bad settings file: the warning at the start, the defaults in the
// window, and the close that must leave the file's bytes alone.
void TestMainDialog::loadingFailures() {
  QFETCH(QByteArray, content);
  QFETCH(QString, reason);

  if (!content.isNull()) writeAll(QStringLiteral("settings.json"), content);
  // Set up before the window, because the warning appears while the window is being constructed.
  // It is held by pointer so that it can be ended before the second watcher starts.
  auto watcher = std::make_unique<ModalWatcher>();
  MainDialog window(*database_);
  if (reason.isEmpty()) {
    QVERIFY(watcher->boxes.isEmpty());
  } else {
    QCOMPARE(watcher->boxes.size(), 1);
    QCOMPARE(watcher->boxes[0].icon, QMessageBox::Warning);
    const QString text = watcher->boxes[0].text;
    // The message names the file by its absolute path, although the program looks for it in the
    // working folder.
    QVERIFY2(text.startsWith(
                 QStringLiteral("The settings in %1 could not be loaded:\n")
                     .arg(QDir::current().absoluteFilePath(QStringLiteral("settings.json")))),
             qPrintable(text));
    QVERIFY2(text.contains(reason), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("keeps the file as it is")), qPrintable(text));
  }
  // Ends the first watcher here, so that the box shown on closing is answered and recorded by
  // `closing` alone.
  watcher.reset();
  // The window starts as without a settings file.
  QCOMPARE(window.getOutputFolderStructurePatterns(), PREDEFINED_AS_LOADED);
  QCOMPARE(child<QComboBox>(window, "cmbOutputPathStructure")->currentIndex(), 0);
  QCOMPARE(listEntries(window), QStringList());
  QCOMPARE(child<QLineEdit>(window, "txtOutputPath")->text(),
           QDir::current().absoluteFilePath(QStringLiteral("sorted")));
  QVERIFY(child<QCheckBox>(window, "chkTraverseSubdirectories")->isChecked());
  // A row that names an unusable catalogue must leave the window with the one it was given.
  QCOMPARE(window.database().path(), database_->path());

  // A file that did not load is kept: neither the defaults nor a change
  // are saved over it when the window closes.
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // Gives the window an unsaved change, without which Escape would close it without asking.
  child<QLineEdit>(window, "txtOutputPath")->setText(QStringLiteral("/closing/time"));
  ModalWatcher closing(QMessageBox::Yes);
  QTest::keyClick(&window, Qt::Key_Escape);
  QVERIFY(!window.isVisible());
  QCOMPARE(closing.boxes.size(), 1);
  // With no file at the start nothing stands in the way of saving, so the change is written. In
  // the other rows the box says that it will not be saved, and the file has to keep its content.
  if (content.isNull()) {
    QVERIFY(readAll(QStringLiteral("settings.json")).contains("/closing/time"));
  } else {
    QVERIFY2(closing.boxes[0].text.contains(QStringLiteral("will not be saved")),
             qPrintable(closing.boxes[0].text));
    QCOMPARE(readAll(QStringLiteral("settings.json")), content);
  }
}

// A misspelt key is named when the file loads; the rest of it still loads,
// and a file the window saved names nothing.
void TestMainDialog::unknownKeysAreNamed() {
  // "delete_sources" looks much like the real key "delete_source_files". The check box is tested
  // below to show that a near miss does not turn on deleting.
  writeAll(QStringLiteral("settings.json"),
           R"({"delete_sources": true, "input_locations": ["/x"], "windw": {}})");
  {
    ModalWatcher watcher;
    MainDialog window(*database_);
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(watcher.boxes[0].text,
             QStringLiteral("The settings in %1 hold keys this program does not know; they are "
                            "ignored:\ndelete_sources, windw")
                 .arg(QDir::current().absoluteFilePath(QStringLiteral("settings.json"))));
    QCOMPARE(listEntries(window), QStringList{QStringLiteral("/x")});
    QVERIFY(!child<QCheckBox>(window, "chkDeleteSourceFiles")->isChecked());
    // Saved under another name first. The next window then starts from a file that the program
    // wrote itself, which must not bring up the warning.
    window.saveSettings(window.readSettings(), QStringLiteral("saved.json"));
  }
  // QFile::rename() does not replace an existing file, so the old one has to go first.
  QFile::remove(QStringLiteral("settings.json"));
  QVERIFY(QFile::rename(QStringLiteral("saved.json"), QStringLiteral("settings.json")));
  ModalWatcher watcher;
  MainDialog window(*database_);
  QCOMPARE(watcher.texts(), QStringList());
}

// The saved selection is entry 0. After another pattern is put in front it sits at entry 1, and
// the window has to find it by its text instead of by its position.
void TestMainDialog::loadingSelectsTheSavedPatternWherever() {
  {
    MainDialog window(*database_);
    window.saveSettings(window.readSettings());
  }
  // The file is changed through Qt's JSON classes, which do not keep the order in which the keys
  // were written; loading must not depend on it.
  QJsonObject settings = QJsonDocument::fromJson(readAll(QStringLiteral("settings.json"))).object();
  QJsonArray patterns = settings.value(QStringLiteral("patterns")).toArray();
  patterns.prepend(QStringLiteral("{Genre}/{TOSECName}"));
  settings.insert(QStringLiteral("patterns"), patterns);
  writeAll(QStringLiteral("settings.json"), QJsonDocument(settings).toJson());

  MainDialog window(*database_);
  QCOMPARE(child<QComboBox>(window, "cmbOutputPathStructure")->currentIndex(), 1);
  QCOMPARE(window.getOutputPathStructure(),
           std::make_pair(QStringLiteral("/"), QStringLiteral("{TOSECName}")));
}

// The second pattern is written with {Name} while the saved selection says {GameName}. Entry 1 can
// be selected only if the placeholder is rewritten before the selection is looked up.
void TestMainDialog::loadingRewritesOldPlaceholder() {
  writeAll(QStringLiteral("settings.json"),
           R"({"patterns": ["{Genre}/{TOSECName}", "{Letter}/{Name}/{TOSECName}"],)"
           R"( "output_folder_structure": "{Letter}/{GameName}",)"
           R"( "output_filename_structure": "{TOSECName}"})");
  MainDialog window(*database_);
  auto* list = child<QComboBox>(window, "cmbOutputPathStructure");
  // The item's data holds the joined pattern and its text the readable form, so both have to carry
  // the new placeholder.
  QCOMPARE(list->itemData(1).toString(), QStringLiteral("{Letter}/{GameName}/{TOSECName}"));
  QCOMPARE(list->itemText(1), QStringLiteral("Dir: {Letter}/{GameName} File: {TOSECName}"));
  QCOMPARE(list->currentIndex(), 1);
}

void TestMainDialog::listFields_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("parsed");

  QTest::newRow("semicolon and case") << "txtIncludeExtensions"
                                      << "TAP; z80" << QStringList{"tap", "z80"};
  // The text splits into "", "tap", " ", "z80" and "": pieces that are empty or blank are dropped,
  // so stray commas do no harm.
  QTest::newRow("empty and blank pieces") << "txtIncludeExtensions"
                                          << ",tap, ,z80," << QStringList{"tap", "z80"};
  QTest::newRow("nothing") << "txtIncludeExtensions"
                           << "" << QStringList();
  // A space inside an entry is kept while letters turn to lower case, so "Foo Bar" becomes the
  // single entry "foo bar".
  QTest::newRow("exclude takes any text") << "txtExcludeExtensions"
                                          << "Foo Bar;x" << QStringList{"foo bar", "x"};
}

// Checks the list in two places: the window's getter and the options that readSettings() hands on.
void TestMainDialog::listFields() {
  QFETCH(QString, field);
  QFETCH(QString, text);
  QFETCH(QStringList, parsed);

  MainDialog window(*database_);
  window.findChild<QLineEdit*>(field)->setText(text);
  const tw::SortOptions options = window.readSettings();
  if (field == QLatin1String("txtIncludeExtensions")) {
    QCOMPARE(window.getIncludeOnlyList(), parsed);
    // include_only is optional. An absent list is turned into "none" here, so the row with an
    // empty field passes only if the option is present and holds an empty list.
    QCOMPARE(options.include_only.value_or(QStringList{"none"}), parsed);
  } else {
    QCOMPARE(window.getExcludeList(), parsed);
    QCOMPARE(options.exclude, parsed);
  }
}

// The pick list offers the languages of the catalogue in use under their
// names, codes as the catalogue writes them; Czech of older settings ("cz")
// takes the catalogue's "cs" too, and a code the catalogue lacks stays while
// ticked.
void TestMainDialog::languagesArePickedFromTheCatalogue() {
  // Three files of one game give the catalogue its languages: two through the language column set
  // below, the third through a translation mark.
  const fixture::CatalogueFile czech =
      fixture::file(QStringLiteral("/pub/c/Czech.tap"), fixture::md5Of("czech"));
  const fixture::CatalogueFile two =
      fixture::file(QStringLiteral("/pub/t/Two.tap"), fixture::md5Of("two"));
  fixture::CatalogueFile translated =
      fixture::file(QStringLiteral("/pub/t/Translated.tap"), fixture::md5Of("translated"));
  // The mark for a Russian translation. No language is set for this file below, so "Russian (ru)"
  // has to come from the mark.
  translated.mod_flags = QStringLiteral("[tr ru]");
  fixture::writeCatalogue(QStringLiteral("languages.db"), {{8,
                                                            QStringLiteral("Polyglot"),
                                                            QStringLiteral("1986"),
                                                            QStringLiteral("Babel"),
                                                            QStringLiteral("CZ"),
                                                            QStringLiteral("Arcade Game - Maze"),
                                                            {czech, two, translated}}});
  {
    // The languages are set by SQL after the fixture has written the file. The inner scope closes
    // this connection before the window opens the same catalogue.
    tw::Database catalogue(QStringLiteral("languages.db"));
    const QString sql = QStringLiteral("UPDATE game_file SET language = ? WHERE md5 = ?");
    catalogue.execute(sql, {QStringLiteral("cs"), czech.md5});
    // A file in two languages is one entry in the list, "German, English (de-en)", and not two.
    catalogue.execute(sql, {QStringLiteral("de-en"), two.md5});
    catalogue.commit();
  }
  // "cz" has to tick the catalogue's "cs" as well. "ua" is not set anywhere in this catalogue and
  // must still be listed, because it is ticked.
  writeAll(QStringLiteral("settings.json"),
           R"({"catalogue": "languages.db", "languages": ["cz", "ua"]})");
  // The window is given the shared database, but the settings name languages.db, which takes its
  // place during the start.
  MainDialog window(*database_);
  const auto* list = child<QListWidget>(window, "lstLanguages");
  QStringList shown;
  for (int row = 0; row < list->count(); ++row) {
    const QListWidgetItem* item = list->item(row);
    shown << item->text() + (item->checkState() == Qt::Checked ? " ticked" : "");
  }
  // The entries come sorted by the name shown, not by code: "Russian (ru)" stands before
  // "Ukrainian (ua)", and the code decides between the two for Czech.
  QCOMPARE(shown,
           (QStringList{"Czech (cs) ticked", "Czech (cz) ticked", "English (en)",
                        "German, English (de-en)", "Russian (ru)", "Ukrainian (ua) ticked"}));
  // The settings read back hold both codes, so "cz" is added to and not replaced.
  QCOMPARE(window.readSettings().languages, (QStringList{"cs", "cz", "ua"}));
}

void TestMainDialog::badDumpsFilter_data() {
  QTest::addColumn<bool>("include_bad_dumps");
  QTest::newRow("bad dumps left out (the default)") << false;
  QTest::newRow("bad dumps included") << true;
}

// "Include bad dumps" means the same to the sort and to the audit: a bad
// dump the sort leaves out is not missing from what it made.
void TestMainDialog::badDumpsFilter() {
  QFETCH(bool, include_bad_dumps);
  // The checksum is that of the text written to in/bad.tap, so the sort recognizes the file and
  // then has to decide by its mark.
  fixture::CatalogueFile bad =
      fixture::file(QStringLiteral("/pub/b/BadTape.tap"), fixture::md5Of("a bad dump"));
  // This mark makes the entry a bad dump. The file name alone gives no hint the filter could go
  // by.
  bad.mod_flags = QStringLiteral("[b]");
  fixture::writeCatalogue(QStringLiteral("bad.db"), {{9,
                                                      QStringLiteral("Bad Tape"),
                                                      QStringLiteral("1987"),
                                                      QStringLiteral("Dumpers"),
                                                      QStringLiteral("GB"),
                                                      QStringLiteral("Arcade Game - Maze"),
                                                      {bad}}});
  writeAll(QStringLiteral("in/bad.tap"), "a bad dump");
  MainDialog window(*database_);
  window.useCatalogue(QStringLiteral("bad.db"));
  QVERIFY(!child<QCheckBox>(window, "chkIncludeBadDumps")->isChecked());
  child<QCheckBox>(window, "chkIncludeBadDumps")->setChecked(include_bad_dumps);
  child<QListWidget>(window, "lstInputPaths")->addItem(QDir(QStringLiteral("in")).absolutePath());
  child<QLineEdit>(window, "txtOutputPath")->setText(QDir(QStringLiteral("out")).absolutePath());
  {
    // The inner scope ends this watcher, so the box at the end of the sort is not mixed with what
    // the audit opens.
    ModalWatcher watcher;
    QTest::mouseClick(child<QPushButton>(window, "btnSortFiles"), Qt::LeftButton);
    QCOMPARE(watcher.boxes.size(), 1);
  }
  QCOMPARE(filesUnder(QStringLiteral("out")).size(), include_bad_dumps ? 1 : 0);

  // The audit of a folder without the bad dump.
  QVERIFY(QFile::remove(QStringLiteral("in/bad.tap")));
  // Starts at -1 so that an audit that never ran differs from one that found nothing missing; only
  // a finished audit sets it to 0 and counts up from there.
  int missing = -1;  // of the bad dump
  ModalWatcher watcher;
  watcher.on_dialog = [&](QDialog* dialog) {
    auto* view = qobject_cast<tw::AuditView*>(dialog);
    if (!view) return;
    view->runAudit();
    if (!view->audit()) return;
    missing = 0;
    // Counts entries of this one game. The catalogue has further files that are absent from the
    // folder too, and those would blur the result.
    for (const tw::AuditEntry& entry : view->audit()->entries()) {
      if (entry.kind == tw::AuditKind::Missing && entry.name.startsWith(QLatin1String("Bad Tape")))
        ++missing;
    }
    // The audit window is modal, so it has to be closed for the click on btnAudit to return.
    view->reject();
  };
  QTest::mouseClick(child<QPushButton>(window, "btnAudit"), Qt::LeftButton);
  QCOMPARE(missing, include_bad_dumps ? 1 : 0);
}

// Each row holds one reason for the program to stop before sorting. Since the test allows a single
// box, the rows also fix the order of the checks, with the first failing one speaking for the
// rest.
void TestMainDialog::sortChecks_data() {
  QTest::addColumn<QString>("output");
  QTest::addColumn<QString>("include");
  QTest::addColumn<QString>("exclude");
  QTest::addColumn<QString>("input");  // empty: none; "in" exists, others do not
  QTest::addColumn<bool>("delete_sources");
  QTest::addColumn<bool>("no_patterns");
  QTest::addColumn<QString>("message");
  // Whether settings.json exists afterwards. Faults in the fields themselves (output path,
  // formats, pattern) stop before saving; the checks on folders and the question about deleting
  // come after it.
  QTest::addColumn<bool>("saved");

  const QString out = QStringLiteral("out");
  const QString in = QStringLiteral("in");
  QTest::newRow("empty output path")
      << QString() << ""
      << "" << in << false << false << "Invalid output path" << false;
  // The check box for this filter is not ticked. An unknown format is refused even so.
  QTest::newRow("unknown format, filter off")
      << out << "tap, xyz"
      << "" << in << false << false << "Format xyz is not recognized" << false;
  QTest::newRow("no input folder")
      << out << "TAP; z80"
      << "" << QString() << false << false << "Please add one or more input path(s)." << true;
  // Unlike the include list, the exclude list takes any text. With no input folder given, the row
  // gets as far as the message about that.
  QTest::newRow("exclude list is not checked") << out << ""
                                               << "anything at all" << QString() << false << false
                                               << "Please add one or more input path(s)." << true;
  // Deleting is on here and in the next row, yet the one box allowed is about the folder: the
  // folders are checked before the user is asked about deleting.
  QTest::newRow("input folder missing")
      << out << ""
      << ""
      << "gone" << true << false << "The input folder gone does not exist.\nNothing was sorted."
      << true;
  // The parent of the output folder is a file, so the folder cannot be made. The message has to
  // name that file, by its absolute path, and not just the path as typed.
  QTest::newRow("output under a file")
      << "in/file.tap/out"
      << ""
      << "" << in << true << false
      << "The output folder in/file.tap/out cannot be created: " +
             QDir::current().absoluteFilePath(QStringLiteral("in/file.tap")) +
             " is not a folder.\nNothing was sorted."
      << true;
  QTest::newRow("output is a file")
      << "in/file.tap"
      << ""
      << "" << in << false << false
      << "The output path in/file.tap is a file, not a folder.\nNothing was sorted." << true;
  // Permissions do not hold back the superuser.
  if (geteuid() != 0) {
    QTest::newRow("read-only output")
        << "ro"
        << ""
        << "" << in << false << false
        << "The output folder ro cannot be written: Permission denied\nNothing was sorted." << true;
  }
  // The watcher answers No. The run must then not start at all: no output folder, and the source
  // still in place.
  QTest::newRow("deleting sources declined")
      << out << ""
      << "" << in << true << false
      << "Delete the sources of the files that are sorted?\n\nOnce a file has been written to "
         "the output folder, its source is deleted: the file itself, identical copies of it in "
         "the input folders and its .POK file; for a file taken from an archive, its entry in "
         "the archive (the whole archive when it held nothing else). Input folders left empty "
         "are removed.\n\nNothing else is deleted: files that are left out, unknown files that "
         "are not included and files that fail stay where they are.\n\nContinue only if you "
         "have a backup, or uncheck \"Delete source files after sorting\" on the \"File "
         "filtering\" tab."
      << true;
  QTest::newRow("no pattern at all")
      << out << ""
      << "" << in << false << true << "Please add an output path structure pattern." << false;
}

// Runs one refused sort and then checks that it left no trace: one warning, no progress dialog, no
// output folder, and the input as it was.
void TestMainDialog::sortChecks() {
  QFETCH(QString, output);
  QFETCH(QString, include);
  QFETCH(QString, exclude);
  QFETCH(QString, input);
  QFETCH(bool, delete_sources);
  QFETCH(bool, no_patterns);
  QFETCH(QString, message);
  QFETCH(bool, saved);

  writeAll(QStringLiteral("in/file.tap"), GAME_CONTENT);
  // init() does not clear "ro", so a folder from an earlier row is taken away here.
  QDir(QStringLiteral("ro")).removeRecursively();
  if (output == QLatin1String("ro")) {
    QVERIFY(QDir().mkpath(QStringLiteral("ro")));
    // The owner may list and enter the folder but not write to it, which is how the row provokes
    // "Permission denied".
    QVERIFY(QFile::setPermissions(QStringLiteral("ro"), QFile::ReadOwner | QFile::ExeOwner));
  }
  MainDialog window(*database_);
  child<QLineEdit>(window, "txtOutputPath")->setText(output);
  child<QLineEdit>(window, "txtIncludeExtensions")->setText(include);
  child<QLineEdit>(window, "txtExcludeExtensions")->setText(exclude);
  if (!input.isEmpty()) child<QListWidget>(window, "lstInputPaths")->addItem(input);
  child<QCheckBox>(window, "chkDeleteSourceFiles")->setChecked(delete_sources);
  // The predefined patterns are in the list from the start, so this case has to be made by
  // emptying the box.
  if (no_patterns) child<QComboBox>(window, "cmbOutputPathStructure")->clear();

  ModalWatcher watcher(QMessageBox::No);
  QTest::mouseClick(child<QPushButton>(window, "btnSortFiles"), Qt::LeftButton);
  // Exactly one box: a second would mean that the program went on after the first check failed.
  QCOMPARE(watcher.boxes.size(), 1);
  QCOMPARE(watcher.boxes[0].title, QStringLiteral("ZX Tapewright"));
  QCOMPARE(watcher.boxes[0].icon, QMessageBox::Warning);
  QCOMPARE(watcher.boxes[0].text, message);
  // Deleting is never the answer Enter gives.
  if (watcher.boxes[0].buttons.size() > 1)
    QCOMPARE(watcher.boxes[0].default_button, QStringLiteral("&No"));
  QCOMPARE(QFile::exists(QStringLiteral("settings.json")), saved);
  // Still null, so the run was refused before a progress dialog was made.
  // unusablePatternStartsNoRun() shows the later case, where the dialog exists but is hidden.
  QVERIFY(!window.progressDialog());
  QVERIFY(!QFileInfo::exists(QStringLiteral("out")));
  // Also covers the row where the output path is this very file: it must be neither replaced nor
  // removed.
  QCOMPARE(filesUnder(QStringLiteral("in")), QStringList{QStringLiteral("file.tap")});
  if (output == QLatin1String("ro")) {
    // The check for write access must leave nothing behind in the folder, hidden files included.
    QCOMPARE(QDir(QStringLiteral("ro"))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QFile::setPermissions(QStringLiteral("ro"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
}

// The rows show one rule for the bar: when the current number equals the maximum, the bar shows
// one less. So 5 of 5 gives 4 and 0 of 0 gives -1, while 0 of 250 stays 0. By default a
// QProgressDialog resets and hides itself on reaching its maximum.
void TestMainDialog::progressArithmetic_data() {
  QTest::addColumn<qint64>("current");
  QTest::addColumn<QVariant>("maximum");  // invalid: absent
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("maximum_after");
  QTest::addColumn<QString>("label_after");

  QTest::newRow("5 and 5") << qint64(5) << QVariant(5) << QString() << QString() << 4 << 5
                           << "Please wait";
  QTest::newRow("0, 0 and a label")
      << qint64(0) << QVariant(0) << "Traversing in" << QString() << -1 << 0 << "Traversing in";
  // No maximum is given, so the bar's maximum is 0 and the value 7 passes through unchanged.
  QTest::newRow("7 alone") << qint64(7) << QVariant() << QString() << QString() << 7 << 0
                           << "Please wait";
  // With a label and a maximum above zero, a second line with the count is added. The first row
  // has a maximum but no label and keeps "Please wait" alone.
  QTest::newRow("phase start") << qint64(0) << QVariant(250) << "Examining files..." << QString()
                               << 0 << 250 << "Examining files...\n0 of 250 files";
  QTest::newRow("phase start with its file")
      << qint64(0) << QVariant(250) << "Examining files..."
      << "in/Jet Set Willy.tap" << 0 << 250
      << "Examining files...\n0 of 250 files\nin/Jet Set Willy.tap";
}

void TestMainDialog::progressArithmetic() {
  QFETCH(qint64, current);
  QFETCH(QVariant, maximum);
  QFETCH(QString, label);
  QFETCH(QString, file);
  QFETCH(int, value);
  QFETCH(int, maximum_after);
  QFETCH(QString, label_after);

  MainDialog window(*database_);
  window.openProgressDialog();
  QProgressDialog* bar = window.progressDialog();
  QVERIFY(bar);
  // An invalid QVariant stands for an argument left out and becomes an empty optional. 0 is a
  // value of its own and is passed on.
  const std::optional<qint64> maximum_given =
      maximum.isValid() ? std::optional<qint64>(maximum.toLongLong()) : std::nullopt;
  if (!file.isEmpty()) {
    // The run names the file just before the call that reports it.
    window.updateProgressBar(current, maximum_given, label);
    window.showCurrentFile(file);
    // Called with the number alone: label and maximum have to carry over from the call before,
    // with the file name added as a third line.
    window.updateProgressBar(current);
  } else {
    window.updateProgressBar(current, maximum_given, label);
  }
  QCOMPARE(bar->value(), value);
  QCOMPARE(bar->maximum(), maximum_after);
  QCOMPARE(bar->labelText(), label_after);
  // QProgressDialog normally waits before it shows itself. Here it has to be visible right after
  // the first update.
  QVERIFY(bar->isVisible());
  QCOMPARE(bar->windowTitle(), QStringLiteral("Sorting"));
  QVERIFY(bar->width() >= 400);
}

// Checks the three lines of the label (phase, count with an estimate, file) once some time has
// passed in a phase.
void TestMainDialog::progressShowsCountsAndTimeLeft() {
  MainDialog window(*database_);
  window.openProgressDialog();
  window.updateProgressBar(0, 100, QStringLiteral("Redistributing files..."));
  // The estimate needs measured time to work from. With 50 of 100 files done after about 1.1
  // seconds, roughly as much is left; the test accepts any number of seconds, since a busy machine
  // may take longer.
  QTest::qWait(1100);
  window.showCurrentFile(QStringLiteral("in/b.tap"));
  window.updateProgressBar(50);
  const QStringList lines = window.progressDialog()->labelText().split(QLatin1Char('\n'));
  QCOMPARE(lines.size(), 3);
  QCOMPARE(lines[0], QStringLiteral("Redistributing files..."));
  // Half done after a second or so: about as long again.
  QVERIFY2(QRegularExpression(QStringLiteral("^50 of 100 files, about \\d+ s left$"))
               .match(lines[1])
               .hasMatch(),
           qPrintable(lines[1]));
  QCOMPARE(lines[2], QStringLiteral("in/b.tap"));
}

void TestMainDialog::addPatternInsertsOnTop() {
  MainDialog window(*database_);
  ModalWatcher watcher;
  // The file name field is left empty, and the pattern is expected to get {TOSECName} in its
  // place.
  watcher.on_dialog = fillPatternCreator(QStringLiteral("{Publisher}"), QString(), true);
  QTest::mouseClick(child<QPushButton>(window, "btnAddPattern"), Qt::LeftButton);
  auto* list = child<QComboBox>(window, "cmbOutputPathStructure");
  // The eight predefined patterns plus the new one, which goes to the top and is selected.
  QCOMPARE(list->count(), 9);
  QCOMPARE(list->currentIndex(), 0);
  QCOMPARE(list->itemText(0), QStringLiteral("Dir: {Publisher} File: {TOSECName}"));
  QCOMPARE(list->itemData(0).toString(), QStringLiteral("{Publisher}/{TOSECName}"));
  QVERIFY(watcher.boxes.isEmpty());
}

// The pattern entered equals predefined entry 3. The list has to stay at 8 entries, with that
// entry selected instead of added a second time.
void TestMainDialog::addingAnExistingPatternSelectsIt() {
  MainDialog window(*database_);
  ModalWatcher watcher;
  watcher.on_dialog =
      fillPatternCreator(QStringLiteral("{Genre}/{Year}"), QStringLiteral("{TOSECName}"), true);
  QTest::mouseClick(child<QPushButton>(window, "btnAddPattern"), Qt::LeftButton);
  auto* list = child<QComboBox>(window, "cmbOutputPathStructure");
  QCOMPARE(list->count(), 8);
  QCOMPARE(list->currentIndex(), 3);
}

// Text is typed before Cancel is pressed, so the test would notice if the dialog's fields were
// taken over regardless of the answer.
void TestMainDialog::cancelledPatternCreatorChangesNothing() {
  MainDialog window(*database_);
  auto* list = child<QComboBox>(window, "cmbOutputPathStructure");
  list->setCurrentIndex(2);
  ModalWatcher watcher;
  watcher.on_dialog = fillPatternCreator(QStringLiteral("{Author}"), QString(), false);
  QTest::mouseClick(child<QPushButton>(window, "btnEditPattern"), Qt::LeftButton);
  QCOMPARE(window.getOutputFolderStructurePatterns(), PREDEFINED_AS_LOADED);
  QCOMPARE(list->currentIndex(), 2);
}

void TestMainDialog::editPatternReplacesInPlace() {
  MainDialog window(*database_);
  auto* list = child<QComboBox>(window, "cmbOutputPathStructure");
  // Entry 1 is {Letter}/{TOSECName}; the dialog has to open with it split into "{Letter}" and
  // "{TOSECName}".
  list->setCurrentIndex(1);
  QStringList initial;
  ModalWatcher watcher;
  watcher.on_dialog = fillPatternCreator(QStringLiteral("{Letter}/{Genre}"),
                                         QStringLiteral("{GameName} [{ZXDB_ID}]"), true, &initial);
  QTest::mouseClick(child<QPushButton>(window, "btnEditPattern"), Qt::LeftButton);
  QCOMPARE(initial, (QStringList{QStringLiteral("{Letter}"), QStringLiteral("{TOSECName}")}));
  // Editing keeps both the count and the position, unlike adding, which puts the pattern on top.
  QCOMPARE(list->count(), 8);
  QCOMPARE(list->currentIndex(), 1);
  QCOMPARE(list->itemText(1), QStringLiteral("Dir: {Letter}/{Genre} File: {GameName} [{ZXDB_ID}]"));
  QCOMPARE(window.readSettings().output_filename_structure,
           QStringLiteral("{GameName} [{ZXDB_ID}]"));
}

void TestMainDialog::removeCommands() {
  MainDialog window(*database_);
  auto* inputs = child<QListWidget>(window, "lstInputPaths");
  // "a" is listed twice. Rows 1 and 3 are selected, so "b" and the second "a" must go while the
  // first "a" stays: removal goes by row and not by text.
  inputs->addItems(
      {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")});
  // Several paths at once, as Ctrl-click selects them.
  QTest::mouseClick(inputs->viewport(), Qt::LeftButton, Qt::NoModifier,
                    inputs->visualItemRect(inputs->item(1)).center());
  QTest::mouseClick(inputs->viewport(), Qt::LeftButton, Qt::ControlModifier,
                    inputs->visualItemRect(inputs->item(3)).center());
  // Two rows go with one click. Removing the first shifts the rows after it, so the second
  // selected row has to be found in spite of that.
  QTest::mouseClick(child<QPushButton>(window, "btnRemovePaths"), Qt::LeftButton);
  QCOMPARE(listEntries(window), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));

  // Removing a pattern asks first; No keeps it.
  auto* list = child<QComboBox>(window, "cmbOutputPathStructure");
  list->setCurrentIndex(4);
  // No comes first and must leave the list alone, so entry 4 is still the selected one when the
  // second round answers Yes.
  for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
    ModalWatcher watcher(answer);
    QTest::mouseClick(child<QPushButton>(window, "btnRemovePattern"), Qt::LeftButton);
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes[0].text,
             QStringLiteral("Remove the pattern \"Dir: {Publisher}/{Year}/{GameName} File: "
                            "{TOSECName}\" from the list?"));
    QCOMPARE(watcher.boxes[0].default_button, QStringLiteral("&No"));
    QStringList left = PREDEFINED_AS_LOADED;
    if (answer == QMessageBox::Yes) left.removeAt(4);
    QCOMPARE(window.getOutputFolderStructurePatterns(), left);
  }
}

// Starts with two patterns, one of them predefined. Restoring has to append the seven that are
// absent, in their usual order, which makes nine with the user's own still on top.
void TestMainDialog::restoringPredefinedPatterns() {
  writeAll(
      QStringLiteral("settings.json"),
      R"({"patterns": ["{Genre}/{TOSECName}", "{Letter}/{TOSECName}"],)"
      R"( "output_folder_structure": "{Letter}", "output_filename_structure": "{TOSECName}"})");
  MainDialog window(*database_);
  QTest::mouseClick(child<QPushButton>(window, "btnRestorePatterns"), Qt::LeftButton);
  QStringList expected{QStringLiteral("{Genre}/{TOSECName}"),
                       QStringLiteral("{Letter}/{TOSECName}")};
  for (const QString& pattern : PREDEFINED_AS_LOADED) {
    if (!expected.contains(pattern)) expected << pattern;
  }
  QCOMPARE(window.getOutputFolderStructurePatterns(), expected);
  // Entry 1 was selected from the file and must stay selected, since the new patterns are added
  // below it.
  QCOMPARE(child<QComboBox>(window, "cmbOutputPathStructure")->currentIndex(), 1);
  // A second time adds nothing.
  QTest::mouseClick(child<QPushButton>(window, "btnRestorePatterns"), Qt::LeftButton);
  QCOMPARE(window.getOutputFolderStructurePatterns(), expected);
}

void TestMainDialog::droppedFoldersAreAdded() {
  QDir().mkpath(QStringLiteral("in/first"));
  QDir().mkpath(QStringLiteral("in/second"));
  writeAll(QStringLiteral("in/loose.tap"), GAME_CONTENT);
  MainDialog window(*database_);
  auto* list = child<tw::InputFolderList>(window, "lstInputPaths");
  QVERIFY(!list->emptyHint().isEmpty());

  // Plays a drag from the file manager: first the enter event, then the drop, both sent to the
  // viewport, which receives them in Qt's item views. Returns whether the list accepted the drop.
  const auto drop = [&](const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(QDir(path).absolutePath());
    data.setUrls(urls);
    const QPoint centre = list->viewport()->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    // No drop follows a refused enter event, just as the desktop would hold it back.
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &dropped);
    return dropped.isAccepted();
  };
  // Files and places that are no local folder are refused; folders are
  // added in the order dropped, after those already listed.
  QVERIFY(!drop({QStringLiteral("in/loose.tap")}));
  QCOMPARE(listEntries(window), QStringList());
  // One folder in the load is enough for it to be accepted. The loose file between the two folders
  // is skipped without a message.
  QVERIFY(drop(
      {QStringLiteral("in/second"), QStringLiteral("in/loose.tap"), QStringLiteral("in/first")}));
  QCOMPARE(listEntries(window), (QStringList{QDir(QStringLiteral("in/second")).absolutePath(),
                                             QDir(QStringLiteral("in/first")).absolutePath()}));
}

void TestMainDialog::editPatternPutsCursorAtEnd() {
  MainDialog window(*database_);
  window.show();
  child<QComboBox>(window, "cmbOutputPathStructure")->setCurrentIndex(2);
  // Both start at values that the checks below reject, so the test fails if the dialog never
  // opened.
  bool selected = true;
  int cursor = -1;
  ModalWatcher watcher;
  watcher.on_dialog = [&](QDialog* dialog) {
    if (!qobject_cast<tw::PatternCreatorDialog*>(dialog)) return;
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("txtOutputFolderStructure"));
    selected = field->hasSelectedText();
    cursor = field->cursorPosition();
    // The first key the user presses adds to the pattern.
    QTest::keyClicks(field, QStringLiteral("/{Year}"));
    dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
        ->button(QDialogButtonBox::Ok)
        ->click();
  };
  QTest::mouseClick(child<QPushButton>(window, "btnEditPattern"), Qt::LeftButton);
  QVERIFY(!selected);
  // The folder part is 19 characters long, and the cursor has to stand behind the last of them. If
  // the text were selected instead, the first key would wipe it out.
  QCOMPARE(cursor, QStringLiteral("{Letter}/{GameName}").size());
  QCOMPARE(
      window.getOutputPathStructure(),
      std::make_pair(QStringLiteral("{Letter}/{GameName}/{Year}"), QStringLiteral("{TOSECName}")));
}

void TestMainDialog::folderDialogs() {
  QDir().mkpath(QStringLiteral("in/first"));
  QDir().mkpath(QStringLiteral("in/second"));
  const QString first = QDir(QStringLiteral("in/first")).absolutePath();
  const QString second = QDir(QStringLiteral("in/second")).absolutePath();

  MainDialog window(*database_);
  // Neither "not" nor "yet" exists, so the output chooser has to climb two levels before it finds
  // a folder to open at.
  child<QLineEdit>(window, "txtOutputPath")->setText(second + QStringLiteral("/not/yet"));
  FileDialogAnswer answer;
  ModalWatcher watcher;
  watcher.on_dialog = answer.handler();
  // Set after the handler was installed, which works because the handler reads the choice through
  // its pointer when a dialog opens.
  answer.choice = first;
  QTest::mouseClick(child<QPushButton>(window, "btnAddPath"), Qt::LeftButton);
  QTest::mouseClick(child<QToolButton>(window, "btnBrowseOutputPath"), Qt::LeftButton);
  answer.choice = second;
  QTest::mouseClick(child<QPushButton>(window, "btnAddPath"), Qt::LeftButton);

  QCOMPARE(answer.captions, (QStringList{QStringLiteral("Add an input folder"),
                                         QStringLiteral("Choose the output folder"),
                                         QStringLiteral("Add an input folder")}));
  // With no input folder added yet, the first dialog opens at the working folder.
  QCOMPARE(answer.start_folders[0], QDir::currentPath());
  // The output chooser opens at the output folder, here at the part of it
  // that exists; input folders follow the latest one added.
  QCOMPARE(answer.start_folders[1], second);
  QCOMPARE(answer.start_folders[2], first);
  QCOMPARE(listEntries(window), (QStringList{first, second}));
  // Choosing an output folder replaces the text of the field, while input folders are added to
  // their list.
  QCOMPARE(child<QLineEdit>(window, "txtOutputPath")->text(), first);
}

void TestMainDialog::savingAddsJsonSuffix() {
  MainDialog window(*database_);
  child<QLineEdit>(window, "txtOutputPath")->setText(QStringLiteral("/saved/here"));
  FileDialogAnswer answer;
  ModalWatcher watcher;
  watcher.on_dialog = answer.handler();
  // Typed without a suffix: the program has to write "my settings.json" and must not leave a file
  // under the bare name.
  answer.choice = QDir::current().absoluteFilePath(QStringLiteral("my settings"));
  QTest::mouseClick(child<QPushButton>(window, "btnSaveSettings"), Qt::LeftButton);
  QVERIFY(!QFileInfo::exists(QStringLiteral("my settings")));
  QVERIFY(readAll(QStringLiteral("my settings.json")).contains("\"/saved/here\""));

  // Loading offers the settings files and, for names without ".json", all files.
  child<QLineEdit>(window, "txtOutputPath")->setText(QStringLiteral("/changed"));
  answer.choice = QDir::current().absoluteFilePath(QStringLiteral("my settings.json"));
  QTest::mouseClick(child<QPushButton>(window, "btnLoadSettings"), Qt::LeftButton);
  QCOMPARE(answer.filters, (QStringList{QStringLiteral("Settings files (*.json)"),
                                        QStringLiteral("All files (*)")}));
  QCOMPARE(child<QLineEdit>(window, "txtOutputPath")->text(), QStringLiteral("/saved/here"));
  QVERIFY(watcher.boxes.isEmpty());
  // init() clears only settings.json, so this file is removed by the test itself.
  QFile::remove(QStringLiteral("my settings.json"));
}

void TestMainDialog::brokenLoadLeavesWindowAsItWas() {
  // The fault is in the last key and the ones before it are fine. A loader that applied the keys
  // one by one would have changed the patterns and folders before it noticed.
  writeAll(QStringLiteral("broken.json"),
           R"({"patterns": ["{Genre}/{TOSECName}"], "input_locations": ["/a"],)"
           R"( "output_location": "/never", "max_archive_size": "big"})");
  MainDialog window(*database_);
  child<QListWidget>(window, "lstInputPaths")->addItem(QStringLiteral("/mine"));
  child<QLineEdit>(window, "txtOutputPath")->setText(QStringLiteral("/my/output"));
  child<QComboBox>(window, "cmbOutputPathStructure")->setCurrentIndex(3);
  // The whole state as settings text, so that a single comparison covers the settings without
  // naming them one by one.
  const QByteArray before = window.settingsText(window.readSettings());

  FileDialogAnswer answer;
  answer.choice = QDir::current().absoluteFilePath(QStringLiteral("broken.json"));
  ModalWatcher watcher;
  watcher.on_dialog = answer.handler();
  QTest::mouseClick(child<QPushButton>(window, "btnLoadSettings"), Qt::LeftButton);
  QCOMPARE(watcher.boxes.size(), 1);
  QCOMPARE(watcher.boxes[0].icon, QMessageBox::Warning);
  QCOMPARE(watcher.boxes[0].text,
           QStringLiteral("The settings in %1 could not be loaded:\n"
                          "The setting \"max_archive_size\" is not a whole number\n\n"
                          "Nothing was changed.")
               .arg(answer.choice));
  // No second copy of the patterns, no output path reset, nothing half loaded.
  QCOMPARE(window.settingsText(window.readSettings()), before);
  QFile::remove(QStringLiteral("broken.json"));
}

void TestMainDialog::catalogueIsShownChosenAndRemembered() {
  fixture::writeCatalogue(
      QStringLiteral("other.db"),
      {{7,
        QStringLiteral("Atic Atac"),
        QStringLiteral("1983"),
        QStringLiteral("Ultimate"),
        QStringLiteral("GB"),
        QStringLiteral("Arcade Game - Maze"),
        {fixture::file(QStringLiteral("/pub/a/AticAtac.tap"), fixture::md5Of("atic"))}}});
  // Has the suffix of a catalogue but not the content, so the choice can be refused only after the
  // file has been looked into.
  writeAll(QStringLiteral("in/not a catalogue.db"), "just some bytes, no database at all");
  const QString other = QDir::current().absoluteFilePath(QStringLiteral("other.db"));
  {
    MainDialog window(*database_);
    window.show();
    auto* label = child<QLabel>(window, "lblCatalogue");
    // The fixture adds entries of its own: the two games with one file each written above come out
    // as 5 games and 6 files, and other.db with one of each as 4 and 5.
    QCOMPARE(label->text(), QStringLiteral("tapewright.db: 5 games, 6 files"));
    QCOMPARE(label->toolTip(), QDir::current().absoluteFilePath(QStringLiteral("tapewright.db")));

    FileDialogAnswer answer;
    ModalWatcher watcher;
    watcher.on_dialog = answer.handler();
    answer.choice = QDir::current().absoluteFilePath(QStringLiteral("in/not a catalogue.db"));
    QTest::mouseClick(child<QPushButton>(window, "btnChooseCatalogue"), Qt::LeftButton);
    QCOMPARE(watcher.boxes.size(), 1);
    QVERIFY2(
        watcher.boxes[0].text.startsWith(answer.choice + QStringLiteral(" is not a catalogue")),
        qPrintable(watcher.boxes[0].text));
    // Compares addresses: after a refused choice the window must still use the very object it was
    // given, not a reopened copy.
    QCOMPARE(&window.database(), database_.get());

    answer.choice = other;
    QTest::mouseClick(child<QPushButton>(window, "btnChooseCatalogue"), Qt::LeftButton);
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(label->text(), QStringLiteral("other.db: 4 games, 5 files"));
    QCOMPARE(window.database().path(), other);
    // Closing writes the settings, which is how the choice reaches the next window.
    window.close();
  }
  MainDialog window(*database_);
  // The second window is given the shared database again and has to switch to the remembered one
  // on its own.
  QCOMPARE(window.database().path(), other);
  QCOMPARE(child<QLabel>(window, "lblCatalogue")->text(),
           QStringLiteral("other.db: 4 games, 5 files"));
  QFile::remove(QStringLiteral("settings.json"));
}

void TestMainDialog::windowPlaceAndTabRemembered() {
  {
    MainDialog window(*database_);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Changes the size by an uneven amount, so that the size of the reopened window cannot match
    // by default.
    window.resize(window.width() + 120, window.height() + 80);
    child<QTabWidget>(window, "tabWidget")->setCurrentIndex(1);
    const QSize size = window.size();
    // Saves size and tab to settings.json. The second window reads them from there while the first
    // still exists, closed but not destroyed.
    window.close();
    MainDialog reopened(*database_);
    QCOMPARE(reopened.size(), size);
    QCOMPARE(child<QTabWidget>(reopened, "tabWidget")->currentIndex(), 1);
  }
  // The window's place is the window's own: loading settings leaves it.
  MainDialog window(*database_);
  // The file says tab 1, and the window starts there. It is moved to tab 2, so loading the same
  // file by hand would show if it pulled the window back.
  child<QTabWidget>(window, "tabWidget")->setCurrentIndex(2);
  window.loadSettings(QStringLiteral("settings.json"));
  QCOMPARE(child<QTabWidget>(window, "tabWidget")->currentIndex(), 2);
}

void TestMainDialog::homeFolderPaths() {
  const QTemporaryDir home;
  QVERIFY(home.isValid());
  const QByteArray previous_home = qgetenv("HOME");
  qputenv("HOME", home.path().toLocal8Bit());
  // Puts HOME back from a destructor, so that it also happens when a failed check returns from the
  // test early.
  struct RestoreHome {
    QByteArray value;
    ~RestoreHome() { qputenv("HOME", value); }
  } restore{previous_home};
  writeAll(home.path() + QStringLiteral("/games/Jet Set Willy.tap"), GAME_CONTENT);

  MainDialog window(*database_);
  child<QListWidget>(window, "lstInputPaths")->addItem(QStringLiteral("~/games"));
  child<QLineEdit>(window, "txtOutputPath")->setText(QStringLiteral("~/sorted"));
  ModalWatcher watcher;
  QTest::mouseClick(child<QPushButton>(window, "btnSortFiles"), Qt::LeftButton);
  QCOMPARE(watcher.boxes.size(), 1);
  QVERIFY2(watcher.boxes[0].text.startsWith(QStringLiteral("Sorting successfully finished.")),
           qPrintable(watcher.boxes[0].text));
  QCOMPARE(filesUnder(home.path() + QStringLiteral("/sorted")).size(), 1);
  // If "~" were taken literally, a folder of that name would appear in the working folder.
  QVERIFY(!QFileInfo::exists(QStringLiteral("~")));
  // The settings keep the path as typed.
  QVERIFY(readAll(QStringLiteral("settings.json")).contains("\"output_location\": \"~/sorted\""));
}

void TestMainDialog::demosFilter_data() {
  QTest::addColumn<bool>("include_demos");
  QTest::newRow("demos included (the default)") << true;
  QTest::newRow("demos left out") << false;
}

// Three files go in. With demos on, three come out; with demos off, only the ordinary game remains
// and the end box counts 2 left out.
void TestMainDialog::demosFilter() {
  QFETCH(bool, include_demos);
  writeAll(QStringLiteral("in/Jet Set Willy.tap"), GAME_CONTENT);
  // One demo known to the catalogue, one whose name says so.
  writeAll(QStringLiteral("in/skool.tap"), DEMO_CONTENT);
  // Its content is not in the catalogue, so the word "(demo)" in the name is what the filter has
  // to go by.
  writeAll(QStringLiteral("in/Nobody (demo) (1999)(Nobody).tap"), "an unknown demo");

  MainDialog window(*database_);
  QVERIFY(child<QCheckBox>(window, "chkIncludeDemos")->isChecked());
  child<QCheckBox>(window, "chkIncludeDemos")->setChecked(include_demos);
  child<QListWidget>(window, "lstInputPaths")->addItem(QDir(QStringLiteral("in")).absolutePath());
  child<QLineEdit>(window, "txtOutputPath")->setText(QDir(QStringLiteral("out")).absolutePath());
  ModalWatcher watcher;
  QTest::mouseClick(child<QPushButton>(window, "btnSortFiles"), Qt::LeftButton);
  QCOMPARE(watcher.boxes.size(), 1);
  QCOMPARE(filesUnder(QStringLiteral("out")).size(), include_demos ? 3 : 1);
  QVERIFY2(watcher.boxes[0].text.contains(
               QStringLiteral("Left out by filters: %1").arg(include_demos ? 0 : 2)),
           qPrintable(watcher.boxes[0].text));

  // init() removed the logs, so the one file found here belongs to this run.
  const QStringList logs =
      QDir(QStringLiteral("logs")).entryList({QStringLiteral("*.log")}, QDir::Files);
  QCOMPARE(logs.size(), 1);
  // Strips the path of the scratch folder, which differs from run to run, so that the report can
  // be compared with short paths such as in/skool.tap.
  const QString report = QString::fromUtf8(readAll(QStringLiteral("logs/") + logs[0]))
                             .replace(QDir::currentPath() + QLatin1Char('/'), QString());
  // The heading with its count appears only when something was left out; a run without such files
  // has no section for them.
  QCOMPARE(report.contains(QStringLiteral("Files left out by filters: 2\n--------------------\n")),
           !include_demos);
  QCOMPARE(report.contains(QStringLiteral("demo: in/skool.tap\n")), !include_demos);
  QCOMPARE(report.contains(QStringLiteral("demo: in/Nobody (demo) (1999)(Nobody).tap\n")),
           !include_demos);
}

void TestMainDialog::sortsATree_data() {
  QTest::addColumn<bool>("with_broken_archive");
  QTest::newRow("clean tree") << false;
  QTest::newRow("tree with a broken archive") << true;
}

// Runs a complete sort with one known and one unknown file, in one row with an archive that cannot
// be read, and checks the end box, the report files, the output tree and the progress dialog.
void TestMainDialog::sortsATree() {
  QFETCH(bool, with_broken_archive);

  writeAll(QStringLiteral("in/Jet Set Willy.tap"), GAME_CONTENT);
  writeAll(QStringLiteral("in/more/Nobody Knows Me (1999)(Nobody).z80"), "unknown content");
  // Named like an archive but not one. It must count as a failure without stopping the other two
  // files from being sorted.
  if (with_broken_archive) writeAll(QStringLiteral("in/broken.zip"), "no zip at all");

  MainDialog window(*database_);
  child<QListWidget>(window, "lstInputPaths")->addItem(QDir(QStringLiteral("in")).absolutePath());
  child<QLineEdit>(window, "txtOutputPath")->setText(QDir(QStringLiteral("out")).absolutePath());
  // Entry 1, {Letter}/{TOSECName}, puts the known game into the folder "j".
  child<QComboBox>(window, "cmbOutputPathStructure")->setCurrentIndex(1);
  QStringList labels;
  bool bar_over_outcome = false;
  ModalWatcher watcher;
  // The outcome stays open past the progress dialog's own show-up delay,
  // which must not bring the finished run's dialog back over it.
  watcher.answer_after_ms = 4500;
  // Called again and again while the click below is still running, which makes it the only chance
  // to see what the progress dialog shows during the run.
  watcher.on_tick = [&] {
    QProgressDialog* bar = window.progressDialog();
    if (!bar || !bar->isVisible()) return;
    // The phase, then the counts and the file the run is at.
    const QString phase = bar->labelText().section(QLatin1Char('\n'), 0, 0);
    if (!labels.contains(phase)) labels << phase;
    // Looks for a message box that is on screen together with the bar, which would mean that the
    // bar had come back over the end box.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(top) && top->isVisible()) bar_over_outcome = true;
    }
  };
  QTest::mouseClick(child<QPushButton>(window, "btnSortFiles"), Qt::LeftButton);

  QCOMPARE(watcher.boxes.size(), 1);
  // Only a run without failures calls itself successful.
  QCOMPARE(watcher.boxes[0].icon,
           with_broken_archive ? QMessageBox::Warning : QMessageBox::Information);
  const QStringList logs =
      QDir(QStringLiteral("logs")).entryList({QStringLiteral("*.log")}, QDir::Files);
  QCOMPARE(logs.size(), 1);
  QString expected = with_broken_archive
                         ? QStringLiteral("Sorting finished, but not every file could be sorted.")
                         : QStringLiteral("Sorting successfully finished.");
  // Two files sorted, of which one is known and one is copied as unknown. The broken archive adds
  // 1 to the failures and nothing to the sorted files.
  expected +=
      QStringLiteral(
          "\nFiles sorted: 2\nKnown files sorted: 1\nAlready in place: 0\nLeft out by filters: 0\n"
          "Unknown, copied as they are: 1\nFailed: %1\n\n"
          "The report says what became of every file: ")
          .arg(with_broken_archive ? 1 : 0) +
      QDir(QStringLiteral("logs")).absoluteFilePath(logs[0]) +
      QStringLiteral("\nThe same, one record a line for programs: ") +
      QDir(QStringLiteral("logs")).absoluteFilePath(logs[0].chopped(4) + QStringLiteral(".jsonl"));
  QCOMPARE(watcher.boxes[0].text, expected);
  QCOMPARE(watcher.boxes[0].buttons.size(), 3);
  QVERIFY(watcher.boxes[0].buttons.contains(QStringLiteral("&Open report")));
  QVERIFY(watcher.boxes[0].buttons.contains(QStringLiteral("Open &records")));
  const QStringList sorted = filesUnder(QStringLiteral("out"));
  QCOMPARE(sorted.size(), 2);
  // The name is built from the catalogue's title, year and publisher, not from the source file,
  // which was called just "Jet Set Willy.tap".
  QVERIFY2(sorted.contains(QStringLiteral("j/Jet Set Willy (1984)(Software Projects).tap")),
           qPrintable(sorted.join(QLatin1Char(','))));
  QVERIFY(labels.contains(QStringLiteral("Examining files...")));
  QVERIFY(labels.contains(QStringLiteral("Redistributing files...")));
  // After a run the dialog object still exists and is merely hidden, so checking for null would
  // not do here.
  QVERIFY(!window.progressDialog()->isVisible());
  QVERIFY(!bar_over_outcome);
  // The run saved its options first.
  QVERIFY(readAll(QStringLiteral("settings.json"))
              .contains("\"output_folder_structure\": \"{Letter}\""));
}

// The end box of a run that deletes its sources says how many went.
void TestMainDialog::deletingRunCountsWhatItDeleted() {
  // Two files with the same content: one is sorted, the other counts as a duplicate, and both
  // sources go. Hence 1 duplicate but 2 deleted.
  writeAll(QStringLiteral("in/Jet Set Willy.tap"), GAME_CONTENT);
  writeAll(QStringLiteral("in/copy/Jet Set Willy.tap"), GAME_CONTENT);
  MainDialog window(*database_);
  child<QListWidget>(window, "lstInputPaths")->addItem(QDir(QStringLiteral("in")).absolutePath());
  child<QLineEdit>(window, "txtOutputPath")->setText(QDir(QStringLiteral("out")).absolutePath());
  child<QCheckBox>(window, "chkDeleteSourceFiles")->setChecked(true);
  ModalWatcher watcher(QMessageBox::Yes);
  QTest::mouseClick(child<QPushButton>(window, "btnSortFiles"), Qt::LeftButton);
  // The first box asks whether to delete and is answered Yes; the second reports the result.
  QCOMPARE(watcher.boxes.size(), 2);
  QVERIFY2(watcher.boxes[1].text.contains(QStringLiteral("\nDuplicates of another file: 1\n")) &&
               watcher.boxes[1].text.contains(QStringLiteral("\nSources deleted: 2\n")),
           qPrintable(watcher.boxes[1].text));
  QCOMPARE(filesUnder(QStringLiteral("in")), QStringList());
}

void TestMainDialog::cancelStopsTheRun() {
  writeAll(QStringLiteral("in/Jet Set Willy.tap"), GAME_CONTENT);
  MainDialog window(*database_);
  child<QListWidget>(window, "lstInputPaths")->addItem(QDir(QStringLiteral("in")).absolutePath());
  child<QLineEdit>(window, "txtOutputPath")->setText(QDir(QStringLiteral("out")).absolutePath());
  ModalWatcher watcher;
  watcher.on_tick = [&] {
    QProgressDialog* bar = window.progressDialog();
    // Waits for the opening phase, in which the folders are still being listed. A cancel at this
    // point must leave every count in the end box at zero and the output empty.
    if (bar && bar->isVisible() && bar->labelText().startsWith(QStringLiteral("Traversing"))) {
      // A QProgressDialog has one push button unless more are added, and that is Cancel.
      bar->findChild<QPushButton*>()->click();
    }
  };
  QTest::mouseClick(child<QPushButton>(window, "btnSortFiles"), Qt::LeftButton);
  QCOMPARE(watcher.boxes.size(), 1);
  QVERIFY2(watcher.boxes[0].text.startsWith(
               QStringLiteral("Operation was canceled.\nFiles sorted: 0\nKnown files sorted: 0\n")),
           qPrintable(watcher.boxes[0].text));
  QCOMPARE(filesUnder(QStringLiteral("out")), QStringList());
}

// A logout or a kill asks the window program to end: the run stops within
// moments whatever it is reading, writes its report, and the window closes
// without waiting on a box.
void TestMainDialog::terminationStopsTheRunAndClosesTheWindow() {
  QFile huge(QStringLiteral("in/huge.tap"));
  QVERIFY(QDir().mkpath(QStringLiteral("in")));
  // 16 GiB, far more than can be read before the signal arrives. Setting the size writes no data,
  // and file systems with sparse files hardly use any space for it. The cast matters, since 16 <<
  // 30 does not fit into a 32-bit int.
  QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(16) << 30));
  huge.close();
  MainDialog window(*database_);
  child<QListWidget>(window, "lstInputPaths")->addItem(QDir(QStringLiteral("in")).absolutePath());
  child<QLineEdit>(window, "txtOutputPath")->setText(QDir(QStringLiteral("out")).absolutePath());
  // Must be in place before the signal is raised: by default SIGTERM ends the process, and the
  // test program with it.
  const tw::TerminationWatch termination;
  bool closed = false;
  QObject::connect(&termination, &tw::TerminationWatch::requested, &window,
                   [&closed] { closed = true; });
  // The stop request holds for the whole process. Left standing, it would stop the runs of the
  // tests that follow, so it is cleared however this test ends.
  const auto clear = qScopeGuard([] { tw::clearStopRequest(); });
  ModalWatcher watcher;
  // Doubles as a flag: it is invalid until started, which keeps the signal from being raised twice
  // and shows afterwards that it was raised at all.
  QElapsedTimer stopping;
  watcher.on_tick = [&] {
    QProgressDialog* bar = window.progressDialog();
    if (!stopping.isValid() && bar && bar->isVisible() &&
        bar->labelText().startsWith(QStringLiteral("Examining"))) {
      // Started before the signal, so the time it takes to deliver it is counted too.
      stopping.start();
      std::raise(SIGTERM);
    }
  };
  QTest::mouseClick(child<QPushButton>(window, "btnSortFiles"), Qt::LeftButton);
  QVERIFY(stopping.isValid());
  // By now the click has returned, so this is the time from the signal to the end of the run.
  // Reading the huge file to its end first would take longer than this limit allows.
  QVERIFY2(stopping.elapsed() < 5000, qPrintable(QString::number(stopping.elapsed())));
  // The request may be reported only once the event loop runs again, so the check waits for it
  // instead of looking once.
  QTRY_VERIFY(closed);
  QCOMPARE(watcher.boxes.size(), 0);
  QCOMPARE(filesUnder(QStringLiteral("out")), QStringList());
  const QStringList logs =
      QDir(QStringLiteral("logs")).entryList({QStringLiteral("*.log")}, QDir::Files);
  QCOMPARE(logs.size(), 1);
  QVERIFY(
      readAll(QStringLiteral("logs/") + logs[0]).contains("The run was stopped before its end."));
}

// The placeholder {Bogus} is unknown. The pattern gets through loading and is refused only when
// sorting starts, before an output folder or a log is made.
void TestMainDialog::unusablePatternStartsNoRun() {
  writeAll(QStringLiteral("in/Jet Set Willy.tap"), GAME_CONTENT);
  writeAll(QStringLiteral("settings.json"),
           R"({"patterns": ["{Bogus}/{TOSECName}"], "output_location": "out"})");
  MainDialog window(*database_);
  child<QListWidget>(window, "lstInputPaths")->addItem(QDir(QStringLiteral("in")).absolutePath());
  ModalWatcher watcher;
  QTest::mouseClick(child<QPushButton>(window, "btnSortFiles"), Qt::LeftButton);
  QCOMPARE(watcher.texts(),
           QStringList{QStringLiteral("Invalid output path structure component: Bogus")});
  QCOMPARE(watcher.boxes[0].icon, QMessageBox::Warning);
  QVERIFY(!QFileInfo::exists(QStringLiteral("out")));
  QVERIFY(!QFileInfo::exists(QStringLiteral("logs")));
  // Here the progress dialog was already created when the pattern was refused, so it has to be
  // hidden again and not left open.
  QVERIFY(!window.progressDialog()->isVisible());
}

void TestMainDialog::uncaughtFailureShowsItsDialog() {
  ModalWatcher watcher;
  MainDialog window(*database_);
  window.show();
  // A folder where the settings file should be makes saving fail. It comes
  // after the start: a settings file that failed to load is never saved over.
  QVERIFY(QDir().mkpath(QStringLiteral("settings.json")));
  QVERIFY(watcher.boxes.isEmpty());
  // The folder "in" does not exist in this test. The box is still about the settings file, since
  // saving comes before the folders are checked.
  child<QListWidget>(window, "lstInputPaths")->addItem(QStringLiteral("in"));
  QTest::mouseClick(child<QPushButton>(window, "btnSortFiles"), Qt::LeftButton);
  QCOMPARE(watcher.boxes.size(), 1);
  QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
  QCOMPARE(watcher.boxes[0].title, QStringLiteral("Error"));
  // The reason alone: the call trace is for the log.
  const QString text = watcher.boxes[0].text;
  QVERIFY2(text.startsWith(QStringLiteral("Cannot write the settings file settings.json")),
           qPrintable(text));
  QVERIFY2(!text.contains(QLatin1Char('\n')), qPrintable(text));
  // The run saves before it opens its progress dialog, so a failed save leaves none behind.
  QVERIFY(!window.progressDialog());

  // The window goes on; a failure while closing does not keep it open.
  QVERIFY(window.isVisible());
  // Closing saves as well and fails for the same reason. That brings up the second box, and the
  // window has to close in spite of it.
  window.close();
  QCOMPARE(watcher.boxes.size(), 2);
  QVERIFY(!window.isVisible());
}

void TestMainDialog::readmeWithoutAViewer() {
#ifdef Q_OS_WIN
  QSKIP("Windows opens the file through the desktop, not through the search path");
#endif
  // No program on the search path can show the file.
  const QByteArray path = qgetenv("PATH");
  // Points the search path at "in", which init() has removed, so no program can be found there.
  qputenv("PATH", QDir(QStringLiteral("in")).absolutePath().toLocal8Bit());
  MainDialog window(*database_);
  ModalWatcher watcher;
  QTest::mouseClick(child<QPushButton>(window, "btnReadme"), Qt::LeftButton);
  // Put back right after the click and before the checks, because a failed check returns from the
  // test at once.
  qputenv("PATH", path);
  QCOMPARE(watcher.texts(),
           QStringList{QStringLiteral("README.txt could not be opened. You will find it here: ") +
                       QDir::current().absoluteFilePath(QStringLiteral("README.txt"))});
}

void TestMainDialog::patternCreatorShowsTheCatalogueInUse() {
  // A catalogue of the user's own, without the three files the pattern
  // creator shows where the shipped one has them.
  fixture::writeCatalogueOf(
      QStringLiteral("own.db"),
      {fixture::oneFileGame(7, QStringLiteral("Atic Atac"), QStringLiteral("1983"),
                            QStringLiteral("Ultimate"))});
  // Declared before the window, so it runs after the window has been destroyed and no longer has
  // the catalogue open.
  auto remove = qScopeGuard([] { QFile::remove(QStringLiteral("own.db")); });
  MainDialog window(*database_);
  window.useCatalogue(QStringLiteral("own.db"));
  QString examples;
  ModalWatcher watcher;
  // Reads the example first and then hands the dialog to the usual handler, since the example may
  // change once the fields are filled in.
  watcher.on_dialog = [&examples](QDialog* dialog) {
    if (!qobject_cast<tw::PatternCreatorDialog*>(dialog)) return;
    examples = dialog->findChild<QLabel*>(QStringLiteral("lblExample"))->text();
    fillPatternCreator(QStringLiteral("{Year}"), QString(), true)(dialog);
  };
  QTest::mouseClick(child<QPushButton>(window, "btnAddPattern"), Qt::LeftButton);
  QCOMPARE(watcher.texts(), QStringList());
  QCOMPARE(examples, QStringLiteral("Atic Atac (1983)(Ultimate).tap"));
  // The new pattern is joined with the platform's own separator, which on Linux gives
  // "{Year}/{TOSECName}".
  QCOMPARE(window.getOutputFolderStructurePatterns().first(),
           QStringLiteral("{Year}") + QDir::separator() + QStringLiteral("{TOSECName}"));
}

// The buttons and links that open an address or a file in another program
// say where to find it when no program opened it: when none is there, and when the
// one there (xdg-open finding no browser) ends in failure.
void TestMainDialog::openersThatFail_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("opener_exit");  // -1: no opener on the search path
  // What the opener is expected to receive as its argument, unchanged.
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("warning");  // empty: none

  const QString community =
      QStringLiteral("No web browser opened the community page. You will find it here: ") +
      tw::COMMUNITY_PAGE_URL;
  const QString project =
      QStringLiteral("No web browser opened the project page. You will find it here: ") +
      tw::PROJECT_PAGE_URL;
  QTest::newRow("community page, no opener")
      << "btnFacebook" << -1 << tw::COMMUNITY_PAGE_URL << community;
  // Here the opener exists but ends with a code other than 0. The user must get the same warning
  // as when there is no opener; the exact number plays no part.
  QTest::newRow("community page, no browser")
      << "btnFacebook" << 3 << tw::COMMUNITY_PAGE_URL << community;
  QTest::newRow("community page opened") << "btnFacebook" << 0 << tw::COMMUNITY_PAGE_URL << "";
  QTest::newRow("project page, no opener")
      << "btnSourceForge" << -1 << tw::PROJECT_PAGE_URL << project;
  QTest::newRow("project page, no browser")
      << "btnSourceForge" << 4 << tw::PROJECT_PAGE_URL << project;
  const QString tosec = QStringLiteral("https://www.tosecdev.org/");
  QTest::newRow("link in the help text, no browser")
      << "textBrowser" << 3 << tosec
      << QStringLiteral("Nothing opened the link. You will find it here: ") + tosec;
  const QString readme = QDir::current().absoluteFilePath(QStringLiteral("README.txt"));
  QTest::newRow("user guide, no viewer")
      << "btnReadme" << 3 << readme
      << QStringLiteral("README.txt could not be opened. You will find it here: ") + readme;
}

void TestMainDialog::openersThatFail() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  QSKIP("the desktop opens addresses and files here, not a program on the search path");
#endif
  QFETCH(QString, button);
  QFETCH(int, opener_exit);
  QFETCH(QString, target);
  QFETCH(QString, warning);

  const QTemporaryDir bin;
  QVERIFY(bin.isValid());
  const QString opened = bin.filePath(QStringLiteral("opened"));
  if (opener_exit >= 0) {
    const QString opener = bin.filePath(QStringLiteral("xdg-open"));
    // A small script that writes its first argument to the file "opened" and ends with the code
    // from the row. QString::arg() fills in only numbered markers, so the '%s' reaches the shell
    // as it is. The script names /bin/sh in full because the search path leads nowhere else.
    writeAll(opener, QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n")
                         .arg(opened)
                         .arg(opener_exit)
                         .toUtf8());
    // The script has to be executable, or starting it would fail and the row would test a missing
    // opener instead.
    QVERIFY(QFile::setPermissions(opener, QFile::ReadOwner | QFile::ExeOwner));
  }
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(bin.path()));
  // Later tests need the real search path again, also when a check below fails.
  auto restore = qScopeGuard([&path] { qputenv("PATH", path); });

  MainDialog window(*database_);
  ModalWatcher watcher;
  if (button == QLatin1String("textBrowser")) {
    // Raises the signal that a click on a link raises, which avoids having to find the link's
    // position in the text.
    emit child<QTextBrowser>(window, "textBrowser")->anchorClicked(QUrl(target));
  } else {
    QTest::mouseClick(child<QPushButton>(window, button.toLatin1().constData()), Qt::LeftButton);
  }
  // The answer comes when the opener has ended.
  QTRY_VERIFY(window.findChildren<QProcess*>().isEmpty());
  // An empty expectation means that no box may appear, which can be judged only now that the
  // opener's process is gone.
  QTRY_COMPARE(watcher.texts(), warning.isEmpty() ? QStringList() : QStringList{warning});
  // Shows that the address or path arrived whole, without added quotes or changed characters.
  if (opener_exit >= 0) QCOMPARE(QString::fromUtf8(readAll(opened)), target);
}

void TestMainDialog::installedCopyProposesAFolderBelowHome() {
  // An installed copy, started from the root folder, without settings.
  const QTemporaryDir root;
  QVERIFY(root.isValid());
  // Lays out the folders of an installed program below a temporary root: the catalogue under
  // usr/share, the program under usr/bin.
  writeAll(root.filePath(QStringLiteral("usr/share/tapewright/tapewright.db")), "catalogue");
  QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("usr/bin"))));
  const QByteArray home = qgetenv("HOME");
  // Folders, HOME and the working folder belong to the whole process. The old values are read
  // before the first change, and the guard puts them back however the test ends.
  const tw::ProgramFolders folders = tw::programFolders();
  const QString folder = QDir::currentPath();
  auto restore = qScopeGuard([&] {
    QDir::setCurrent(folder);
    tw::setProgramFolders(folders);
    qputenv("HOME", home);
  });
  qputenv("HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
  tw::setProgramFolders(tw::locateProgramFolders(root.filePath(QStringLiteral("usr/bin"))));
  // From the root folder, a proposal below the working folder would be "/sorted". The test expects
  // the one below HOME, although that folder does not exist yet.
  QVERIFY(QDir::setCurrent(QDir::rootPath()));

  MainDialog window(*database_);
  QCOMPARE(child<QLineEdit>(window, "txtOutputPath")->text(),
           QDir::toNativeSeparators(root.filePath(QStringLiteral("home/sorted"))));
}

// In a Qt dialog, Enter in a text field normally presses the default button. This window must have
// none, or Enter in the output field could start something the user did not ask for.
void TestMainDialog::enterWorksOnlyTheFocusedButton() {
  MainDialog window(*database_);
  window.show();
  // Focus and key presses reach the widgets reliably only once the window is active.
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QStringList opened;
  ModalWatcher watcher;
  // Notes each dialog that opens and closes it at once, so an unwanted one fails the test instead
  // of blocking it.
  watcher.on_dialog = [&opened](QDialog* dialog) {
    opened << dialog->windowTitle();
    dialog->reject();
  };
  auto* output = child<QLineEdit>(window, "txtOutputPath");
  output->setFocus();
  QTest::keyClick(output, Qt::Key_Return);
  // The Enter key of the number pad is a key code of its own, so it is tried as well.
  QTest::keyClick(output, Qt::Key_Enter, Qt::KeypadModifier);
  QCOMPARE(opened, QStringList());
  QCOMPARE(watcher.texts(), QStringList());

  auto* list = child<QListWidget>(window, "lstInputPaths");
  list->addItem(QStringLiteral("in"));
  list->setCurrentRow(0);
  auto* remove = child<QPushButton>(window, "btnRemovePaths");
  remove->setFocus();
  // The other half of the rule: with the focus on a button, Return has to press that button, here
  // removing the selected row.
  QTest::keyClick(remove, Qt::Key_Return);
  QCOMPARE(listEntries(window), QStringList());
  QCOMPARE(opened, QStringList());
}

// On every page Tab goes through the page's widgets in reading order, then
// through the row below the pages, and back to the tabs.
void TestMainDialog::tabFollowsTheLayout() {
  MainDialog window(*database_);
  // Turns on the spin boxes that depend on this check box; disabled widgets are skipped by Tab and
  // would go untested.
  child<QCheckBox>(window, "chkMaxFilesPerFolder")->setChecked(true);
  window.show();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  auto* tabs = child<QTabWidget>(window, "tabWidget");
  // Positions in window coordinates, because widgets in different groups have different parents
  // and their own coordinates cannot be compared.
  const auto place = [&window](QWidget* widget) {
    return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size());
  };
  for (int page = 0; page < tabs->count(); ++page) {
    tabs->setCurrentIndex(page);
    tabs->setFocus();
    // Asks which widget really has the focus, as a QTabWidget passes it on to its tab bar. The
    // walk is complete when it comes back to this one.
    QWidget* const start = QApplication::focusWidget();
    QList<QWidget*> visited;
    // The upper bound ends the walk if Tab gets caught in a loop that never returns to the start;
    // the check after the loop then fails.
    for (int step = 0; step < 100; ++step) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QWidget* now = QApplication::focusWidget();
      if (now == start) break;
      // Tab goes from link to link inside the help text.
      if (visited.isEmpty() || visited.last() != now) visited << now;
    }
    QCOMPARE(QApplication::focusWidget(), start);

    QStringList names;
    for (QWidget* widget : visited) names << widget->objectName();
    const QString order = names.join(QLatin1Char(','));
    // The widgets Tab ought to reach: visible, enabled and accepting focus by Tab. Those with a
    // focus proxy are left out, since another widget takes the focus for them.
    QSet<QWidget*> reachable;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
      if (widget != start && widget->isVisible() && widget->isEnabled() &&
          (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
        reachable << widget;
    }
    QCOMPARE(QSet<QWidget*>(visited.cbegin(), visited.cend()), reachable);
    // The sets above ignore repeats. Equal counts add that no widget was visited twice in one
    // round.
    QCOMPARE(visited.size(), reachable.size());
    // Compares neighbours: a step may not lead to a widget wholly above the last one, nor to the
    // left within a row. Two widgets share a row when their heights overlap. After one at 100 to
    // 119, the next at 105 to 124 is in the same row and must not lie further left, while one
    // starting at 130 may stand anywhere across.
    for (int i = 1; i < visited.size(); ++i) {
      const QRect before = place(visited[i - 1]);
      const QRect after = place(visited[i]);
      const bool above = after.bottom() < before.top();
      const bool same_row = after.top() <= before.bottom() && after.bottom() >= before.top();
      QVERIFY2(!above && !(same_row && after.center().x() < before.center().x()),
               qPrintable(order));
    }
  }
}

// Checks the help text and then the catalogue from the build folder, so that what the help says
// about the contents stays true when the catalogue changes.
void TestMainDialog::helpSaysWhatTheCatalogueHolds() {
  MainDialog window(*database_);
  const QString help = child<QTextBrowser>(window, "textBrowser")->toPlainText();
  QVERIFY2(help.contains(QStringLiteral("built from the TOSEC DATs")), qPrintable(help));
  QVERIFY2(help.contains(QStringLiteral("It holds no authors and no cheats")), qPrintable(help));
  // The help must not name these sources, as it describes a catalogue built from the TOSEC DATs.
  for (const char* source : {"Tipshop", "ZXDB", "Spectrum Computing"})
    QVERIFY2(!help.contains(QLatin1String(source)), source);

  // As the catalogue that ships with the program has it.
  const QString shipped = QStringLiteral(TAPEWRIGHT_BINARY_DIR "/minified_database/tapewright.db");
  // The catalogue has to be built before this test runs; without it the test stops here.
  QVERIFY(QFileInfo(shipped).isFile());
  tw::Database catalogue(shipped);
  // Runs a query that yields a single number, taken from the first cell of the first row. COUNT(*)
  // returns a row even when nothing matches, so front() has one to read.
  const auto count = [&catalogue](const char* sql) {
    return catalogue.execute(QString::fromLatin1(sql)).front().cell(0).toLongLong();
  };
  // At least one file carries all three checksums. The next check is strict instead: no game at
  // all may have an author, a POK file or a cheat page.
  QVERIFY(count("SELECT COUNT(*) FROM game_file WHERE md5 <> '' AND crc32 <> '' AND sha1 <> ''") >
          0);
  QCOMPARE(count("SELECT COUNT(*) FROM game WHERE author <> '' OR pok_file_contents <> '' OR "
                 "tipshop_page <> ''"),
           0);
}

void TestMainDialog::closingSavesSettings_data() {
  QTest::addColumn<bool>("by_escape");
  QTest::addColumn<bool>("changed");
  QTest::addColumn<QMessageBox::StandardButton>("answer");
  QTest::addColumn<bool>("closes");

  // Closing by the window's button saves without asking, so the answer in this row goes unused.
  QTest::newRow("close button") << false << true << QMessageBox::No << true;
  QTest::newRow("Escape without changes") << true << false << QMessageBox::No << true;
  QTest::newRow("Escape with changes, answered Yes") << true << true << QMessageBox::Yes << true;
  // No means stay: the window remains open and nothing is written.
  QTest::newRow("Escape with changes, answered No") << true << true << QMessageBox::No << false;
}

void TestMainDialog::closingSavesSettings() {
  QFETCH(bool, by_escape);
  QFETCH(bool, changed);
  QFETCH(QMessageBox::StandardButton, answer);
  QFETCH(bool, closes);

  MainDialog window(*database_);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  if (changed) child<QLineEdit>(window, "txtOutputPath")->setText(QStringLiteral("/closing/time"));
  // Set up after the window is shown, so it records only what closing brings up.
  ModalWatcher watcher(answer);
  if (by_escape) {
    QTest::keyClick(&window, Qt::Key_Escape);
  } else {
    window.close();
  }
  // Only Escape with changes asks.
  QCOMPARE(watcher.boxes.size(), by_escape && changed ? 1 : 0);
  if (!watcher.boxes.isEmpty()) {
    QCOMPARE(watcher.boxes[0].text,
             QStringLiteral("Close ZX Tapewright?\nThe options you changed will be saved."));
    QCOMPARE(watcher.boxes[0].default_button, QStringLiteral("&No"));
  }
  QCOMPARE(window.isVisible(), !closes);
  // The changed path is in the file only if there was a change and the window closed. When
  // settings.json does not exist, readAll() returns nothing and the left side is false.
  QCOMPARE(
      readAll(QStringLiteral("settings.json")).contains("\"output_location\": \"/closing/time\""),
      closes && changed);
}

// Supplies main() with a QApplication, which widgets need. The class is defined in this source
// file and not in a header, so the code that moc generates for it is included below.
QTEST_MAIN(TestMainDialog)
#include "test_main_dialog.moc"
