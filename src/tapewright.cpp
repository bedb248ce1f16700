/*
 * Runs the window program: start-up, the main window with its settings, and the reporting of
 * failures. runWindowProgram() finds the program's folders, opens the catalogue and shows
 * MainDialog, whose buttons run their actions through runGuarded(). Settings travel from the
 * widgets through readSettings() into a SortOptions, which either goes to a Sorter or is written
 * as JSON that loadSettings() puts back into the widgets. CallTrace frames keep a process-wide
 * stack of call names, from which describeCurrentFailure() tells where a failure arose.
 */
#include "tapewright.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QSaveFile>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <typeinfo>

#ifdef __GNUG__
#include <cxxabi.h>

#include <cstdlib>
#endif

#include "audit_view.h"
#include "classes/database.h"
#include "classes/errors.h"
#include "classes/sorter.h"
#include "functions/is_pathname_valid.h"
#include "pattern_creator.h"
#include "settings.h"
#include "ui_SorterLauncher.h"

namespace tw {

using Json = nlohmann::ordered_json;

// The call trace.

namespace {

// One list for the whole process, without a lock, so frames belong on a single thread. As a local
// static it exists from its first use, whatever the order in which globals are set up.
QStringList& callStack() {
  static QStringList stack;
  return stack;
}

// Empty means that no failure has been recorded since the last takeFailureTrace().
QStringList& failureTrace() {
  static QStringList trace;
  return trace;
}

QString typeName(const std::type_info& type) {
#ifdef __GNUG__
  // __cxa_demangle returns memory from malloc, which the caller must free; "N2tw5ErrorE" becomes
  // "tw::Error". When it fails, the raw name is used.
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  if (status == 0 && demangled) {
    const QString name = QString::fromLatin1(demangled);
    std::free(demangled);
    return name;
  }
  std::free(demangled);
#endif
  return QString::fromLatin1(type.name());
}

// A class name without its namespaces and template arguments.
QString shortTypeName(const std::type_info& type) {
  // The template arguments go first because they may hold "::" themselves: "a::Box<b::Item>"
  // becomes "a::Box" and then "Box", whereas the other order would leave "Item>".
  QString name = typeName(type);
  const int arguments = name.indexOf(QLatin1Char('<'));
  if (arguments >= 0) name.truncate(arguments);
  const int scope = name.lastIndexOf(QStringLiteral("::"));
  return scope < 0 ? name : name.mid(scope + 2);
}

}  // namespace

// The number of exceptions in flight is noted at entry, so that a frame opened by clean-up code
// during unwinding does not take the older failure for its own.
CallTrace::Frame::Frame(const QString& name) : failures_at_entry_(std::uncaught_exceptions()) {
  callStack().append(name);
}

CallTrace::Frame::~Frame() {
  // The innermost frame that a failure leaves sees the longest trace.
  if (std::uncaught_exceptions() > failures_at_entry_ && failureTrace().isEmpty()) {
    failureTrace() = callStack();
  }
  // The name is removed only after the stack was copied, so the trace includes the frame that
  // failed. Taking the last entry is right only while frames nest, so a Frame must be a local
  // object of a scope.
  callStack().removeLast();
}

QStringList CallTrace::current() {
  return callStack();
}

// Falls back to the live stack when the failure passed through no frame on its way to the handler.
// The stored trace must be cleared here: a Frame records only into an empty one, so the next
// failure would otherwise be reported with this one's calls.
QStringList CallTrace::takeFailureTrace() {
  QStringList trace = failureTrace().isEmpty() ? callStack() : failureTrace();
  failureTrace().clear();
  return trace;
}

// The uncaught-error dialog.

QString FailureReport::text() const {
  // The kind is left out, because those who show the report print it separately or use it as the
  // title.
  QStringList lines{message, QStringLiteral("Call trace, outermost call first:")};
  for (const QString& call : trace) lines << QStringLiteral("  ") + call;
  return lines.join(QLatin1Char('\n'));
}

// Call this only inside a catch block: it rethrows the current exception to learn its type, and a
// bare throw with nothing to rethrow ends the program.
FailureReport describeCurrentFailure() {
  FailureReport report;
  report.trace = CallTrace::takeFailureTrace();
  try {
    throw;
  } catch (const Error& error) {
    report.kind = error.kind();
    report.message = error.message();
    report.trace << QStringLiteral("raised ") + typeName(typeid(error));
  } catch (const std::exception& failure) {
    // typeid on the reference gives the type of the object actually thrown, so a JSON syntax error
    // is reported as "parse_error" and not as "exception".
    report.kind = shortTypeName(typeid(failure));
    report.message = QString::fromLocal8Bit(failure.what());
    report.trace << QStringLiteral("raised ") + typeName(typeid(failure));
  } catch (...) {
    report.kind = QStringLiteral("UnknownError");
    report.message = QStringLiteral("A failure of an unknown kind");
  }
  return report;
}

void showUncaughtError(const FailureReport& report) {
  std::printf("%s\n%s\n", qUtf8Printable(report.kind), qUtf8Printable(report.text()));
  // Flushed now, because the message box below blocks until the user answers it and the text
  // should be on the terminal by then.
  std::fflush(stdout);
  // No parent is given, since a failure during start-up can come before there is a window.
  QMessageBox::critical(nullptr, report.kind, report.text());
}

// Start-up.

void enterProgramFolder() {
  const QString folder = QCoreApplication::applicationDirPath();
  if (!QDir::setCurrent(folder)) {
    throw Error(QStringLiteral("Cannot enter the program's folder %1").arg(folder));
  }
}

// The database is declared before the window and so destroyed after it; MainDialog keeps a
// reference to it for its whole life.
int runWindowProgram() {
  std::unique_ptr<Database> database;
  std::unique_ptr<MainDialog> window;
  const bool started = runGuarded(QStringLiteral("start-up"), [&] {
    const ProgramFolders folders = locateProgramFolders(QCoreApplication::applicationDirPath());
    // Must come before the window is made and used: the pattern dialog and the README button look
    // up their paths through programFolders().
    setProgramFolders(folders);
    // An installed copy keeps the working folder it was started in: its own
    // folder is no place for the user's files.
    if (folders.portable) enterProgramFolder();
    if (folders.catalogue.isEmpty()) {
      throw Error(QStringLiteral("No catalogue found. Put one at %1")
                      .arg(QDir::toNativeSeparators(folders.own_catalogue)));
    }
    // By now the working folder is settled. The window's constructor loads the settings, and the
    // default output folder is worked out from the current folder.
    database = std::make_unique<Database>(folders.catalogue);
    window = std::make_unique<MainDialog>(*database);
  });
  // A failed start-up gives exit code 1. Once the window was shown the code is 0, whichever way it
  // was closed.
  if (!started) return 1;
  window->exec();
  return 0;
}

// The main window.

namespace {

const QString SEPARATOR = QString(QDir::separator());

// A stored pattern's folder part (trailing separators removed unless only
// separators would remain) and file part.
std::pair<QString, QString> splitPattern(const QString& pattern) {
  // "{Genre}/{Year}/{TOSECName}" splits into "{Genre}/{Year}" and "{TOSECName}". A pattern without
  // a separator is all file name and gets an empty folder part.
  const int last = pattern.lastIndexOf(SEPARATOR);
  if (last < 0) return {QString(), pattern};
  QString folder = pattern.left(last + 1);
  int end = folder.size();
  while (end > 0 && folder.at(end - 1) == QDir::separator()) --end;
  // For "/{TOSECName}" the count reaches 0 and the folder stays "/", which keeps it apart from the
  // pattern without any folder.
  if (end > 0) folder.truncate(end);
  return {folder, pattern.mid(last + 1)};
}

// An extension or language field as a list: ";" counts as ",", case does not
// count, blanks around items do not count.
QStringList parseListField(QString text, bool languages) {
  // "TAP; dsk,," gives "tap" and "dsk". Items keep their order, and repeated ones are kept too.
  text.replace(QLatin1Char(';'), QLatin1Char(','));
  text = text.toLower();
  QStringList items;
  for (const QString& piece : text.split(QLatin1Char(','))) {
    QString item = piece.trimmed();
    // A trailing ", " is a slip of the keyboard, not an empty format.
    if (item.isEmpty()) continue;
    // Language codes have two letters, so a word such as "english" is cut to "en".
    if (languages) item.truncate(2);
    items << item;
  }
  return items;
}

// Progress counts are 64 bits wide while Qt's widgets take an int; a value outside the range is
// held at its limit instead of wrapping to a wrong sign.
int toInt(qint64 value) {
  return static_cast<int>(
      std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

Json jsonList(const QStringList& items) {
  Json list = Json::array();
  // toStdString() gives UTF-8, the encoding that the JSON library expects and that fromStdString()
  // reads back.
  for (const QString& item : items) list.push_back(item.toStdString());
  return list;
}

// Readers of one key of a settings object: the fallback when the key is
// missing, a failure when it holds a value of another type.
const Json* findKey(const Json& settings, const char* key) {
  // The pointer leads into the settings object and is good only while that object lives unchanged.
  // A key that holds null counts as present, so the readers below reject it as a wrong type
  // instead of using the fallback.
  const auto found = settings.find(key);
  return found == settings.end() ? nullptr : &*found;
}

[[noreturn]] void wrongType(const char* key, const char* expected) {
  throw ValueError(QStringLiteral("The setting \"%1\" is not %2")
                       .arg(QString::fromLatin1(key), QString::fromLatin1(expected)));
}

bool readFlag(const Json& settings, const char* key, bool fallback) {
  const Json* value = findKey(settings, key);
  if (!value) return fallback;
  if (!value->is_boolean()) wrongType(key, "true or false");
  return value->get<bool>();
}

QString readText(const Json& settings, const char* key, const QString& fallback) {
  const Json* value = findKey(settings, key);
  if (!value) return fallback;
  if (!value->is_string()) wrongType(key, "a text");
  return QString::fromStdString(value->get<std::string>());
}

// Numbers outside an int are clamped, not refused: 5000000000 is read as 2147483647. A number
// written with a fraction, even 3.0, is a failure.
int readWholeNumber(const Json& settings, const char* key, int fallback) {
  const Json* value = findKey(settings, key);
  if (!value) return fallback;
  if (!value->is_number_integer()) wrongType(key, "a whole number");
  // The parser keeps numbers without a minus sign as unsigned. One above the signed 64-bit range
  // would turn negative if it were read as qint64 directly, so it is capped first.
  return toInt(value->is_number_unsigned()
                   ? static_cast<qint64>(std::min<std::uint64_t>(
                         value->get<std::uint64_t>(), std::numeric_limits<qint64>::max()))
                   : value->get<qint64>());
}

QStringList readTextList(const Json& settings, const char* key, const QStringList& fallback) {
  const Json* value = findKey(settings, key);
  if (!value) return fallback;
  if (!value->is_array()) wrongType(key, "a list of texts");
  QStringList items;
  for (const Json& item : *value) {
    // One entry of another type rejects the whole list; no shortened list is returned.
    if (!item.is_string()) wrongType(key, "a list of texts");
    items << QString::fromStdString(item.get<std::string>());
  }
  return items;
}

// Runs a scope's clean-up on every way out of it.
template <typename CleanUp>
class ScopeExit {
 public:
  explicit ScopeExit(CleanUp clean_up) : clean_up_(std::move(clean_up)) {}
  // The clean-up must not throw: an exception that leaves a destructor ends the program.
  ~ScopeExit() { clean_up_(); }
  // A copy would run the same clean-up a second time.
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  CleanUp clean_up_;
};

}  // namespace

MainDialog::MainDialog(Database& database, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::SorterLauncher>()), database_(database) {
  ui->setupUi(this);
  setWindowTitle(windowTitle() + QStringLiteral(" v") + ZX_TAPEWRIGHT_VERSION);
  setWindowFlags(Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
  // The form's minimum size is too small for the "File filtering" tab with
  // some fonts; never let the layout be squeezed below what it needs.
  setMinimumSize(minimumSize().expandedTo(layout()->minimumSize()));
  resize(size().expandedTo(minimumSize()));
  ui->tabWidget->setCurrentIndex(0);

  connectAction(ui->btnAddPath, QStringLiteral("MainDialog: add an input folder"),
                &MainDialog::addInputPath);
  connectAction(ui->btnRemovePaths, QStringLiteral("MainDialog: remove input folders"),
                &MainDialog::removeInputPaths);
  connectAction(ui->btnBrowseOutputPath, QStringLiteral("MainDialog: choose the output folder"),
                &MainDialog::browseOutputPath);
  connectAction(ui->btnAddPattern, QStringLiteral("MainDialog: add a pattern"),
                &MainDialog::addPattern);
  connectAction(ui->btnEditPattern, QStringLiteral("MainDialog: edit the pattern"),
                &MainDialog::editPattern);
  connectAction(ui->btnRemovePattern, QStringLiteral("MainDialog: remove the pattern"),
                &MainDialog::removePattern);
  connectAction(ui->btnSortFiles, QStringLiteral("MainDialog: sort files"), &MainDialog::sortFiles);
  connectAction(ui->btnSaveSettings, QStringLiteral("MainDialog: save settings"),
                &MainDialog::saveSettingsAs);
  connectAction(ui->btnLoadSettings, QStringLiteral("MainDialog: load settings"),
                &MainDialog::loadSettingsFrom);
  connect(ui->chkMaxFilesPerFolder, &QCheckBox::toggled, this,
          &MainDialog::enableMaxFilesPerFolder);
  // The audit button is not in the form, so it is made here and put directly before the sort
  // button in the same row.
  auto* audit_button = new QPushButton(tr("&Audit..."), this);
  audit_button->setObjectName(QStringLiteral("btnAudit"));
  audit_button->setToolTip(tr("What does the collection have, misname and miss?"));
  ui->horizontalLayout->insertWidget(ui->horizontalLayout->indexOf(ui->btnSortFiles), audit_button);
  connectAction(audit_button, QStringLiteral("MainDialog: audit"), &MainDialog::openAudit);

  // Loading comes after chkMaxFilesPerFolder is connected, so that ticking it from the settings
  // also enables the two fields that depend on it.
  loadSettings();

  connectAction(ui->btnReadme, QStringLiteral("MainDialog: view README"), &MainDialog::openReadme);
  connect(ui->btnFacebook, &QPushButton::clicked, this,
          [] { QDesktopServices::openUrl(QUrl(COMMUNITY_PAGE_URL)); });
  connect(ui->btnSourceForge, &QPushButton::clicked, this,
          [] { QDesktopServices::openUrl(QUrl(PROJECT_PAGE_URL)); });
}

// Defaulted here, where the form's class is complete, as the unique_ptr that deletes it requires.
MainDialog::~MainDialog() = default;

// Every action goes through runGuarded() under a name of its own, because Qt does not support
// exceptions that leave a slot. The lambda copies the name and the member pointer, as both must
// outlast this call.
void MainDialog::connectAction(QAbstractButton* button, const QString& name,
                               void (MainDialog::*action)()) {
  connect(button, &QAbstractButton::clicked, this,
          [this, name, action] { runGuarded(name, [this, action] { (this->*action)(); }); });
}

// A snapshot of the widgets, used both for a run and for saving. A new option needs a line here,
// one in settingsText() and one in loadSettings(), the last two with the same key.
SortOptions MainDialog::readSettings() const {
  SortOptions options;
  options.input_locations = getInputLocations();
  options.traverse_subdirectories = ui->chkTraverseSubdirectories->isChecked();
  options.output_location = ui->txtOutputPath->text();
  options.include_only = getIncludeOnlyList();
  options.exclude = getExcludeList();
  options.include_filter_on = ui->chkIncludeExtensions->isChecked();
  options.exclude_filter_on = ui->chkExcludeExtensions->isChecked();
  options.languages = getLanguages();
  std::tie(options.output_folder_structure, options.output_filename_structure) =
      getOutputPathStructure();
  options.max_files_per_folder = getMaxFilesPerFolder();
  options.bundle_key_length = ui->txtBundleKeyLength->value();
  options.include_alternate = ui->chkIncludeAlternate->isChecked();
  options.include_alternate_formats = ui->chkIncludeAlternateFileFormats->isChecked();
  options.include_rereleases = ui->chkIncludeRereleases->isChecked();
  options.include_hacks = ui->chkIncludeHacked->isChecked();
  options.include_xrated = ui->chkIncludeXRated->isChecked();
  options.include_supplementary_files = ui->chkIncludeSupplementaryFiles->isChecked();
  options.include_unknown_files = ui->chkIncludeUnknownFiles->isChecked();
  options.separate_unknown_files = ui->chkSeparateUnknownFiles->isChecked();
  options.retain_relative_structure = ui->chkRetainFoldersForUnknownFiles->isChecked();
  options.max_archive_size = ui->txtMaxArchiveSize->value();
  options.use_camel_case = ui->chkCamelCase->isChecked();
  options.short_filenames = ui->chkShortFilenames->isChecked();
  options.delete_source_files = ui->chkDeleteSourceFiles->isChecked();
  options.place_pok_files_in_pokes_subfolders =
      ui->chkPlacePokFilesIntoPOKESSubfolders->isChecked();
  return options;
}

QStringList MainDialog::getInputLocations() const {
  QStringList locations;
  for (int row = 0; row < ui->lstInputPaths->count(); ++row) {
    locations << ui->lstInputPaths->item(row)->text();
  }
  return locations;
}

QStringList MainDialog::getIncludeOnlyList() const {
  return parseListField(ui->txtIncludeExtensions->text(), false);
}

QStringList MainDialog::getExcludeList() const {
  return parseListField(ui->txtExcludeExtensions->text(), false);
}

QStringList MainDialog::getLanguages() const {
  return parseListField(ui->txtLanguages->text(), true);
}

std::pair<QString, QString> MainDialog::getOutputPathStructure() const {
  // Reads the pattern stored with the selected row, not the "Dir: ... File: ..." text on show.
  // With no row selected both parts are empty.
  return splitPattern(ui->cmbOutputPathStructure->currentData().toString());
}

std::optional<int> MainDialog::getMaxFilesPerFolder() const {
  // No value means no limit, which is different from any number in the field; the number stays in
  // its widget while the box is unticked.
  if (!ui->chkMaxFilesPerFolder->isChecked()) return std::nullopt;
  return ui->txtMaxFilesPerFolder->value();
}

void MainDialog::updateProgressBar(qint64 current, std::optional<qint64> maximum,
                                   const QString& label) {
  CallTrace::Frame frame(QStringLiteral("MainDialog::updateProgressBar"));
  // The dialog closes itself when its value reaches its maximum; one less
  // keeps it open.
  if (maximum && current == *maximum) --current;
  // Without a dialog only the events are processed. A maximum of 0 is not passed on, since a range
  // from 0 to 0 makes the bar a busy indicator, and an empty label leaves the last one standing.
  if (bar) {
    bar->setValue(toInt(current));
    if (maximum && *maximum != 0) bar->setMaximum(toInt(*maximum));
    if (!label.isEmpty()) bar->setLabelText(label);
  }
  // The run works on the window's own thread, so a click on Cancel is delivered only when events
  // are processed here.
  QCoreApplication::processEvents();
}

QByteArray MainDialog::settingsText(const SortOptions& options) const {
  // The ordered JSON type writes the keys in the order of these lines, so the file keeps a steady
  // layout.
  Json settings;
  settings["input_locations"] = jsonList(options.input_locations);
  settings["traverse_subdirectories"] = options.traverse_subdirectories;
  settings["output_location"] = options.output_location.toStdString();
  settings["include_only"] = jsonList(options.include_only.value_or(QStringList()));
  settings["exclude"] = jsonList(options.exclude);
  settings["include_filter_on"] = options.include_filter_on;
  settings["exclude_filter_on"] = options.exclude_filter_on;
  settings["languages"] = jsonList(options.languages);
  settings["output_folder_structure"] = options.output_folder_structure.toStdString();
  settings["output_filename_structure"] = options.output_filename_structure.toStdString();
  // "No limit" is stored as null; loadSettings() checks for that before it reads a number.
  settings["max_files_per_folder"] =
      options.max_files_per_folder ? Json(*options.max_files_per_folder) : Json(nullptr);
  settings["bundle_key_length"] = options.bundle_key_length;
  settings["include_alternate"] = options.include_alternate;
  settings["include_alternate_formats"] = options.include_alternate_formats;
  settings["include_rereleases"] = options.include_rereleases;
  settings["include_hacks"] = options.include_hacks;
  settings["include_xrated"] = options.include_xrated;
  settings["include_supplementary_files"] = options.include_supplementary_files;
  settings["include_unknown_files"] = options.include_unknown_files;
  settings["separate_unknown_files"] = options.separate_unknown_files;
  settings["retain_relative_structure"] = options.retain_relative_structure;
  settings["max_archive_size"] = options.max_archive_size;
  settings["use_camel_case"] = options.use_camel_case;
  settings["short_filenames"] = options.short_filenames;
  settings["delete_source_files"] = options.delete_source_files;
  settings["place_pok_files_in_pokes_subfolders"] = options.place_pok_files_in_pokes_subfolders;
  settings["patterns"] = jsonList(getOutputFolderStructurePatterns());
  // Indented by four blanks, with every character outside ASCII written as an escape, so folder
  // names in any script survive whatever encoding an editor assumes.
  return QByteArray::fromStdString(settings.dump(4, ' ', true));
}

void MainDialog::saveSettings(const SortOptions& options, const QString& path) const {
  // An installed copy's settings folder may not exist yet.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Written aside and then put in place, so a failed write keeps the old file.
  QSaveFile file(path);
  // The three steps run in order and the first to fail leads to the throw. A folder that could not
  // be made shows up here too, as a failure to open the file.
  if (!file.open(QIODevice::WriteOnly) || file.write(settingsText(options)) < 0 || !file.commit()) {
    throw Error(QStringLiteral("Cannot write the settings file %1: %2")
                    .arg(QDir::toNativeSeparators(path), file.errorString()));
  }
}

// A failure does not leave this method: it is printed, and the built-in patterns and a default
// output folder are put into the window. A settings file that does not exist takes the same way,
// so the window can open without one.
void MainDialog::loadSettings(const QString& path) {
  CallTrace::Frame frame(QStringLiteral("MainDialog::loadSettings"));
  try {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      throw Error(QStringLiteral("Cannot read the settings file %1: %2")
                      .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    const QByteArray text = file.readAll();
    const Json settings = Json::parse(text.constBegin(), text.constEnd());
    // Valid JSON may still be a list or a number. No key would be found in it, and every setting
    // would quietly take its fallback.
    if (!settings.is_object()) {
      throw ValueError(QStringLiteral("The settings file %1 holds no settings object")
                           .arg(QDir::toNativeSeparators(path)));
    }

    // The patterns are loaded before the other settings, because the call also selects the row
    // that the saved folder and file parts name.
    loadOutputPathStructures(settings);
    ui->lstInputPaths->clear();
    ui->lstInputPaths->addItems(readTextList(settings, "input_locations", {}));
    ui->chkTraverseSubdirectories->setChecked(readFlag(settings, "traverse_subdirectories", true));
    ui->txtOutputPath->setText(readText(settings, "output_location", {}));
    ui->txtIncludeExtensions->setText(
        readTextList(settings, "include_only", {}).join(QLatin1Char(',')));
    ui->txtExcludeExtensions->setText(readTextList(settings, "exclude", {}).join(QLatin1Char(',')));
    ui->chkIncludeExtensions->setChecked(readFlag(settings, "include_filter_on", false));
    ui->chkExcludeExtensions->setChecked(readFlag(settings, "exclude_filter_on", false));
    // A missing key gives all known languages, but a saved empty list stays empty: the user
    // cleared the field on purpose.
    ui->txtLanguages->setText(findKey(settings, "languages")
                                  ? readTextList(settings, "languages", {}).join(QLatin1Char(','))
                                  : getDefaultLanguages());
    ui->chkCamelCase->setChecked(readFlag(settings, "use_camel_case", false));
    ui->chkShortFilenames->setChecked(readFlag(settings, "short_filenames", false));
    ui->chkIncludeAlternate->setChecked(readFlag(settings, "include_alternate", false));
    ui->chkIncludeAlternateFileFormats->setChecked(
        readFlag(settings, "include_alternate_formats", true));
    ui->chkIncludeRereleases->setChecked(readFlag(settings, "include_rereleases", true));
    ui->chkIncludeHacked->setChecked(readFlag(settings, "include_hacks", true));
    ui->chkIncludeXRated->setChecked(readFlag(settings, "include_xrated", true));
    ui->chkIncludeUnknownFiles->setChecked(readFlag(settings, "include_unknown_files", true));
    ui->chkSeparateUnknownFiles->setChecked(readFlag(settings, "separate_unknown_files", true));
    ui->chkRetainFoldersForUnknownFiles->setChecked(
        readFlag(settings, "retain_relative_structure", false));
    ui->chkIncludeSupplementaryFiles->setChecked(
        readFlag(settings, "include_supplementary_files", false));
    ui->chkDeleteSourceFiles->setChecked(readFlag(settings, "delete_source_files", false));
    ui->chkPlacePokFilesIntoPOKESSubfolders->setChecked(
        readFlag(settings, "place_pok_files_in_pokes_subfolders", true));
    ui->txtMaxArchiveSize->setValue(readWholeNumber(settings, "max_archive_size", 1));

    // The type is tested before readWholeNumber() is called, because that function would throw on
    // the null that stands for "no limit". A stored 0 is taken as no limit as well.
    const Json* limit = findKey(settings, "max_files_per_folder");
    if (limit && limit->is_number_integer() && *limit != 0) {
      ui->chkMaxFilesPerFolder->setChecked(true);
      ui->txtMaxFilesPerFolder->setValue(readWholeNumber(settings, "max_files_per_folder", 0));
    }
    ui->txtBundleKeyLength->setValue(readWholeNumber(settings, "bundle_key_length", 3));
  } catch (...) {
    // Has to be called within this handler, since it rethrows the exception. It also takes the
    // stored call trace, which leaves none behind for the next failure.
    const FailureReport report = describeCurrentFailure();
    std::printf("%s\n%s\n", qUtf8Printable(report.kind), qUtf8Printable(report.text()));
    std::fflush(stdout);
    for (QString pattern : PREDEFINED_OUTPUT_PATH_STRUCTURES) {
      pattern.replace(QStringLiteral("{Name}"), QStringLiteral("{GameName}"));
      const auto [display, stored] = getDisplayItemFromOutputPattern(pattern);
      ui->cmbOutputPathStructure->addItem(display, stored);
    }
    ui->cmbOutputPathStructure->setCurrentIndex(0);
    // Not the working folder itself: that is the program's folder, and a sort
    // into it would mix the collection with the program's own files.
    ui->txtOutputPath->setText(
        QDir::toNativeSeparators(QDir::current().absoluteFilePath(QStringLiteral("sorted"))));
  }
}

void MainDialog::loadOutputPathStructures(const Json& settings) {
  QComboBox* list = ui->cmbOutputPathStructure;
  list->clear();
  // Only a missing "patterns" key brings in the built-in list; a saved empty list leaves the box
  // without patterns.
  const QStringList patterns =
      readTextList(settings, "patterns", PREDEFINED_OUTPUT_PATH_STRUCTURES);
  for (QString pattern : patterns) {
    pattern.replace(QStringLiteral("{Name}"), QStringLiteral("{GameName}"));
    const auto [display, stored] = getDisplayItemFromOutputPattern(pattern);
    list->addItem(display, stored);
  }
  const Json* folder = findKey(settings, "output_folder_structure");
  const Json* file = findKey(settings, "output_filename_structure");
  // The selection is a convenience, so a missing or mistyped part is no failure here, unlike in
  // readText(). The box then keeps the first row, which Qt selects when an empty box is filled.
  if (!folder || !file || !folder->is_string() || !file->is_string()) return;
  const std::pair<QString, QString> wanted{QString::fromStdString(folder->get<std::string>()),
                                           QString::fromStdString(file->get<std::string>())};
  for (int row = 0; row < list->count(); ++row) {
    // The settings hold folder and file apart while a row holds them joined, so each row is split
    // by the same rule before the two pairs are compared. A pair that no row matches is not added.
    if (splitPattern(list->itemData(row).toString()) == wanted) {
      list->setCurrentIndex(row);
      return;
    }
  }
}

// The list shows one text and stores another: "{Genre}/{TOSECName}" is shown as "Dir: {Genre}
// File: {TOSECName}" and kept whole, with native separators, as the row's data.
std::pair<QString, QString> MainDialog::getDisplayItemFromOutputPattern(const QString& pattern) {
  QString stored = pattern;
  stored.replace(QLatin1Char('/'), QDir::separator());
  const auto [folder, file] = splitPattern(stored);
  // Both parts go into one arg() call, which fills the places in a single pass; with two calls, a
  // "%2" inside the folder part would be replaced by the file part.
  return {QStringLiteral("Dir: %1 File: %2").arg(folder, file), stored};
}

QString MainDialog::getDefaultLanguages() {
  QStringList codes;
  for (const auto& language : INCLUDED_LANGUAGES_LIST) codes << language.first;
  return codes.join(QLatin1Char(','));
}

QStringList MainDialog::getOutputFolderStructurePatterns() const {
  QStringList patterns;
  for (int row = 0; row < ui->cmbOutputPathStructure->count(); ++row) {
    // The stored patterns are collected, not the shown ones, because these go into the settings
    // file and are read back from there as patterns.
    patterns << ui->cmbOutputPathStructure->itemData(row).toString();
  }
  return patterns;
}

std::optional<QString> MainDialog::getPatternFromDialog(const QString& folder_pattern,
                                                        const QString& file_pattern) {
  std::unique_ptr<PatternCreatorDialog> dialog;
  {
    // The frame covers the construction alone, which opens the catalogue and can throw. It must be
    // gone before exec(), or each action inside the dialog would be traced as a part of the
    // constructor.
    CallTrace::Frame frame(QStringLiteral("PatternCreatorDialog::PatternCreatorDialog"));
    dialog = std::make_unique<PatternCreatorDialog>(this, folder_pattern, file_pattern);
  }
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  const QString pattern = dialog->getJoinedPattern();
  if (!pattern.isEmpty()) {
    QComboBox* list = ui->cmbOutputPathStructure;
    for (int row = 0; row < list->count(); ++row) {
      if (list->itemData(row).toString() == pattern) {
        list->setCurrentIndex(row);
        // A pattern already in the list is selected instead of returned, so the caller adds no
        // second row. The empty result is the same as after Cancel: there is nothing left to do.
        // An edit confirmed without a change ends here too, as it meets its own row.
        return std::nullopt;
      }
    }
  }
  return pattern;
}

void MainDialog::enableMaxFilesPerFolder(bool enabled) {
  ui->txtMaxFilesPerFolder->setEnabled(enabled);
  ui->txtBundleKeyLength->setEnabled(enabled);
}

QString MainDialog::chooseFolder() {
  // Opens at the input folder added last. Choosing an output folder starts there as well but does
  // not move it. Cancel gives an empty path, which both callers ignore.
  QString path = QFileDialog::getExistingDirectory(
      this, tr("Add folder"), last_added_dir,
      QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
#ifdef Q_OS_WIN
  path.replace(QLatin1Char('/'), QLatin1Char('\\'));
#endif
  return path;
}

void MainDialog::addInputPath() {
  const QString path = chooseFolder();
  if (path.isEmpty()) return;
  ui->lstInputPaths->addItem(path);
  last_added_dir = path;
}

void MainDialog::removeInputPaths() {
  // Deleting a QListWidgetItem also takes it out of its list, so no separate removal is needed.
  qDeleteAll(ui->lstInputPaths->selectedItems());
}

void MainDialog::browseOutputPath() {
  const QString path = chooseFolder();
  if (!path.isEmpty()) ui->txtOutputPath->setText(path);
}

void MainDialog::addPattern() {
  const std::optional<QString> pattern = getPatternFromDialog();
  if (!pattern) return;
  const auto [display, stored] = getDisplayItemFromOutputPattern(*pattern);
  // New patterns go to the top and become the selected one, so the next run uses them.
  ui->cmbOutputPathStructure->insertItem(0, display, stored);
  ui->cmbOutputPathStructure->setCurrentIndex(0);
}

void MainDialog::editPattern() {
  const int row = ui->cmbOutputPathStructure->currentIndex();
  if (row < 0) return;
  const auto [folder, file] = getOutputPathStructure();
  const std::optional<QString> pattern = getPatternFromDialog(folder, file);
  if (!pattern) return;
  const auto [display, stored] = getDisplayItemFromOutputPattern(*pattern);
  // Text and data must change together: the text is what the user sees, the data is what a run and
  // the settings file use.
  ui->cmbOutputPathStructure->setItemText(row, display);
  ui->cmbOutputPathStructure->setItemData(row, stored);
}

void MainDialog::removePattern() {
  const int row = ui->cmbOutputPathStructure->currentIndex();
  // An empty list has the current row -1. Removing the last pattern is allowed; sortFiles() then
  // asks for one before it does anything.
  if (row >= 0) ui->cmbOutputPathStructure->removeItem(row);
}

void MainDialog::warn(const QString& text) {
  QMessageBox::warning(this, MESSAGE_BOX_TITLE, text);
}

void MainDialog::openProgressDialog() {
  // The dialog of an earlier run is only hidden when that run ends and is deleted here; deleting a
  // null pointer does nothing.
  delete bar;
  bar = new QProgressDialog(this);
  bar->setCancelButtonText(tr("Cancel"));
  // An empty range shows a busy indicator until updateProgressBar() brings a real maximum.
  bar->setRange(0, 0);
  bar->setWindowTitle(tr("Sorting"));
  bar->setLabelText(tr("Please wait"));
  bar->setFixedWidth(400);
  bar->setAutoClose(true);
  // The run handles the window's events while it works; the window itself
  // takes no input meanwhile, so no second run, load or close can start.
  bar->setWindowModality(Qt::WindowModal);
  bar->show();
}

// Checks the input, saves the settings, asks before deleting sources and then runs the Sorter to
// its end within this call. Each failed check returns before a Sorter exists, so no file has been
// sorted by then.
void MainDialog::sortFiles() {
  if (ui->cmbOutputPathStructure->count() == 0) {
    warn(tr("Please add an output path structure pattern."));
    return;
  }
  SortOptions options = readSettings();
  if (!is_pathname_valid(options.output_location)) {
    warn(tr("Invalid output path"));
    return;
  }
  // The list is checked even when its filter is switched off. Only game formats pass: "tzx" is
  // fine, while "zip" is refused.
  for (const QString& format : options.include_only.value_or(QStringList())) {
    if (!GAME_EXTENSIONS.contains(format)) {
      warn(tr("Format %s is not recognized").replace(QStringLiteral("%s"), format));
      return;
    }
  }
  // Saved once the output path and the formats have passed, so neither can be stored here in a
  // form the window has just refused. A missing input folder or a "No" below does not undo it.
  saveSettings(options);
  if (options.input_locations.isEmpty()) {
    warn(tr("Please add one or more input path(s)."));
    return;
  }
  if (options.delete_source_files) {
    const QString text =
        QStringList{tr("Warning!"),
                    tr("All files in selected source folders will be deleted after sorting!"),
                    tr("Continue only if you have a backup or uncheck \"Delete source files after "
                       "sorting\" on \"File filtering\" tab."),
                    tr("Do you wish to continue?")}
            .join(QLatin1Char('\n'));
    // Closing the box without an answer counts as "No".
    if (QMessageBox::warning(this, MESSAGE_BOX_TITLE, text, QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes) {
      return;
    }
  }
  options.gui = this;

  openProgressDialog();
  // A QPointer turns null when the dialog is deleted, which can happen while the run processes
  // events; the later uses test it first.
  QPointer<QProgressDialog> run_bar = bar;
  std::unique_ptr<Sorter> run;
  QMetaObject::Connection cancel_connection;
  // Hides the dialog for good: hide() alone would leave its show-up timer
  // running, which brings it back over the outcome box a few seconds later.
  const auto hide_bar = [&run_bar] {
    if (run_bar) run_bar->reset();
  };
  // A failure of the run leaves no progress dialog behind.
  ScopeExit clean_up([&] {
    // The guard is declared after the Sorter and so runs before the Sorter is destroyed: the
    // cancel connection holds a plain pointer to it. Disconnecting a connection that was never
    // made, or was already cut, does nothing.
    disconnect(cancel_connection);
    hide_bar();
  });
  {
    CallTrace::Frame frame(QStringLiteral("Sorter::Sorter"));
    run = std::make_unique<Sorter>(database_, options);
  }
  // The run's destination test failed: every catalogued file would fail the
  // same way, and a started run would still call itself successful.
  if (!run->errors.isEmpty()) {
    hide_bar();
    warn(run->errors.trimmed());
    return;
  }
  // The lambda captures this plain pointer, so the connection must not outlive run.
  Sorter* sorter = run.get();
  cancel_connection =
      connect(bar, &QProgressDialog::canceled, this, [sorter] { sorter->cancel(); });
  bar->raise();
  bar->activateWindow();
  {
    CallTrace::Frame frame(QStringLiteral("Sorter::sortFiles"));
    run->sortFiles();
  }
  // Closing a QProgressDialog emits canceled(), so the connection is cut first; otherwise tidying
  // up could call cancel() on a run that has finished.
  disconnect(cancel_connection);
  hide_bar();

  if (run->should_cancel) {
    QMessageBox::information(this, MESSAGE_BOX_TITLE, tr("Operation was canceled."));
  } else {
    QString text =
        tr("Sorting successfully finished.") + QLatin1Char('\n') +
        tr("Files sorted: {}").replace(QStringLiteral("{}"), QString::number(run->files_sorted));
    // Errors on single files do not make the run a failure: the count is still shown, and the text
    // points to the log.
    if (!run->errors.isEmpty()) {
      text += QLatin1Char('\n') +
              tr("Some errors occured during sorting. Please see {}")
                  .replace(QStringLiteral("{}"), QDir::toNativeSeparators(run->log_path));
    }
    QMessageBox::information(this, MESSAGE_BOX_TITLE, text);
  }
  if (run_bar) run_bar->close();
}

void MainDialog::saveSettingsAs() {
  QString path = QFileDialog::getSaveFileName(this, tr("Save settings to..."), QString(),
                                              tr("Settings files (*.json)"));
  if (path.isEmpty()) return;
  path.replace(QLatin1Char('/'), QDir::separator()).replace(QLatin1Char('\\'), QDir::separator());
  // Writes what the window shows at this moment, without the checks that sortFiles() makes.
  saveSettings(readSettings(), path);
}

void MainDialog::loadSettingsFrom() {
  QString path = QFileDialog::getOpenFileName(this, tr("Load settings from..."), QString(),
                                              tr("Settings files (*.json)"));
  if (path.isEmpty()) return;
  path.replace(QLatin1Char('/'), QDir::separator()).replace(QLatin1Char('\\'), QDir::separator());
  loadSettings(path);
}

void MainDialog::openReadme() {
  // A relative guide path is taken from the working folder; an absolute one passes through
  // unchanged.
  const QString readme = QDir::current().absoluteFilePath(programFolders().user_guide);
#if defined(Q_OS_WIN)
  const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(readme));
#elif defined(Q_OS_MACOS)
  const bool opened = QProcess::execute(QStringLiteral("open"), {readme}) == 0;
#else
  // execute() waits for the command and returns its exit code, or a negative number if it could
  // not start or crashed, so any value but 0 counts as not opened.
  const bool opened = QProcess::execute(QStringLiteral("xdg-open"), {readme}) == 0;
#endif
  // Without a program to show it the button would seem to do nothing.
  if (!opened) {
    warn(tr("README.txt could not be opened. You will find it here: %1")
             .arg(QDir::toNativeSeparators(readme)));
  }
}

void MainDialog::openAudit() {
  // The audit looks at the folders listed in the window now, saved or not.
  AuditView view(database_, getInputLocations(), this);
  view.exec();
}

// Accepting, rejecting and closing the window all end in done(), so the settings are saved on each
// of these ways. The save is guarded and its result ignored, so a settings file that cannot be
// written does not keep the window open.
void MainDialog::done(int result) {
  runGuarded(QStringLiteral("MainDialog: close"), [this] { saveSettings(readSettings()); });
  QDialog::done(result);
}

}  // namespace tw
