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
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "classes/database.h"
#include "gui/catalogue_fixture.h"
#include "gui/modal_watcher.h"
#include "pattern_creator.h"
#include "settings.h"
#include "tapewright.h"

using tw::MainDialog;

namespace {

const QByteArray GAME_CONTENT = "A tape image of Jet Set Willy, as far as this test is concerned.";

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QStringList filesUnder(const QString& folder) {
  QStringList files;
  const QDir root(QDir(folder).absolutePath());
  QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) files << root.relativeFilePath(it.next());
  files.sort();
  return files;
}

template <typename Widget>
Widget* child(QWidget& window, const char* name) {
  auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
  if (!widget) qFatal("no widget %s", name);
  return widget;
}

QStringList listEntries(QWidget& window) {
  auto* list = child<QListWidget>(window, "lstInputPaths");
  QStringList entries;
  for (int row = 0; row < list->count(); ++row) entries << list->item(row)->text();
  return entries;
}

// The pattern creator as the user fills it in, then OK or Cancel.
std::function<void(QDialog*)> fillPatternCreator(const QString& folder, const QString& file,
                                                 bool accept, QStringList* initial = nullptr) {
  return [=](QDialog* dialog) {
    if (!qobject_cast<tw::PatternCreatorDialog*>(dialog)) return;
    auto* folder_field = dialog->findChild<QLineEdit*>(QStringLiteral("txtOutputFolderStructure"));
    auto* file_field = dialog->findChild<QLineEdit*>(QStringLiteral("txtOutputFileNameStructure"));
    if (initial) *initial = QStringList{folder_field->text(), file_field->text()};
    folder_field->setText(folder);
    file_field->setText(file);
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
  };
}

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

class TestMainDialog : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanupTestCase();

  void startsWithoutSettingsFile();
  void settingsFileRoundTrip();
  void loadingFallsBackPerKey();
  void loadingTheFolderLimit_data();
  void loadingTheFolderLimit();
  void loadingFailures_data();
  void loadingFailures();
  void loadingSelectsTheSavedPatternWherever();
  void loadingRewritesOldPlaceholder();
  void listFields_data();
  void listFields();
  void sortChecks_data();
  void sortChecks();
  void progressArithmetic_data();
  void progressArithmetic();
  void addPatternInsertsOnTop();
  void addingAnExistingPatternSelectsIt();
  void cancelledPatternCreatorChangesNothing();
  void editPatternReplacesInPlace();
  void removeCommands();
  void folderDialogs();
  void sortsATree_data();
  void sortsATree();
  void cancelStopsTheRun();
  void unusablePatternStartsNoRun();
  void uncaughtFailureShowsItsDialog();
  void patternCreatorWithoutExamples();
  void readmeWithoutAViewer();
  void closingSavesSettings_data();
  void closingSavesSettings();

 private:
  QTemporaryDir dir_;
  QString previous_folder_;
  std::unique_ptr<tw::Database> database_;
};

void TestMainDialog::initTestCase() {
  Q_INIT_RESOURCE(tapewright);
  QVERIFY(dir_.isValid());
  previous_folder_ = QDir::currentPath();
  // The window keeps its settings, and finds the catalogue, in the working folder.
  QVERIFY(QDir::setCurrent(dir_.path()));
  fixture::writeCatalogue(QStringLiteral("tapewright.db"),
                          {{2596,
                            QStringLiteral("Jet Set Willy"),
                            QStringLiteral("1984"),
                            QStringLiteral("Software Projects"),
                            QStringLiteral("GB"),
                            QStringLiteral("Arcade Game - Platform"),
                            {fixture::file(QStringLiteral("/pub/sinclair/games/j/JetSetWilly.tap"),
                                           fixture::md5Of(GAME_CONTENT))}}});
  database_ = std::make_unique<tw::Database>(QStringLiteral("tapewright.db"));
}

void TestMainDialog::init() {
  QFile::remove(QStringLiteral("settings.json"));
  QDir(QStringLiteral("settings.json")).removeRecursively();
  QDir(QStringLiteral("in")).removeRecursively();
  QDir(QStringLiteral("out")).removeRecursively();
  QDir(QStringLiteral("logs")).removeRecursively();
}

void TestMainDialog::cleanupTestCase() {
  database_.reset();
  QDir::setCurrent(previous_folder_);
}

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
  QCOMPARE(window.getOutputFolderStructurePatterns(), PREDEFINED_AS_LOADED);
  QCOMPARE(patterns->currentIndex(), 0);
  QCOMPARE(patterns->itemText(0), QStringLiteral("Dir: / File: {TOSECName}"));
  QCOMPARE(patterns->itemText(2), QStringLiteral("Dir: {Letter}/{GameName} File: {TOSECName}"));
  QCOMPARE(window.getOutputPathStructure(),
           std::make_pair(QStringLiteral("/"), QStringLiteral("{TOSECName}")));

  QCOMPARE(child<QLineEdit>(window, "txtOutputPath")->text(),
           QDir::current().absoluteFilePath(QStringLiteral("sorted")));
  // The form's own states: the languages stay empty, supplementary files on.
  QCOMPARE(child<QLineEdit>(window, "txtLanguages")->text(), QString());
  QVERIFY(child<QCheckBox>(window, "chkIncludeSupplementaryFiles")->isChecked());
  QVERIFY(!child<QSpinBox>(window, "txtMaxFilesPerFolder")->isEnabled());
  QVERIFY(!child<QSpinBox>(window, "txtBundleKeyLength")->isEnabled());
  child<QCheckBox>(window, "chkMaxFilesPerFolder")->setChecked(true);
  QVERIFY(child<QSpinBox>(window, "txtMaxFilesPerFolder")->isEnabled());
  QVERIFY(child<QSpinBox>(window, "txtBundleKeyLength")->isEnabled());

  QCOMPARE(MainDialog::getDefaultLanguages(),
           QStringLiteral("en,es,ru,hr,cz,nl,de,fr,it,hu,no,pl,pt,sh,sr,sk,sl,sv"));
  // Nothing is written until the window saves.
  QVERIFY(!QFile::exists(QStringLiteral("settings.json")));
}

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
    MainDialog window(*database_);
    child<QListWidget>(window, "lstInputPaths")
        ->addItems({QStringLiteral("/games/in"), QStringLiteral("/games/Über Жук")});
    child<QCheckBox>(window, "chkTraverseSubdirectories")->setChecked(false);
    child<QLineEdit>(window, "txtOutputPath")->setText(QStringLiteral("/games/sorted"));
    child<QLineEdit>(window, "txtIncludeExtensions")->setText(QStringLiteral("TAP; z80"));
    child<QLineEdit>(window, "txtExcludeExtensions")->setText(QStringLiteral("scl"));
    child<QCheckBox>(window, "chkIncludeExtensions")->setChecked(true);
    child<QLineEdit>(window, "txtLanguages")->setText(QStringLiteral("English, DE"));
    child<QComboBox>(window, "cmbOutputPathStructure")->setCurrentIndex(3);
    child<QCheckBox>(window, "chkMaxFilesPerFolder")->setChecked(true);
    child<QSpinBox>(window, "txtMaxFilesPerFolder")->setValue(100);
    child<QSpinBox>(window, "txtBundleKeyLength")->setValue(5);
    child<QCheckBox>(window, "chkIncludeAlternate")->setChecked(true);
    child<QCheckBox>(window, "chkIncludeRereleases")->setChecked(false);
    child<QCheckBox>(window, "chkIncludeHacked")->setChecked(false);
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
  QCOMPARE(child<QLineEdit>(loaded, "txtLanguages")->text(), QStringLiteral("en,de"));
  QCOMPARE(child<QComboBox>(loaded, "cmbOutputPathStructure")->currentIndex(), 3);
  QVERIFY(child<QSpinBox>(loaded, "txtMaxFilesPerFolder")->isEnabled());
  QCOMPARE(loaded.getMaxFilesPerFolder(), std::optional<int>(100));
  QVERIFY(!child<QCheckBox>(loaded, "chkTraverseSubdirectories")->isChecked());
  QVERIFY(child<QCheckBox>(loaded, "chkRetainFoldersForUnknownFiles")->isChecked());
  QCOMPARE(loaded.settingsText(loaded.readSettings()), expected);
}

void TestMainDialog::loadingFallsBackPerKey() {
  writeAll(QStringLiteral("settings.json"), R"({"input_locations": ["/x"]})");
  MainDialog window(*database_);
  QCOMPARE(listEntries(window), QStringList{QStringLiteral("/x")});
  QCOMPARE(window.getOutputFolderStructurePatterns(), PREDEFINED_AS_LOADED);
  QCOMPARE(child<QComboBox>(window, "cmbOutputPathStructure")->currentIndex(), 0);
  QCOMPARE(child<QLineEdit>(window, "txtOutputPath")->text(), QString());
  QCOMPARE(child<QLineEdit>(window, "txtLanguages")->text(), MainDialog::getDefaultLanguages());
  QVERIFY(child<QCheckBox>(window, "chkTraverseSubdirectories")->isChecked());
  QVERIFY(!child<QCheckBox>(window, "chkIncludeSupplementaryFiles")->isChecked());
  QVERIFY(child<QCheckBox>(window, "chkIncludeAlternateFileFormats")->isChecked());
  QVERIFY(!child<QCheckBox>(window, "chkIncludeAlternate")->isChecked());
  QVERIFY(child<QCheckBox>(window, "chkPlacePokFilesIntoPOKESSubfolders")->isChecked());
  QVERIFY(!child<QCheckBox>(window, "chkMaxFilesPerFolder")->isChecked());
  QCOMPARE(child<QSpinBox>(window, "txtBundleKeyLength")->value(), 3);
  QCOMPARE(child<QSpinBox>(window, "txtMaxArchiveSize")->value(), 1);
}

void TestMainDialog::loadingTheFolderLimit_data() {
  QTest::addColumn<QByteArray>("value");
  QTest::addColumn<bool>("on_before");
  QTest::addColumn<bool>("on_after");
  QTest::addColumn<int>("limit_after");

  QTest::newRow("100 turns the limit on") << QByteArray("100") << false << true << 100;
  QTest::newRow("100 while on") << QByteArray("100") << true << true << 100;
  QTest::newRow("null leaves it off") << QByteArray("null") << false << false << 7;
  QTest::newRow("null leaves it on") << QByteArray("null") << true << true << 7;
  QTest::newRow("0 leaves it") << QByteArray("0") << false << false << 7;
  QTest::newRow("true is no number") << QByteArray("true") << false << false << 7;
  QTest::newRow("a fraction is no whole number") << QByteArray("2.5") << false << false << 7;
  QTest::newRow("clamped to the spin box") << QByteArray("-5") << false << true << 0;
}

void TestMainDialog::loadingTheFolderLimit() {
  QFETCH(QByteArray, value);
  QFETCH(bool, on_before);
  QFETCH(bool, on_after);
  QFETCH(int, limit_after);

  MainDialog window(*database_);
  child<QCheckBox>(window, "chkMaxFilesPerFolder")->setChecked(on_before);
  child<QSpinBox>(window, "txtMaxFilesPerFolder")->setValue(7);
  writeAll(QStringLiteral("limit.json"), "{\"max_files_per_folder\": " + value + "}");
  window.loadSettings(QStringLiteral("limit.json"));
  QCOMPARE(child<QCheckBox>(window, "chkMaxFilesPerFolder")->isChecked(), on_after);
  QCOMPARE(child<QSpinBox>(window, "txtMaxFilesPerFolder")->isEnabled(), on_after);
  QCOMPARE(child<QSpinBox>(window, "txtMaxFilesPerFolder")->value(), limit_after);
}

void TestMainDialog::loadingFailures_data() {
  QTest::addColumn<QByteArray>("content");  // null: no file
  QTest::addColumn<QStringList>("patterns");
  QTest::addColumn<QStringList>("inputs");

  QTest::newRow("missing file") << QByteArray() << PREDEFINED_AS_LOADED << QStringList();
  QTest::newRow("not JSON") << QByteArray("{\"input_locations\": [") << PREDEFINED_AS_LOADED
                            << QStringList();
  QTest::newRow("not an object") << QByteArray("[1, 2]") << PREDEFINED_AS_LOADED << QStringList();
  // The keys before the bad one have been applied; the predefined patterns
  // are added after the file's own.
  QTest::newRow("wrong type half way")
      << QByteArray(R"({"patterns": ["{Genre}/{TOSECName}"], "input_locations": ["/a"],)"
                    R"( "traverse_subdirectories": "yes", "output_location": "/never"})")
      << QStringList{QStringLiteral("{Genre}/{TOSECName}")} + PREDEFINED_AS_LOADED
      << QStringList{QStringLiteral("/a")};
  QTest::newRow("input folder that is no text")
      << QByteArray(R"({"input_locations": [3]})") << PREDEFINED_AS_LOADED + PREDEFINED_AS_LOADED
      << QStringList();
}

void TestMainDialog::loadingFailures() {
  QFETCH(QByteArray, content);
  QFETCH(QStringList, patterns);
  QFETCH(QStringList, inputs);

  if (!content.isNull()) writeAll(QStringLiteral("settings.json"), content);
  MainDialog window(*database_);
  QCOMPARE(window.getOutputFolderStructurePatterns(), patterns);
  QCOMPARE(child<QComboBox>(window, "cmbOutputPathStructure")->currentIndex(), 0);
  QCOMPARE(listEntries(window), inputs);
  QCOMPARE(child<QLineEdit>(window, "txtOutputPath")->text(),
           QDir::current().absoluteFilePath(QStringLiteral("sorted")));
  QVERIFY(child<QCheckBox>(window, "chkTraverseSubdirectories")->isChecked());
}

void TestMainDialog::loadingSelectsTheSavedPatternWherever() {
  {
    MainDialog window(*database_);
    window.saveSettings(window.readSettings());
  }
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

void TestMainDialog::loadingRewritesOldPlaceholder() {
  writeAll(QStringLiteral("settings.json"),
           R"({"patterns": ["{Genre}/{TOSECName}", "{Letter}/{Name}/{TOSECName}"],)"
           R"( "output_folder_structure": "{Letter}/{GameName}",)"
           R"( "output_filename_structure": "{TOSECName}"})");
  MainDialog window(*database_);
  auto* list = child<QComboBox>(window, "cmbOutputPathStructure");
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
  QTest::newRow("empty and blank pieces") << "txtIncludeExtensions"
                                          << ",tap, ,z80," << QStringList{"tap", "z80"};
  QTest::newRow("nothing") << "txtIncludeExtensions"
                           << "" << QStringList();
  QTest::newRow("exclude takes any text") << "txtExcludeExtensions"
                                          << "Foo Bar;x" << QStringList{"foo bar", "x"};
  QTest::newRow("language names") << "txtLanguages"
                                  << "English, DE" << QStringList{"en", "de"};
  QTest::newRow("language codes") << "txtLanguages"
                                  << "ru;PL ; sh" << QStringList{"ru", "pl", "sh"};
}

void TestMainDialog::listFields() {
  QFETCH(QString, field);
  QFETCH(QString, text);
  QFETCH(QStringList, parsed);

  MainDialog window(*database_);
  window.findChild<QLineEdit*>(field)->setText(text);
  const tw::SortOptions options = window.readSettings();
  if (field == QLatin1String("txtIncludeExtensions")) {
    QCOMPARE(window.getIncludeOnlyList(), parsed);
    QCOMPARE(options.include_only.value_or(QStringList{"none"}), parsed);
  } else if (field == QLatin1String("txtExcludeExtensions")) {
    QCOMPARE(window.getExcludeList(), parsed);
    QCOMPARE(options.exclude, parsed);
  } else {
    QCOMPARE(window.getLanguages(), parsed);
    QCOMPARE(options.languages, parsed);
  }
}

void TestMainDialog::sortChecks_data() {
  QTest::addColumn<QString>("output");
  QTest::addColumn<QString>("include");
  QTest::addColumn<QString>("exclude");
  QTest::addColumn<bool>("with_input");
  QTest::addColumn<bool>("delete_sources");
  QTest::addColumn<bool>("no_patterns");
  QTest::addColumn<QString>("message");
  QTest::addColumn<bool>("saved");

  const QString out = QStringLiteral("out");
  QTest::newRow("empty output path")
      << QString() << ""
      << "" << true << false << false << "Invalid output path" << false;
  QTest::newRow("unknown format, filter off")
      << out << "tap, xyz"
      << "" << true << false << false << "Format xyz is not recognized" << false;
  QTest::newRow("no input folder")
      << out << "TAP; z80"
      << "" << false << false << false << "Please add one or more input path(s)." << true;
  QTest::newRow("exclude list is not checked") << out << ""
                                               << "anything at all" << false << false << false
                                               << "Please add one or more input path(s)." << true;
  QTest::newRow("deleting sources declined")
      << out << ""
      << "" << true << true << false
      << "Warning!\nAll files in selected source folders will be deleted after sorting!\n"
         "Continue only if you have a backup or uncheck \"Delete source files after sorting\" "
         "on \"File filtering\" tab.\nDo you wish to continue?"
      << true;
  QTest::newRow("no pattern at all")
      << out << ""
      << "" << true << false << true << "Please add an output path structure pattern." << false;
}

void TestMainDialog::sortChecks() {
  QFETCH(QString, output);
  QFETCH(QString, include);
  QFETCH(QString, exclude);
  QFETCH(bool, with_input);
  QFETCH(bool, delete_sources);
  QFETCH(bool, no_patterns);
  QFETCH(QString, message);
  QFETCH(bool, saved);

  MainDialog window(*database_);
  child<QLineEdit>(window, "txtOutputPath")->setText(output);
  child<QLineEdit>(window, "txtIncludeExtensions")->setText(include);
  child<QLineEdit>(window, "txtExcludeExtensions")->setText(exclude);
  if (with_input) child<QListWidget>(window, "lstInputPaths")->addItem(QStringLiteral("in"));
  child<QCheckBox>(window, "chkDeleteSourceFiles")->setChecked(delete_sources);
  if (no_patterns) child<QComboBox>(window, "cmbOutputPathStructure")->clear();

  ModalWatcher watcher(QMessageBox::No);
  QTest::mouseClick(child<QPushButton>(window, "btnSortFiles"), Qt::LeftButton);
  QCOMPARE(watcher.boxes.size(), 1);
  QCOMPARE(watcher.boxes[0].title, QStringLiteral("ZX Tapewright"));
  QCOMPARE(watcher.boxes[0].icon, QMessageBox::Warning);
  QCOMPARE(watcher.boxes[0].text, message);
  QCOMPARE(QFile::exists(QStringLiteral("settings.json")), saved);
  QVERIFY(!window.progressDialog());
}

void TestMainDialog::progressArithmetic_data() {
  QTest::addColumn<qint64>("current");
  QTest::addColumn<QVariant>("maximum");  // invalid: absent
  QTest::addColumn<QString>("label");
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("maximum_after");
  QTest::addColumn<QString>("label_after");

  QTest::newRow("5 and 5") << qint64(5) << QVariant(5) << QString() << 4 << 5 << "Please wait";
  QTest::newRow("0, 0 and a label")
      << qint64(0) << QVariant(0) << "Traversing in" << -1 << 0 << "Traversing in";
  QTest::newRow("7 alone") << qint64(7) << QVariant() << QString() << 7 << 0 << "Please wait";
  QTest::newRow("phase start") << qint64(0) << QVariant(250) << "Examining files..." << 0 << 250
                               << "Examining files...";
}

void TestMainDialog::progressArithmetic() {
  QFETCH(qint64, current);
  QFETCH(QVariant, maximum);
  QFETCH(QString, label);
  QFETCH(int, value);
  QFETCH(int, maximum_after);
  QFETCH(QString, label_after);

  MainDialog window(*database_);
  window.openProgressDialog();
  QProgressDialog* bar = window.progressDialog();
  QVERIFY(bar);
  window.updateProgressBar(
      current, maximum.isValid() ? std::optional<qint64>(maximum.toLongLong()) : std::nullopt,
      label);
  QCOMPARE(bar->value(), value);
  QCOMPARE(bar->maximum(), maximum_after);
  QCOMPARE(bar->labelText(), label_after);
  QVERIFY(bar->isVisible());
  QCOMPARE(bar->windowTitle(), QStringLiteral("Sorting"));
  QCOMPARE(bar->width(), 400);
}

void TestMainDialog::addPatternInsertsOnTop() {
  MainDialog window(*database_);
  ModalWatcher watcher;
  watcher.on_dialog = fillPatternCreator(QStringLiteral("{Publisher}"), QString(), true);
  QTest::mouseClick(child<QPushButton>(window, "btnAddPattern"), Qt::LeftButton);
  auto* list = child<QComboBox>(window, "cmbOutputPathStructure");
  QCOMPARE(list->count(), 9);
  QCOMPARE(list->currentIndex(), 0);
  QCOMPARE(list->itemText(0), QStringLiteral("Dir: {Publisher} File: {TOSECName}"));
  QCOMPARE(list->itemData(0).toString(), QStringLiteral("{Publisher}/{TOSECName}"));
  QVERIFY(watcher.boxes.isEmpty());
}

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
  list->setCurrentIndex(1);
  QStringList initial;
  ModalWatcher watcher;
  watcher.on_dialog = fillPatternCreator(QStringLiteral("{Letter}/{Genre}"),
                                         QStringLiteral("{GameName} [{ZXDB_ID}]"), true, &initial);
  QTest::mouseClick(child<QPushButton>(window, "btnEditPattern"), Qt::LeftButton);
  QCOMPARE(initial, (QStringList{QStringLiteral("{Letter}"), QStringLiteral("{TOSECName}")}));
  QCOMPARE(list->count(), 8);
  QCOMPARE(list->currentIndex(), 1);
  QCOMPARE(list->itemText(1), QStringLiteral("Dir: {Letter}/{Genre} File: {GameName} [{ZXDB_ID}]"));
  QCOMPARE(window.readSettings().output_filename_structure,
           QStringLiteral("{GameName} [{ZXDB_ID}]"));
}

void TestMainDialog::removeCommands() {
  MainDialog window(*database_);
  auto* inputs = child<QListWidget>(window, "lstInputPaths");
  inputs->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")});
  inputs->item(1)->setSelected(true);
  QTest::mouseClick(child<QPushButton>(window, "btnRemovePaths"), Qt::LeftButton);
  QCOMPARE(listEntries(window), (QStringList{QStringLiteral("a"), QStringLiteral("a")}));

  auto* list = child<QComboBox>(window, "cmbOutputPathStructure");
  list->setCurrentIndex(4);
  QTest::mouseClick(child<QPushButton>(window, "btnRemovePattern"), Qt::LeftButton);
  QStringList left = PREDEFINED_AS_LOADED;
  left.removeAt(4);
  QCOMPARE(window.getOutputFolderStructurePatterns(), left);
}

void TestMainDialog::folderDialogs() {
  QDir().mkpath(QStringLiteral("in/first"));
  QDir().mkpath(QStringLiteral("in/second"));
  const QString first = QDir(QStringLiteral("in/first")).absolutePath();
  const QString second = QDir(QStringLiteral("in/second")).absolutePath();

  MainDialog window(*database_);
  QStringList captions;
  QStringList start_folders;
  QString choice;
  ModalWatcher watcher;
  watcher.on_dialog = [&](QDialog* dialog) {
    auto* files = qobject_cast<QFileDialog*>(dialog);
    if (!files) return;
    captions << files->windowTitle();
    start_folders << files->directory().absolutePath();
    files->setDirectory(choice);
    files->selectFile(choice);
    static_cast<QDialog*>(files)->accept();
  };
  choice = first;
  QTest::mouseClick(child<QPushButton>(window, "btnAddPath"), Qt::LeftButton);
  choice = second;
  QTest::mouseClick(child<QToolButton>(window, "btnBrowseOutputPath"), Qt::LeftButton);
  QTest::mouseClick(child<QPushButton>(window, "btnAddPath"), Qt::LeftButton);

  const QString caption = QStringLiteral("Add folder");
  QCOMPARE(captions, (QStringList{caption, caption, caption}));
  QCOMPARE(start_folders[0], QDir::currentPath());
  // Each folder dialog starts in the latest input folder; the output folder
  // is not one.
  QCOMPARE(start_folders[1], first);
  QCOMPARE(start_folders[2], first);
  QCOMPARE(listEntries(window), (QStringList{first, second}));
  QCOMPARE(child<QLineEdit>(window, "txtOutputPath")->text(), second);
}

void TestMainDialog::sortsATree_data() {
  QTest::addColumn<bool>("with_broken_archive");
  QTest::newRow("clean tree") << false;
  QTest::newRow("tree with a broken archive") << true;
}

void TestMainDialog::sortsATree() {
  QFETCH(bool, with_broken_archive);

  writeAll(QStringLiteral("in/Jet Set Willy.tap"), GAME_CONTENT);
  writeAll(QStringLiteral("in/more/Nobody Knows Me (1999)(Nobody).z80"), "unknown content");
  if (with_broken_archive) writeAll(QStringLiteral("in/broken.zip"), "no zip at all");

  MainDialog window(*database_);
  child<QListWidget>(window, "lstInputPaths")->addItem(QDir(QStringLiteral("in")).absolutePath());
  child<QLineEdit>(window, "txtOutputPath")->setText(QDir(QStringLiteral("out")).absolutePath());
  child<QComboBox>(window, "cmbOutputPathStructure")->setCurrentIndex(1);
  QStringList labels;
  bool bar_over_outcome = false;
  ModalWatcher watcher;
  // The outcome stays open past the progress dialog's own show-up delay,
  // which must not bring the finished run's dialog back over it.
  watcher.answer_after_ms = 4500;
  watcher.on_tick = [&] {
    QProgressDialog* bar = window.progressDialog();
    if (!bar || !bar->isVisible()) return;
    if (!labels.contains(bar->labelText())) labels << bar->labelText();
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (qobject_cast<QMessageBox*>(top) && top->isVisible()) bar_over_outcome = true;
    }
  };
  QTest::mouseClick(child<QPushButton>(window, "btnSortFiles"), Qt::LeftButton);

  QCOMPARE(watcher.boxes.size(), 1);
  QCOMPARE(watcher.boxes[0].icon, QMessageBox::Information);
  QString expected = QStringLiteral("Sorting successfully finished.\nFiles sorted: 2");
  if (with_broken_archive) {
    const QStringList logs = QDir(QStringLiteral("logs")).entryList(QDir::Files);
    QCOMPARE(logs.size(), 1);
    expected += QStringLiteral("\nSome errors occured during sorting. Please see ") +
                QDir(QStringLiteral("logs")).absoluteFilePath(logs[0]);
  }
  QCOMPARE(watcher.boxes[0].text, expected);
  const QStringList sorted = filesUnder(QStringLiteral("out"));
  QCOMPARE(sorted.size(), 2);
  QVERIFY2(sorted.contains(QStringLiteral("j/Jet Set Willy (1984)(Software Projects).tap")),
           qPrintable(sorted.join(QLatin1Char(','))));
  QVERIFY(labels.contains(QStringLiteral("Examining files...")));
  QVERIFY(labels.contains(QStringLiteral("Redistributing files...")));
  QVERIFY(!window.progressDialog()->isVisible());
  QVERIFY(!bar_over_outcome);
  // The run saved its options first.
  QVERIFY(readAll(QStringLiteral("settings.json"))
              .contains("\"output_folder_structure\": \"{Letter}\""));
}

void TestMainDialog::cancelStopsTheRun() {
  writeAll(QStringLiteral("in/Jet Set Willy.tap"), GAME_CONTENT);
  MainDialog window(*database_);
  child<QListWidget>(window, "lstInputPaths")->addItem(QDir(QStringLiteral("in")).absolutePath());
  child<QLineEdit>(window, "txtOutputPath")->setText(QDir(QStringLiteral("out")).absolutePath());
  ModalWatcher watcher;
  watcher.on_tick = [&] {
    QProgressDialog* bar = window.progressDialog();
    if (bar && bar->isVisible() && bar->labelText().startsWith(QStringLiteral("Traversing"))) {
      bar->findChild<QPushButton*>()->click();
    }
  };
  QTest::mouseClick(child<QPushButton>(window, "btnSortFiles"), Qt::LeftButton);
  QCOMPARE(watcher.texts(), QStringList{QStringLiteral("Operation was canceled.")});
  QCOMPARE(filesUnder(QStringLiteral("out")), QStringList());
}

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
  QVERIFY(!window.progressDialog()->isVisible());
}

void TestMainDialog::uncaughtFailureShowsItsDialog() {
  // A folder where the settings file should be makes saving fail.
  QVERIFY(QDir().mkpath(QStringLiteral("settings.json")));
  MainDialog window(*database_);
  window.show();
  child<QListWidget>(window, "lstInputPaths")->addItem(QStringLiteral("in"));
  ModalWatcher watcher;
  QTest::mouseClick(child<QPushButton>(window, "btnSortFiles"), Qt::LeftButton);
  QCOMPARE(watcher.boxes.size(), 1);
  QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
  QCOMPARE(watcher.boxes[0].title, QStringLiteral("Error"));
  const QStringList lines = watcher.boxes[0].text.split(QLatin1Char('\n'));
  QVERIFY2(lines[0].startsWith(QStringLiteral("Cannot write the settings file settings.json")),
           qPrintable(lines[0]));
  QCOMPARE(lines.mid(1), (QStringList{QStringLiteral("Call trace, outermost call first:"),
                                      QStringLiteral("  MainDialog: sort files"),
                                      QStringLiteral("  raised tw::Error")}));
  QVERIFY(!window.progressDialog());

  // The window goes on; a failure while closing does not keep it open.
  QVERIFY(window.isVisible());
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
  qputenv("PATH", QDir(QStringLiteral("in")).absolutePath().toLocal8Bit());
  MainDialog window(*database_);
  ModalWatcher watcher;
  QTest::mouseClick(child<QPushButton>(window, "btnReadme"), Qt::LeftButton);
  qputenv("PATH", path);
  QCOMPARE(watcher.texts(),
           QStringList{QStringLiteral("README.txt could not be opened. You will find it here: ") +
                       QDir::current().absoluteFilePath(QStringLiteral("README.txt"))});
}

void TestMainDialog::patternCreatorWithoutExamples() {
  // The pattern creator opens the catalogue file anew; here it finds an empty one.
  QVERIFY(QFile::rename(QStringLiteral("tapewright.db"), QStringLiteral("full.db")));
  struct Restore {
    ~Restore() {
      QFile::remove(QStringLiteral("tapewright.db"));
      QFile::rename(QStringLiteral("full.db"), QStringLiteral("tapewright.db"));
    }
  } restore;
  {
    MainDialog window(*database_);
    ModalWatcher watcher;
    QTest::mouseClick(child<QPushButton>(window, "btnAddPattern"), Qt::LeftButton);
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes[0].title, QStringLiteral("DatabaseError"));
    QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
    QVERIFY(watcher.boxes[0].text.contains(QStringLiteral(
        "\nCall trace, outermost call first:\n  MainDialog: add a pattern\n"
        "  PatternCreatorDialog::PatternCreatorDialog\n  raised tw::DatabaseError")));
    QCOMPARE(window.getOutputFolderStructurePatterns(), PREDEFINED_AS_LOADED);
  }
}

void TestMainDialog::closingSavesSettings_data() {
  QTest::addColumn<bool>("by_escape");
  QTest::newRow("close button") << false;
  QTest::newRow("Escape key") << true;
}

void TestMainDialog::closingSavesSettings() {
  QFETCH(bool, by_escape);
  MainDialog window(*database_);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  child<QLineEdit>(window, "txtOutputPath")->setText(QStringLiteral("/closing/time"));
  if (by_escape) {
    QTest::keyClick(&window, Qt::Key_Escape);
  } else {
    window.close();
  }
  QVERIFY(!window.isVisible());
  QVERIFY(
      readAll(QStringLiteral("settings.json")).contains("\"output_location\": \"/closing/time\""));
}

QTEST_MAIN(TestMainDialog)
#include "test_main_dialog.moc"
