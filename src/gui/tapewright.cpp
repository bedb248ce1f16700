/*
 * Runs a Qt window that gathers sorting options, keeps them in a JSON settings file and starts a
 * sort over a catalogue database. The widgets hold the options while the window is open:
 * readSettings() turns them into a SortOptions, settingsJson() turns that into text, and
 * loadSettings() brings a file back into the widgets. Comparing such texts tells whether something
 * is unsaved, and settings_file_kept_ bars the program from writing over a settings file it could
 * not load. A sort first checks the options, then lets a Sorter work behind a progress dialog and
 * shows its counts. Failures are told with a trace of named frames, which are opened and closed in
 * strict nesting.
 */
#include "tapewright.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QListWidget>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QToolButton>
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
#include "classes/base/errors.h"
#include "classes/base/full_write.h"
#include "classes/base/stop_request.h"
#include "classes/catalogue/database.h"
#include "classes/sort/sorter.h"
#include "functions/folder_checks.h"
#include "functions/is_pathname_valid.h"
#include "pattern_creator.h"
#include "settings.h"
#include "tapewright_termination.h"
#include "tapewright_widgets.h"
#include "ui_SorterLauncher.h"

namespace tw {

using Json = nlohmann::ordered_json;

// The call trace.

namespace {

// Names of the frames now open, outermost first. The list is shared by the whole program and has
// no lock, so frames belong on one thread. As a function-local static it exists from its first
// use, whatever the order in which other statics are built.
QStringList& callStack() {
  static QStringList stack;
  return stack;
}

// The stack as it stood when a failure left its innermost frame. Empty means that no failure has
// been recorded since the last takeFailureTrace().
QStringList& failureTrace() {
  static QStringList trace;
  return trace;
}

QString typeName(const std::type_info& type) {
#ifdef __GNUG__
  // GCC and Clang give mangled names; __cxa_demangle returns a readable copy from malloc, so it
  // has to go back through free() and not delete.
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  if (status == 0 && demangled) {
    const QString name = QString::fromLatin1(demangled);
    std::free(demangled);
    return name;
  }
  // Reached when the name could not be demangled; free() accepts the null pointer this usually
  // leaves.
  std::free(demangled);
#endif
  return QString::fromLatin1(type.name());
}

// A class name without its namespaces and template arguments.
QString shortTypeName(const std::type_info& type) {
  // The template arguments go first, because a "::" inside them would be taken for the class's own
  // scope: "a::B<c::D>" becomes "a::B" and then "B".
  QString name = typeName(type);
  const int arguments = name.indexOf(QLatin1Char('<'));
  if (arguments >= 0) name.truncate(arguments);
  const int scope = name.lastIndexOf(QStringLiteral("::"));
  return scope < 0 ? name : name.mid(scope + 2);
}

}  // namespace

// Remembers how many exceptions were already in flight. A frame opened by a destructor during
// unwinding would otherwise take that older failure for one of its own when it closes normally.
CallTrace::Frame::Frame(const QString& name) : failures_at_entry_(std::uncaught_exceptions()) {
  callStack().append(name);
}

// The trace is copied before the name is removed, so the frame being left is part of it. Outer
// frames left by the same failure find the trace filled and leave it alone. Frames must close in
// reverse order of opening, since the last name is dropped without a look at whose it is.
CallTrace::Frame::~Frame() {
  // The innermost frame that a failure leaves sees the longest trace.
  if (std::uncaught_exceptions() > failures_at_entry_ && failureTrace().isEmpty()) {
    failureTrace() = callStack();
  }
  callStack().removeLast();
}

QStringList CallTrace::current() {
  return callStack();
}

QStringList CallTrace::takeFailureTrace() {
  // A failure that has not unwound through a frame has recorded nothing; the frames still open
  // then describe the place where it was caught. Taking the trace clears it, so that the next
  // failure can record its own.
  QStringList trace = failureTrace().isEmpty() ? callStack() : failureTrace();
  failureTrace().clear();
  return trace;
}

// The uncaught-error dialog.

QString FailureReport::text() const {
  return message;
}

QString FailureReport::logText() const {
  // The kind and the message lead, the details follow when there are some, and the calls come
  // last, indented by two blanks.
  QStringList lines{kind, message};
  if (!details.isEmpty()) lines << details;
  lines << QStringLiteral("Call trace, outermost call first:");
  for (const QString& call : trace) lines << QStringLiteral("  ") + call;
  return lines.join(QLatin1Char('\n'));
}

// To be called from inside a catch block: the bare rethrow below needs a current exception, and
// without one the program would terminate. The trace is taken first, and the class of the failure
// is added as its last entry where it can be told.
FailureReport describeCurrentFailure() {
  FailureReport report;
  report.trace = CallTrace::takeFailureTrace();
  try {
    throw;
  } catch (const Error& error) {
    report.kind = error.kind();
    report.message = error.message();
    report.details = error.details();
    report.trace << QStringLiteral("raised ") + typeName(typeid(error));
  } catch (const std::exception& failure) {
    // typeid on a reference to a polymorphic class gives the class that was thrown, not the one
    // named in the handler: a std::out_of_range is reported as "out_of_range".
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
  // The full report goes to standard output and is flushed before the box opens, since the box
  // blocks until it is answered. The box itself shows the message alone.
  std::printf("%s\n", qUtf8Printable(report.logText()));
  std::fflush(stdout);
  QMessageBox::critical(nullptr, QStringLiteral("Error"), report.text());
}

// Start-up.

void enterProgramFolder() {
  // From here on relative paths are resolved against this folder, among them those the window
  // builds with QDir::current().
  const QString folder = QCoreApplication::applicationDirPath();
  if (!QDir::setCurrent(folder)) {
    throw Error(QStringLiteral("Cannot enter the program's folder %1").arg(folder));
  }
}

int runWindowProgram() {
  // The window keeps a pointer to the database, so the database is declared first: locals are
  // destroyed in reverse order and the window goes before it.
  std::unique_ptr<Database> database;
  std::unique_ptr<MainDialog> window;
  const bool started = runGuarded(QStringLiteral("start-up"), [&] {
    const ProgramFolders folders = locateProgramFolders(QCoreApplication::applicationDirPath());
    // The folders must be set before the window is built, because its constructor asks
    // programFolders() for the settings file and the default output folder.
    setProgramFolders(folders);
    // An installed copy keeps the working folder it was started in: its own
    // folder is no place for the user's files.
    if (folders.portable) enterProgramFolder();
    if (folders.catalogue.isEmpty()) {
      throw Error(QStringLiteral("No catalogue found. Put one at %1")
                      .arg(QDir::toNativeSeparators(folders.own_catalogue)));
    }
    database = std::make_unique<Database>(folders.catalogue);
    window = std::make_unique<MainDialog>(*database);
  });
  // A start-up that failed ends the program with exit code 1; the window may not exist at this
  // point, so nothing below can be reached with a null pointer.
  if (!started) return 1;
  const TerminationWatch termination;
  // Every event loop ends, a message box's included; a run in progress has
  // been asked to stop by the signal itself.
  QObject::connect(&termination, &TerminationWatch::requested, [] { QCoreApplication::exit(0); });
  window->exec();
  return 0;
}

// The main window.

namespace {

const QString SEPARATOR = QString(QDir::separator());

// A stored pattern's folder part (trailing separators removed unless only
// separators would remain) and file part.
std::pair<QString, QString> splitPattern(const QString& pattern) {
  // The last separator divides the pattern: with "/" as separator, "a/b//c" gives the folder "a/b"
  // and the file "c". Without a separator the whole text is the file part and the folder is empty.
  const int last = pattern.lastIndexOf(SEPARATOR);
  if (last < 0) return {QString(), pattern};
  QString folder = pattern.left(last + 1);
  int end = folder.size();
  while (end > 0 && folder.at(end - 1) == QDir::separator()) --end;
  // A count of zero means the folder part is nothing but separators. It stays whole, so "/c" keeps
  // "/" as its folder and does not turn into the relative pattern "c".
  if (end > 0) folder.truncate(end);
  return {folder, pattern.mid(last + 1)};
}

// An extension field as a list: ";" counts as ",", case does not count,
// blanks around items do not count.
QStringList parseListField(QString text) {
  // For example "TAP; z80, " gives the two items "tap" and "z80". An empty field gives an empty
  // list.
  text.replace(QLatin1Char(';'), QLatin1Char(','));
  text = text.toLower();
  QStringList items;
  for (const QString& piece : text.split(QLatin1Char(','))) {
    const QString item = piece.trimmed();
    // A trailing ", " is a slip of the keyboard, not an empty format.
    if (!item.isEmpty()) items << item;
  }
  return items;
}

// A language code of the catalogue in words: "Czech", "German, English" for
// a file in two, "3 languages"; a code nobody names stands for itself.
QString languageName(const QString& code) {
  // "M3" becomes "3 languages". The pattern wants exactly one digit, so a longer code falls
  // through to the lookups below.
  static const QRegularExpression several(QStringLiteral("^M([0-9])$"));
  const QRegularExpressionMatch count = several.match(code);
  if (count.hasMatch())
    return QCoreApplication::translate("MainDialog", "%1 languages").arg(count.captured(1));
  // A code such as "de-en" names two languages; each half is looked up by itself and the names are
  // joined with a comma.
  if (code.size() == 5 && code.at(2) == QLatin1Char('-'))
    return languageName(code.left(2)) + QStringLiteral(", ") + languageName(code.mid(3));
  // Codes some DAT entries use beside the usual ones.
  static const QHash<QString, QString> other_codes = {
      {QStringLiteral("cz"), QStringLiteral("Czech")},
      {QStringLiteral("dk"), QStringLiteral("Danish")}};
  if (other_codes.contains(code)) return other_codes.value(code);
  for (const auto& [known, name] : INCLUDED_LANGUAGES_LIST) {
    if (known == code) return name;
  }
  // QLocale answers with the C locale for a code it does not know, and may pick a locale of its
  // own choice. The name must therefore begin with the very code asked for, such as "fr_" for
  // "fr"; otherwise the code is returned unchanged.
  const QLocale locale(code);
  if (code.size() == 2 && locale.language() != QLocale::C &&
      locale.name().startsWith(code + QLatin1Char('_')))
    return QLocale::languageToString(locale.language());
  return code;
}

// Every language a file of the catalogue can be in, as the filter compares
// them: a file's own, that of its translation flag, its game's.
QStringList catalogueLanguages(Database& database) {
  // A set, since the three queries overlap. Its order is not defined; setLanguages() sorts the
  // entries by their shown text.
  QSet<QString> codes;
  const auto collect = [&](const QString& sql, bool of_game) {
    for (const SqlRow& row : database.execute(sql)) {
      // A NULL in the column reads as an empty text: it is skipped for a file and counts as
      // English for a game.
      QString code = row.cell(0).toString();
      // A game's language is English where it is unknown or unsure.
      if (of_game &&
          (code.isEmpty() || code.startsWith(QLatin1Char('?')) || code.endsWith(QLatin1Char('-'))))
        code = QStringLiteral("en");
      if (!code.isEmpty()) codes.insert(code);
    }
  };
  collect(QStringLiteral("SELECT DISTINCT language FROM game_file"), false);
  // Takes the two letters after "[tr ". SQLite counts characters from 1, so for "[tr es]" instr()
  // gives 1 and substr() starts at 5, which yields "es". The WHERE clause keeps out flags without
  // the mark, for which instr() gives 0.
  collect(QStringLiteral("SELECT DISTINCT substr(mod_flags, instr(mod_flags, '[tr ') + 4, 2) "
                         "FROM game_file WHERE instr(mod_flags, '[tr ') > 0"),
          false);
  collect(QStringLiteral("SELECT DISTINCT substr(language, 1, 2) FROM game"), true);
  return QStringList(codes.cbegin(), codes.cend());
}

// Limits a 64-bit count to what the int setters of the widgets take: 3000000000 becomes 2147483647
// where a plain cast could give a negative number.
int toInt(qint64 value) {
  return static_cast<int>(
      std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

Json jsonList(const QStringList& items) {
  Json list = Json::array();
  for (const QString& item : items) list.push_back(item.toStdString());
  return list;
}

// Readers of one key of a settings object: the fallback when the key is
// missing, a failure when it holds a value of another type.
const Json* findKey(const Json& settings, const char* key) {
  // The pointer leads into the settings object and is valid while that object lives unchanged. A
  // key that holds JSON null is found, not missing, so the typed readers below refuse it instead
  // of using their fallback.
  const auto found = settings.find(key);
  return found == settings.end() ? nullptr : &*found;
}

// Marked as not returning, so the readers can go straight on to get<>() after the type check.
[[noreturn]] void wrongType(const char* key, const char* expected) {
  throw ValueError(QStringLiteral("The setting \"%1\" is not %2")
                       .arg(QString::fromLatin1(key), QString::fromLatin1(expected)));
}

bool readFlag(const Json& settings, const char* key, bool fallback) {
  const Json* value = findKey(settings, key);
  if (!value) return fallback;
  // Numbers and texts are not converted: 1 or "true" is refused as a wrong type.
  if (!value->is_boolean()) wrongType(key, "true or false");
  return value->get<bool>();
}

QString readText(const Json& settings, const char* key, const QString& fallback) {
  const Json* value = findKey(settings, key);
  if (!value) return fallback;
  if (!value->is_string()) wrongType(key, "a text");
  return QString::fromStdString(value->get<std::string>());
}

int readWholeNumber(const Json& settings, const char* key, int fallback) {
  const Json* value = findKey(settings, key);
  if (!value) return fallback;
  // A number written with a decimal point, such as 3.0, is a floating-point value in JSON terms
  // and is refused here.
  if (!value->is_number_integer()) wrongType(key, "a whole number");
  // The parser stores non-negative numbers as unsigned. One above the signed 64-bit maximum would
  // turn negative in a cast, so it is cut to that maximum first, and toInt() then brings the
  // result into the range of int.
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
    // One item of another type refuses the whole list; a list read in part would drop entries
    // unnoticed.
    if (!item.is_string()) wrongType(key, "a list of texts");
    items << QString::fromStdString(item.get<std::string>());
  }
  return items;
}

// Runs a scope's clean-up on every way out of it.
template <typename CleanUp>
class ScopeExit {
 public:
  // The clean-up also runs while an exception unwinds, and destructors are noexcept by default: a
  // clean-up that throws would end the program.
  explicit ScopeExit(CleanUp clean_up) : clean_up_(std::move(clean_up)) {}
  ~ScopeExit() { clean_up_(); }
  // A copy would run the same clean-up a second time.
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  CleanUp clean_up_;
};

// A settings file as read, whole, before anything of the window changes.
struct LoadedSettings {
  QStringList patterns;
  // Folder and file part of the chosen pattern. Without a value, loadSettings() leaves the first
  // pattern of the list chosen.
  std::optional<std::pair<QString, QString>> selected;
  QStringList inputs;
  bool traverse = true;
  QString output;
  QString include_only;
  QString exclude;
  bool include_on = false;
  bool exclude_on = false;
  QStringList languages;
  bool bad_dumps = false;
  bool camel_case = false;
  bool short_names = false;
  bool alternate = false;
  bool alternate_formats = true;
  bool rereleases = true;
  bool hacks = true;
  bool xrated = true;
  bool demos = true;
  bool unknown = true;
  bool separate_unknown = true;
  bool retain_folders = false;
  bool supplementary = false;
  bool delete_sources = false;
  bool pokes_folders = true;
  int archive_size = 1;
  // Without a value the tick box and the number in the window stay untouched, unlike the other
  // options, which take a default when their key is missing.
  std::optional<int> limit;
  int key_length = 3;
  QString catalogue;
  QByteArray geometry;
  std::optional<int> tab;
  // Keys that SortOptions::knowsKey() does not accept. They do not stop the loading;
  // loadSettings() names them in a warning at its end.
  QStringList unknown_keys;
};

QStringList withGameNamePlaceholder(QStringList patterns) {
  // The search text includes the opening brace, so "{GameName}" is not matched and a second pass
  // changes nothing. Patterns from a settings file do pass twice: once when read and once when the
  // list is filled.
  for (QString& pattern : patterns)
    pattern.replace(QStringLiteral("{Name}"), QStringLiteral("{GameName}"));
  return patterns;
}

LoadedSettings readSettingsFile(const QString& path) {
  // Nothing in the window is touched here. A file that cannot be opened, is not JSON or holds a
  // wrong type throws, and the caller still has the options it had.
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("The file cannot be read: %1").arg(file.errorString()));
  const QByteArray text = file.readAll();
  Json settings;
  try {
    settings = Json::parse(text.constBegin(), text.constEnd());
  } catch (const Json::exception& failure) {
    throw ValueError(
        QStringLiteral("The file is not valid JSON: %1").arg(QString::fromUtf8(failure.what())));
  }
  // A bare list or number is valid JSON too, but it has no keys to look up.
  if (!settings.is_object()) throw ValueError(QStringLiteral("The file holds no settings object"));

  LoadedSettings loaded;
  for (auto it = settings.begin(); it != settings.end(); ++it) {
    const QString key = QString::fromStdString(it.key());
    if (!SortOptions::knowsKey(key)) loaded.unknown_keys << key;
  }
  loaded.patterns = withGameNamePlaceholder(
      readTextList(settings, "patterns", PREDEFINED_OUTPUT_PATH_STRUCTURES));
  const Json* folder = findKey(settings, "output_folder_structure");
  const Json* file_pattern = findKey(settings, "output_filename_structure");
  // A chosen pattern that is missing or of the wrong type is passed over instead of failing the
  // load: the list still offers the patterns.
  if (folder && file_pattern && folder->is_string() && file_pattern->is_string())
    loaded.selected = std::make_pair(QString::fromStdString(folder->get<std::string>()),
                                     QString::fromStdString(file_pattern->get<std::string>()));
  loaded.inputs = readTextList(settings, "input_locations", {});
  loaded.traverse = readFlag(settings, "traverse_subdirectories", true);
  loaded.output = readText(settings, "output_location", {});
  // The window shows extensions as one text field, so the list is joined with commas;
  // parseListField() takes it apart again.
  loaded.include_only = readTextList(settings, "include_only", {}).join(QLatin1Char(','));
  loaded.exclude = readTextList(settings, "exclude", {}).join(QLatin1Char(','));
  loaded.include_on = readFlag(settings, "include_filter_on", false);
  loaded.exclude_on = readFlag(settings, "exclude_filter_on", false);
  // Earlier versions offered Czech as "cz", which most of the catalogue
  // writes "cs".
  loaded.languages = readTextList(settings, "languages", {});
  // "cs" is added beside "cz" and does not replace it, so entries the catalogue writes either way
  // stay chosen.
  if (loaded.languages.contains(QStringLiteral("cz")) &&
      !loaded.languages.contains(QStringLiteral("cs")))
    loaded.languages << QStringLiteral("cs");
  loaded.camel_case = readFlag(settings, "use_camel_case", false);
  loaded.short_names = readFlag(settings, "short_filenames", false);
  loaded.alternate = readFlag(settings, "include_alternate", false);
  loaded.alternate_formats = readFlag(settings, "include_alternate_formats", true);
  loaded.rereleases = readFlag(settings, "include_rereleases", true);
  loaded.hacks = readFlag(settings, "include_hacks", true);
  loaded.xrated = readFlag(settings, "include_xrated", true);
  loaded.bad_dumps = readFlag(settings, "include_bad_dumps", false);
  loaded.demos = readFlag(settings, "include_demos", true);
  loaded.unknown = readFlag(settings, "include_unknown_files", true);
  loaded.separate_unknown = readFlag(settings, "separate_unknown_files", true);
  loaded.retain_folders = readFlag(settings, "retain_relative_structure", false);
  loaded.supplementary = readFlag(settings, "include_supplementary_files", false);
  loaded.delete_sources = readFlag(settings, "delete_source_files", false);
  loaded.pokes_folders = readFlag(settings, "place_pok_files_in_pokes_subfolders", true);
  loaded.archive_size = readWholeNumber(settings, "max_archive_size", 1);
  // Null, zero or no whole number leave the limit as it is.
  const Json* limit = findKey(settings, "max_files_per_folder");
  if (limit && limit->is_number_integer() && *limit != 0)
    loaded.limit = readWholeNumber(settings, "max_files_per_folder", 0);
  loaded.key_length = readWholeNumber(settings, "bundle_key_length", 3);
  loaded.catalogue = readText(settings, "catalogue", {});
  // The window's place is no option: a damaged one is passed over.
  const Json* window = findKey(settings, "window");
  if (window && window->is_object()) {
    const Json* geometry = findKey(*window, "geometry");
    if (geometry && geometry->is_string())
      loaded.geometry =
          QByteArray::fromBase64(QByteArray::fromStdString(geometry->get<std::string>()));
    const Json* tab = findKey(*window, "tab");
    // Whether a tab with this number exists is checked in loadSettings(), where the tab widget is
    // at hand.
    if (tab && tab->is_number_integer()) loaded.tab = readWholeNumber(*window, "tab", 0);
  }
  return loaded;
}

// The numbers a catalogue holds, read at once so that a file that is no
// catalogue is refused before it is used.
std::pair<qint64, qint64> countCatalogue(Database& database) {
  // The table name is joined into the SQL as it is, so it must be a fixed word of the program, as
  // in the two calls below, and not a text from outside.
  const auto count = [&database](const QString& table) {
    const std::vector<SqlRow> rows =
        database.execute(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    return rows.empty() ? qint64(0) : rows.front().cell(0).toLongLong();
  };
  // Games first, files second: showCatalogue() relies on this order for its label.
  return {count(QStringLiteral("game")), count(QStringLiteral("game_file"))};
}

// "about 3 min left" and the like; empty until the rate can be told.
QString timeLeft(qint64 done, qint64 total, qint64 elapsed_ms) {
  // During the first second the rate would jump too much to be of use. Zero files done is ruled
  // out too, as the next line divides by that number.
  if (done <= 0 || total <= done || elapsed_ms < 1000) return {};
  // Assumes the rest goes at the speed so far and rounds up to whole seconds: 50 of 200 files in
  // 10000 ms leave 10000 * 150 / 50 = 30000 ms, shown as 30 s.
  const qint64 seconds = (elapsed_ms * (total - done) / done + 999) / 1000;
  if (seconds < 60)
    return QCoreApplication::translate("MainDialog", "about %1 s left").arg(seconds);
  // Minutes are rounded up as well: 61 s gives (61 + 59) / 60 = 2 min.
  if (seconds < 3600)
    return QCoreApplication::translate("MainDialog", "about %1 min left").arg((seconds + 59) / 60);
  return QCoreApplication::translate("MainDialog", "about %1 h %2 min left")
      .arg(seconds / 3600)
      .arg((seconds % 3600 + 59) / 60);
}

}  // namespace

// The database passed in is not owned and must outlive its use here; useCatalogue() may later swap
// in one the window does own. The order of the body matters: defaults go into the widgets first,
// the settings file over them, then the catalogue is shown, and at the end the state is taken as
// the saved one.
MainDialog::MainDialog(Database& database, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::SorterLauncher>()), database_(&database) {
  ui->setupUi(this);
  setWindowTitle(windowTitle() + QStringLiteral(" v") + ZX_TAPEWRIGHT_VERSION);
  setWindowFlags(Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
  // The form's minimum size is too small for the "File filtering" tab with
  // some fonts; never let the layout be squeezed below what it needs.
  setMinimumSize(minimumSize().expandedTo(layout()->minimumSize()));
  resize(size().expandedTo(minimumSize()));
  ui->tabWidget->setCurrentIndex(0);
  ui->lstInputPaths->setEmptyHint(tr("Drop folders here, or use Add path..."));

  connectAction(ui->btnAddPath, QStringLiteral("MainDialog: add an input folder"),
                &MainDialog::addInputPath);
  connectAction(ui->btnRemovePaths, QStringLiteral("MainDialog: remove input folders"),
                &MainDialog::removeInputPaths);
  connectAction(ui->btnBrowseOutputPath, QStringLiteral("MainDialog: choose the output folder"),
                &MainDialog::browseOutputPath);
  connectAction(ui->btnChooseCatalogue, QStringLiteral("MainDialog: choose the catalogue"),
                &MainDialog::chooseCatalogue);
  connectAction(ui->btnAddPattern, QStringLiteral("MainDialog: add a pattern"),
                &MainDialog::addPattern);
  connectAction(ui->btnEditPattern, QStringLiteral("MainDialog: edit the pattern"),
                &MainDialog::editPattern);
  connectAction(ui->btnRemovePattern, QStringLiteral("MainDialog: remove the pattern"),
                &MainDialog::removePattern);
  connectAction(ui->btnRestorePatterns, QStringLiteral("MainDialog: restore the patterns"),
                &MainDialog::restorePredefinedPatterns);
  connectAction(ui->btnSortFiles, QStringLiteral("MainDialog: sort files"), &MainDialog::sortFiles);
  connectAction(ui->btnSaveSettings, QStringLiteral("MainDialog: save settings"),
                &MainDialog::saveSettingsAs);
  connectAction(ui->btnLoadSettings, QStringLiteral("MainDialog: load settings"),
                &MainDialog::loadSettingsFrom);
  connect(ui->chkMaxFilesPerFolder, &QCheckBox::toggled, this,
          &MainDialog::enableMaxFilesPerFolder);
  auto* audit_button = new QPushButton(tr("A&udit..."), this);
  audit_button->setObjectName(QStringLiteral("btnAudit"));
  audit_button->setToolTip(tr("What does the collection have, misname and miss?"));
  // Placed at the index of the Sort button, which moves that one place on. The two setTabOrder()
  // calls then make the Tab key follow the same order: save, audit, sort.
  ui->horizontalLayout->insertWidget(ui->horizontalLayout->indexOf(ui->btnSortFiles), audit_button);
  setTabOrder(ui->btnSaveSettings, audit_button);
  setTabOrder(audit_button, ui->btnSortFiles);
  connectAction(audit_button, QStringLiteral("MainDialog: audit"), &MainDialog::openAudit);
  // No button is the window's default: Enter in a field would work it.
  for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);

  // What a start without a settings file shows.
  loadOutputPathStructures(Json::object());
  // The current folder is the program's own for a portable copy and the folder it was started in
  // for an installed one. A default output that is already absolute passes through
  // absoluteFilePath() unchanged.
  ui->txtOutputPath->setText(
      QDir::toNativeSeparators(QDir::current().absoluteFilePath(programFolders().default_output)));
  if (QFileInfo::exists(programFolders().settings_file)) {
    // The frame stands outside the try block. A failure caught below does not leave this frame, so
    // the frame records no trace that a later, unrelated failure would then be reported with.
    CallTrace::Frame frame(QStringLiteral("MainDialog::loadSettings"));
    try {
      loadSettings(programFolders().settings_file, true);
    } catch (const Error& failure) {
      std::printf("%s\n", qUtf8Printable(failure.message()));
      std::fflush(stdout);
      // Stops sortFiles() and done() from replacing the file. Loading or saving that same file
      // with success lifts the bar again.
      settings_file_kept_ = true;
      warnSettingsNotLoaded(programFolders().settings_file, failure.message(),
                            tr("The window opens with its defaults and keeps the file as it is: "
                               "nothing is saved over it until it loads. Save Settings... keeps "
                               "the options you set elsewhere."));
    }
  }
  // Needed even when no settings were loaded: it counts the catalogue if that has not been done
  // yet, and fills the language list.
  showCatalogue();
  // The state from which hasUnsavedChanges() measures. It is taken after the last step that fills
  // widgets, so the filling itself does not count as a change by the user.
  saved_text_ = settingsText(readSettings());

  connectAction(ui->btnReadme, QStringLiteral("MainDialog: view README"), &MainDialog::openReadme);
  connect(ui->btnFacebook, &QPushButton::clicked, this, [this] {
    openExternally(QUrl(COMMUNITY_PAGE_URL),
                   tr("No web browser opened the community page. You will find it here: %1")
                       .arg(COMMUNITY_PAGE_URL));
  });
  connect(ui->textBrowser, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
    openExternally(link,
                   tr("Nothing opened the link. You will find it here: %1").arg(link.toString()));
  });
  connect(ui->btnSourceForge, &QPushButton::clicked, this, [this] {
    openExternally(QUrl(PROJECT_PAGE_URL),
                   tr("No web browser opened the project page. You will find it here: %1")
                       .arg(PROJECT_PAGE_URL));
  });
}

MainDialog::~MainDialog() {
  // An opener still waiting for the program it started (a browser run in the
  // foreground) ends unheard with the window; that program stays.
  for (QProcess* opener : findChildren<QProcess*>()) {
    // The signals are cut before the kill: the end of the process would otherwise call the
    // handlers of openExternally(), which open a warning box on a window that is being destroyed.
    opener->disconnect(this);
    opener->kill();
    // Waits until the killed process has ended, because a QProcess must not be destroyed while its
    // process still runs.
    opener->waitForFinished();
  }
}

void MainDialog::connectAction(QAbstractButton* button, const QString& name,
                               void (MainDialog::*action)()) {
  // Qt does not support exceptions that leave a slot, so an action wired up here runs inside
  // runGuarded(), under the name given.
  connect(button, &QAbstractButton::clicked, this,
          [this, name, action] { runGuarded(name, [this, action] { (this->*action)(); }); });
}

SortOptions MainDialog::readSettings() const {
  // Copies the widgets as they stand, without checks. Paths keep a "~" as typed, which is how they
  // are saved; sortFiles() expands them in its own copy later.
  SortOptions options;
  options.input_locations = getInputLocations();
  options.traverse_subdirectories = ui->chkTraverseSubdirectories->isChecked();
  options.output_location = ui->txtOutputPath->text();
  options.include_only = getIncludeOnlyList();
  options.exclude = getExcludeList();
  options.include_filter_on = ui->chkIncludeExtensions->isChecked();
  options.exclude_filter_on = ui->chkExcludeExtensions->isChecked();
  options.languages = getLanguages();
  // Both halves come from one call and are assigned in the order of the pair: folder part first,
  // file part second.
  std::tie(options.output_folder_structure, options.output_filename_structure) =
      getOutputPathStructure();
  options.max_files_per_folder = getMaxFilesPerFolder();
  options.bundle_key_length = ui->txtBundleKeyLength->value();
  options.include_alternate = ui->chkIncludeAlternate->isChecked();
  options.include_alternate_formats = ui->chkIncludeAlternateFileFormats->isChecked();
  options.include_rereleases = ui->chkIncludeRereleases->isChecked();
  options.include_hacks = ui->chkIncludeHacked->isChecked();
  options.include_xrated = ui->chkIncludeXRated->isChecked();
  options.include_bad_dumps = ui->chkIncludeBadDumps->isChecked();
  options.include_demos = ui->chkIncludeDemos->isChecked();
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
  return parseListField(ui->txtIncludeExtensions->text());
}

QStringList MainDialog::getExcludeList() const {
  return parseListField(ui->txtExcludeExtensions->text());
}

QStringList MainDialog::getLanguages() const {
  QStringList codes;
  for (int row = 0; row < ui->lstLanguages->count(); ++row) {
    const QListWidgetItem* item = ui->lstLanguages->item(row);
    // The code sits in the item's user data; the visible text holds the language's name as well
    // and is meant for reading only.
    if (item->checkState() == Qt::Checked) codes << item->data(Qt::UserRole).toString();
  }
  return codes;
}

void MainDialog::setLanguages(const QStringList& ticked) {
  // The list is rebuilt from the catalogue in use, so this also serves when the catalogue changes:
  // showCatalogue() passes in the ticks just read from the old list.
  QStringList codes = catalogueLanguages(*database_);
  // A code the catalogue does not hold stays listed while it is ticked.
  for (const QString& code : ticked) {
    if (!codes.contains(code)) codes << code;
  }
  std::vector<std::pair<QString, QString>> items;  // text, code
  for (const QString& code : codes)
    items.emplace_back(QStringLiteral("%1 (%2)").arg(languageName(code), code), code);
  // Sorts by the shown text, since that is the first half of the pair; the code decides between
  // equal texts.
  std::sort(items.begin(), items.end());
  QListWidget* list = ui->lstLanguages;
  list->clear();
  for (const auto& [text, code] : items) {
    auto* item = new QListWidgetItem(text, list);
    item->setData(Qt::UserRole, code);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(ticked.contains(code) ? Qt::Checked : Qt::Unchecked);
  }
}

std::pair<QString, QString> MainDialog::getOutputPathStructure() const {
  // With an empty list there is no current data, and both halves come out empty.
  return splitPattern(ui->cmbOutputPathStructure->currentData().toString());
}

std::optional<int> MainDialog::getMaxFilesPerFolder() const {
  if (!ui->chkMaxFilesPerFolder->isChecked()) return std::nullopt;
  return ui->txtMaxFilesPerFolder->value();
}

void MainDialog::showCurrentFile(const QString& path) {
  // Only stored. It appears with the next updateProgressBar() call, and a new phase clears it.
  current_file_ = path;
}

void MainDialog::updateProgressBar(qint64 current, std::optional<qint64> maximum,
                                   const QString& label) {
  CallTrace::Frame frame(QStringLiteral("MainDialog::updateProgressBar"));
  // A label marks the start of a new phase: the count, the file name and the clock start over, so
  // that the time left is not reckoned from the speed of the phase before.
  if (!label.isEmpty()) {
    phase_label_ = label;
    phase_maximum_ = 0;
    current_file_.clear();
    phase_timer_.start();
  }
  // A missing or zero maximum keeps the one already known, so later calls of a phase can pass the
  // current value alone.
  if (maximum && *maximum != 0) phase_maximum_ = *maximum;
  // The true count is kept for the text. At 200 of 200 files the bar is set to 199 to stay open,
  // while the label still reads "200 of 200 files".
  const qint64 done = current;
  // The dialog closes itself when its value reaches its maximum; one less
  // keeps it open.
  if (maximum && current == *maximum) --current;
  if (bar) {
    // The maximum first: a value that reached the old one would close it.
    if (maximum && *maximum != 0) bar->setMaximum(toInt(*maximum));
    bar->setValue(toInt(current));
    // Before the first phase has a name, the text the dialog was opened with stays.
    QStringList lines{phase_label_.isEmpty() ? bar->labelText() : phase_label_};
    if (phase_maximum_ > 0) {
      const QLocale locale = bar->locale();
      QString count =
          tr("%1 of %2 files")
              .arg(locale.toString(std::max<qint64>(done, 0)), locale.toString(phase_maximum_));
      const QString left =
          timeLeft(done, phase_maximum_, phase_timer_.isValid() ? phase_timer_.elapsed() : 0);
      if (!left.isEmpty()) count += QStringLiteral(", ") + left;
      lines << count;
    }
    if (!current_file_.isEmpty()) {
      // Shortened in the middle, so both the start of the path and the file name stay readable, to
      // nine tenths of the dialog's fixed width.
      lines << bar->fontMetrics().elidedText(QDir::toNativeSeparators(current_file_),
                                             Qt::ElideMiddle, bar->width() * 9 / 10);
    }
    if (!phase_label_.isEmpty()) bar->setLabelText(lines.join(QLatin1Char('\n')));
  }
  // The sort runs inside a button's handler, so the event loop does not turn by itself. This call
  // lets the dialog repaint and lets a click on Cancel get through while the run is working.
  QCoreApplication::processEvents();
}

Json MainDialog::settingsJson(const SortOptions& options) const {
  // The ordered JSON type keeps keys in the order they are added, so equal options give equal
  // text, which hasUnsavedChanges() depends on. The keys must match those in readSettingsFile().
  // The patterns and the catalogue path are taken from the window, not from the options passed in.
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
  // An unticked limit is written as null, so the key is present in the file either way.
  settings["max_files_per_folder"] =
      options.max_files_per_folder ? Json(*options.max_files_per_folder) : Json(nullptr);
  settings["bundle_key_length"] = options.bundle_key_length;
  settings["include_alternate"] = options.include_alternate;
  settings["include_alternate_formats"] = options.include_alternate_formats;
  settings["include_rereleases"] = options.include_rereleases;
  settings["include_hacks"] = options.include_hacks;
  settings["include_xrated"] = options.include_xrated;
  settings["include_bad_dumps"] = options.include_bad_dumps;
  settings["include_demos"] = options.include_demos;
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
  // Only a catalogue the user chose is kept; otherwise the program's own
  // lookup finds it.
  if (!catalogue_path_.isEmpty()) settings["catalogue"] = catalogue_path_.toStdString();
  return settings;
}

QByteArray MainDialog::settingsText(const SortOptions& options) const {
  return QByteArray::fromStdString(settingsJson(options).dump(4, ' ', true));
}

void MainDialog::saveSettings(const SortOptions& options, const QString& path) {
  writeSettings(settingsText(options), path);
}

void MainDialog::writeSettings(const QByteArray& text, const QString& path) {
  // An installed copy's settings folder may not exist yet.
  QDir().mkpath(QFileInfo(path).absolutePath());
  // Written aside and then put in place, so a failed write keeps the old file.
  QSaveFile file(path);
  // The steps run in order and stop at the first that fails, so errorString() tells of that one.
  // The old file is replaced by commit() and stays as it was until then.
  if (!file.open(QIODevice::WriteOnly) || !writeAll(file, text) || !file.commit()) {
    throw Error(QStringLiteral("Cannot write the settings file %1: %2")
                    .arg(QDir::toNativeSeparators(path), file.errorString()));
  }
  // The file now holds settings this program wrote, so there is nothing left to protect and later
  // saves may replace it.
  if (isSettingsFile(path)) settings_file_kept_ = false;
  // Built anew from the window and not taken from the text just written: done() adds the window's
  // place to its text, which would then never equal what hasUnsavedChanges() builds.
  saved_text_ = settingsText(readSettings());
}

void MainDialog::loadSettings(const QString& path, bool with_window_state) {
  // The whole file is read and checked before a widget changes, so a bad file leaves the options
  // as they were. A file that names no catalogue keeps the one in use.
  const LoadedSettings loaded = readSettingsFile(path);
  // The one step that can still fail comes first.
  if (!loaded.catalogue.isEmpty() &&
      QFileInfo(expandHome(loaded.catalogue)).absoluteFilePath() != catalogue_path_)
    useCatalogue(loaded.catalogue);

  // The patterns go back into a settings object because loadOutputPathStructures() reads from one;
  // the constructor uses it in the same way with an empty object.
  Json patterns = jsonList(loaded.patterns);
  Json selection = Json::object();
  selection["patterns"] = patterns;
  if (loaded.selected) {
    selection["output_folder_structure"] = loaded.selected->first.toStdString();
    selection["output_filename_structure"] = loaded.selected->second.toStdString();
  }
  loadOutputPathStructures(selection);
  ui->lstInputPaths->clear();
  ui->lstInputPaths->addItems(loaded.inputs);
  ui->chkTraverseSubdirectories->setChecked(loaded.traverse);
  ui->txtOutputPath->setText(loaded.output);
  ui->txtIncludeExtensions->setText(loaded.include_only);
  ui->txtExcludeExtensions->setText(loaded.exclude);
  ui->chkIncludeExtensions->setChecked(loaded.include_on);
  ui->chkExcludeExtensions->setChecked(loaded.exclude_on);
  setLanguages(loaded.languages);
  ui->chkCamelCase->setChecked(loaded.camel_case);
  ui->chkShortFilenames->setChecked(loaded.short_names);
  ui->chkIncludeAlternate->setChecked(loaded.alternate);
  ui->chkIncludeAlternateFileFormats->setChecked(loaded.alternate_formats);
  ui->chkIncludeRereleases->setChecked(loaded.rereleases);
  ui->chkIncludeHacked->setChecked(loaded.hacks);
  ui->chkIncludeXRated->setChecked(loaded.xrated);
  ui->chkIncludeBadDumps->setChecked(loaded.bad_dumps);
  ui->chkIncludeDemos->setChecked(loaded.demos);
  ui->chkIncludeUnknownFiles->setChecked(loaded.unknown);
  ui->chkSeparateUnknownFiles->setChecked(loaded.separate_unknown);
  ui->chkRetainFoldersForUnknownFiles->setChecked(loaded.retain_folders);
  ui->chkIncludeSupplementaryFiles->setChecked(loaded.supplementary);
  ui->chkDeleteSourceFiles->setChecked(loaded.delete_sources);
  ui->chkPlacePokFilesIntoPOKESSubfolders->setChecked(loaded.pokes_folders);
  ui->txtMaxArchiveSize->setValue(loaded.archive_size);
  if (loaded.limit) {
    ui->chkMaxFilesPerFolder->setChecked(true);
    ui->txtMaxFilesPerFolder->setValue(*loaded.limit);
  }
  ui->txtBundleKeyLength->setValue(loaded.key_length);
  // The window's place is restored at start-up only. Settings loaded through the button must not
  // move the window under the user's hands.
  if (with_window_state) {
    if (!loaded.geometry.isEmpty()) restoreGeometry(loaded.geometry);
    // The number comes from a file that may have been edited; one without a matching tab leaves
    // the first tab in front.
    if (loaded.tab && *loaded.tab >= 0 && *loaded.tab < ui->tabWidget->count())
      ui->tabWidget->setCurrentIndex(*loaded.tab);
  }
  if (isSettingsFile(path)) settings_file_kept_ = false;
  // Read back from the widgets, which may hold a value in another form than the file: an extension
  // saved as "TAP" comes back as "tap". That difference is no change made by the user.
  saved_text_ = settingsText(readSettings());
  // A misspelt key would otherwise leave its option as it was unseen.
  if (!loaded.unknown_keys.isEmpty()) {
    warn(tr("The settings in %1 hold keys this program does not know; they are ignored:\n%2")
             .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()),
                  loaded.unknown_keys.join(QStringLiteral(", "))));
  }
}

void MainDialog::warnSettingsNotLoaded(const QString& path, const QString& reason,
                                       const QString& outcome) {
  warn(tr("The settings in %1 could not be loaded:\n%2\n\n%3")
           .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()), reason, outcome));
}

bool MainDialog::isSettingsFile(const QString& path) const {
  // Compares absolute paths as text, so a relative and an absolute spelling of the file match,
  // while a symbolic link to it counts as another file.
  return QFileInfo(path).absoluteFilePath() ==
         QFileInfo(programFolders().settings_file).absoluteFilePath();
}

void MainDialog::loadOutputPathStructures(const Json& settings) {
  QComboBox* list = ui->cmbOutputPathStructure;
  // The first item added to an empty combo box becomes the current one. That is the choice that
  // stays when no pattern was saved or the saved one is not in the list.
  list->clear();
  const QStringList patterns = withGameNamePlaceholder(
      readTextList(settings, "patterns", PREDEFINED_OUTPUT_PATH_STRUCTURES));
  for (const QString& pattern : patterns) {
    const auto [display, stored] = getDisplayItemFromOutputPattern(pattern);
    list->addItem(display, stored);
  }
  const Json* folder = findKey(settings, "output_folder_structure");
  const Json* file = findKey(settings, "output_filename_structure");
  if (!folder || !file || !folder->is_string() || !file->is_string()) return;
  const std::pair<QString, QString> wanted{QString::fromStdString(folder->get<std::string>()),
                                           QString::fromStdString(file->get<std::string>())};
  for (int row = 0; row < list->count(); ++row) {
    // The saved choice is two separate halves, so each entry is split by the same rule as in
    // getOutputPathStructure() before it is compared.
    if (splitPattern(list->itemData(row).toString()) == wanted) {
      list->setCurrentIndex(row);
      return;
    }
  }
}

std::pair<QString, QString> MainDialog::getDisplayItemFromOutputPattern(const QString& pattern) {
  QString stored = pattern;
  // Patterns may be written with "/" on every platform. They are stored with the platform's own
  // separator, which is the one splitPattern() looks for.
  stored.replace(QLatin1Char('/'), QDir::separator());
  const auto [folder, file] = splitPattern(stored);
  // Both parts go into one arg() call. With two calls in a row, a "%2" inside the folder pattern
  // would be replaced by the file pattern.
  return {QStringLiteral("Dir: %1 File: %2").arg(folder, file), stored};
}

QStringList MainDialog::getOutputFolderStructurePatterns() const {
  QStringList patterns;
  for (int row = 0; row < ui->cmbOutputPathStructure->count(); ++row) {
    patterns << ui->cmbOutputPathStructure->itemData(row).toString();
  }
  return patterns;
}

std::optional<QString> MainDialog::getPatternFromDialog(const QString& folder_pattern,
                                                        const QString& file_pattern) {
  // Gives no value when the dialog is cancelled, when the catalogue cannot be read, and when the
  // pattern is already listed. In that last case the listed entry is chosen, so callers have
  // nothing more to do than stop.
  std::unique_ptr<PatternCreatorDialog> dialog;
  try {
    // Its examples come from the catalogue in use.
    dialog = std::make_unique<PatternCreatorDialog>(this, database_->path(), folder_pattern,
                                                    file_pattern);
  } catch (const Error& failure) {
    warn(tr("The pattern creator cannot read the catalogue: %1").arg(failure.message()));
    return std::nullopt;
  }
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  const QString pattern = dialog->getJoinedPattern();
  if (!pattern.isEmpty()) {
    QComboBox* list = ui->cmbOutputPathStructure;
    for (int row = 0; row < list->count(); ++row) {
      if (list->itemData(row).toString() == pattern) {
        list->setCurrentIndex(row);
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

QString MainDialog::chooseFolder(const QString& caption, const QString& start) {
  QString path = QFileDialog::getExistingDirectory(
      this, caption, start, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
#ifdef Q_OS_WIN
  // The Qt dialog gives "/" on Windows too; the path is shown in the list and saved as Windows
  // writes it.
  path.replace(QLatin1Char('/'), QLatin1Char('\\'));
#endif
  return path;
}

void MainDialog::addInputPath() {
  const QString path = chooseFolder(tr("Add an input folder"), last_added_dir);
  if (path.isEmpty()) return;
  ui->lstInputPaths->addItem(path);
  last_added_dir = path;
}

void MainDialog::removeInputPaths() {
  // Deleting a QListWidgetItem takes it out of its list, so no separate removal is needed.
  // selectedItems() returns a list of its own, which the deletions do not disturb.
  qDeleteAll(ui->lstInputPaths->selectedItems());
}

void MainDialog::browseOutputPath() {
  // The chooser opens at the output folder, or at the nearest folder above
  // it that exists.
  QString start = QFileInfo(expandHome(ui->txtOutputPath->text())).absoluteFilePath();
  // With "/a/b/c" typed and only "/a" present, the search goes over "/a/b" to "/a". The root is
  // its own parent, which ends the loop when no folder on the way exists.
  while (!QFileInfo(start).isDir()) {
    const QString parent = QFileInfo(start).path();
    if (parent == start) break;
    start = parent;
  }
  const QString path = chooseFolder(tr("Choose the output folder"), start);
  if (!path.isEmpty()) ui->txtOutputPath->setText(path);
}

void MainDialog::showCatalogue() {
  // useCatalogue() has already counted the catalogue it opens, so the count here is made for the
  // one the window was built with.
  if (!catalogue_counts_) catalogue_counts_ = countCatalogue(*database_);
  // Rebuilds the list for the catalogue now in use and keeps the ticks, also for languages the new
  // catalogue does not hold.
  setLanguages(getLanguages());
  const QString path = QFileInfo(database_->path()).absoluteFilePath();
  const QLocale locale = ui->lblCatalogue->locale();
  ui->lblCatalogue->setText(tr("%1: %2 games, %3 files")
                                .arg(QFileInfo(path).fileName(),
                                     locale.toString(catalogue_counts_->first),
                                     locale.toString(catalogue_counts_->second)));
  ui->lblCatalogue->setToolTip(QDir::toNativeSeparators(path));
}

void MainDialog::useCatalogue(const QString& path) {
  // The new catalogue is opened and counted before the old one is let go. A failure up to that
  // point throws with the window still working on the catalogue it had.
  const QString absolute = QFileInfo(expandHome(path)).absoluteFilePath();
  if (!QFileInfo(absolute).isFile()) {
    throw Error(tr("The catalogue %1 does not exist.").arg(QDir::toNativeSeparators(absolute)));
  }
  std::unique_ptr<Database> opened;
  std::pair<qint64, qint64> counts;
  try {
    opened = std::make_unique<Database>(absolute);
    counts = countCatalogue(*opened);
  } catch (const Error& failure) {
    throw Error(
        tr("%1 is not a catalogue: %2").arg(QDir::toNativeSeparators(absolute), failure.message()));
  }
  // This destroys the catalogue the window owned before, to which database_ may still point, so
  // the pointer must be set right after it. The database given to the constructor is not owned and
  // is left alone.
  own_database_ = std::move(opened);
  database_ = own_database_.get();
  // A path set here is what makes settingsJson() write the catalogue into the settings.
  catalogue_path_ = absolute;
  catalogue_counts_ = counts;
  showCatalogue();
}

void MainDialog::chooseCatalogue() {
  const QString current = QFileInfo(database_->path()).absolutePath();
  const QString path =
      QFileDialog::getOpenFileName(this, tr("Choose the catalogue"), current,
                                   tr("Catalogues (*.db *.sqlite *.sqlite3);;All files (*)"));
  if (path.isEmpty()) return;
  try {
    useCatalogue(path);
  } catch (const Error& failure) {
    warn(tr("%1\n\nThe catalogue in use stays %2.")
             .arg(failure.message(),
                  QDir::toNativeSeparators(QFileInfo(database_->path()).absoluteFilePath())));
  }
}

void MainDialog::addPattern() {
  const std::optional<QString> pattern = getPatternFromDialog();
  if (!pattern) return;
  const auto [display, stored] = getDisplayItemFromOutputPattern(*pattern);
  // A new pattern goes to the top and is chosen at once, so the next sort uses it.
  ui->cmbOutputPathStructure->insertItem(0, display, stored);
  ui->cmbOutputPathStructure->setCurrentIndex(0);
}

void MainDialog::editPattern() {
  // The index is -1 when the list is empty. Otherwise the row is still right after the dialog:
  // getPatternFromDialog() moves the choice only when it returns no value.
  const int row = ui->cmbOutputPathStructure->currentIndex();
  if (row < 0) return;
  const auto [folder, file] = getOutputPathStructure();
  const std::optional<QString> pattern = getPatternFromDialog(folder, file);
  if (!pattern) return;
  const auto [display, stored] = getDisplayItemFromOutputPattern(*pattern);
  ui->cmbOutputPathStructure->setItemText(row, display);
  ui->cmbOutputPathStructure->setItemData(row, stored);
}

void MainDialog::removePattern() {
  const int row = ui->cmbOutputPathStructure->currentIndex();
  if (row < 0) return;
  const QString question =
      tr("Remove the pattern \"%1\" from the list?").arg(ui->cmbOutputPathStructure->itemText(row));
  // "No" is the default button, so Enter pressed in haste keeps the pattern.
  if (QMessageBox::question(this, MESSAGE_BOX_TITLE, question, QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No) != QMessageBox::Yes)
    return;
  ui->cmbOutputPathStructure->removeItem(row);
}

void MainDialog::restorePredefinedPatterns() {
  // Entries are compared in their stored form, with the platform's separator, as that is how the
  // list holds them. Patterns of the user stay, and the missing predefined ones are added at the
  // end.
  const QStringList present = getOutputFolderStructurePatterns();
  for (const QString& pattern : withGameNamePlaceholder(PREDEFINED_OUTPUT_PATH_STRUCTURES)) {
    const auto [display, stored] = getDisplayItemFromOutputPattern(pattern);
    if (!present.contains(stored)) ui->cmbOutputPathStructure->addItem(display, stored);
  }
}

void MainDialog::warn(const QString& text) {
  QMessageBox box(QMessageBox::Warning, MESSAGE_BOX_TITLE, text, QMessageBox::Ok, this);
  // Paths and addresses in it can be copied.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
}

void MainDialog::openProgressDialog() {
  // The dialog of the run before is still a child of the window and is deleted here, so at most
  // one exists.
  delete bar;
  bar = new QProgressDialog(this);
  bar->setCancelButtonText(tr("Cancel"));
  // A range of 0 to 0 makes Qt show a busy bar without a percentage until updateProgressBar() sets
  // a maximum.
  bar->setRange(0, 0);
  bar->setWindowTitle(tr("Sorting"));
  bar->setLabelText(tr("Please wait"));
  // Wide enough for a count line and a file name at any font size.
  bar->setFixedWidth(std::max(400, bar->fontMetrics().averageCharWidth() * 60));
  bar->setAutoClose(true);
  // The run handles the window's events while it works; the window itself
  // takes no input meanwhile, so no second run, load or close can start.
  bar->setWindowModality(Qt::WindowModal);
  phase_label_.clear();
  phase_maximum_ = 0;
  current_file_.clear();
  bar->show();
}

void MainDialog::sortFiles() {
  // The checks run from cheap to costly and each tells its reason and stops. No Sorter exists
  // until all of them have passed.
  if (ui->cmbOutputPathStructure->count() == 0) {
    warn(tr("Please add an output path structure pattern."));
    return;
  }
  SortOptions options = readSettings();
  if (!is_pathname_valid(expandHome(options.output_location))) {
    warn(tr("Invalid output path"));
    return;
  }
  for (const QString& format : options.include_only.value_or(QStringList())) {
    // The list is checked whether or not its filter is ticked, because it is saved with the other
    // options.
    if (!GAME_EXTENSIONS.contains(format)) {
      warn(tr("Format %s is not recognized").replace(QStringLiteral("%s"), format));
      return;
    }
  }
  // Saved before the folders are checked, so that the options typed so far are kept even when the
  // run cannot start. It also comes before the paths are expanded below, which keeps "~" in the
  // file.
  if (!settings_file_kept_) saveSettings(options);
  if (options.input_locations.isEmpty()) {
    warn(tr("Please add one or more input path(s)."));
    return;
  }
  // The settings keep "~" as typed; the run gets the folders it stands for.
  for (QString& location : options.input_locations) location = expandHome(location);
  options.output_location = expandHome(options.output_location);
  for (const QString& location : options.input_locations) {
    const QString problem = inputFolderProblem(location);
    if (!problem.isEmpty()) {
      warn(problem + QLatin1Char('\n') + tr("Nothing was sorted."));
      return;
    }
  }
  const QString output_problem = outputFolderProblem(options.output_location);
  if (!output_problem.isEmpty()) {
    warn(output_problem + QLatin1Char('\n') + tr("Nothing was sorted."));
    return;
  }
  // Asked last, when nothing else stands in the way of the run, so the question is put only for a
  // sort that would start. "No" is the default answer.
  if (options.delete_source_files) {
    const QString text =
        QStringList{
            tr("Delete the sources of the files that are sorted?"),
            QString(),
            tr("Once a file has been written to the output folder, its source is deleted: the "
               "file itself, identical copies of it in the input folders and its .POK file; for "
               "a file taken from an archive, its entry in the archive (the whole archive when "
               "it held nothing else). Input folders left empty are removed."),
            QString(),
            tr("Nothing else is deleted: files that are left out, unknown files that are not "
               "included and files that fail stay where they are."),
            QString(),
            tr("Continue only if you have a backup, or uncheck \"Delete source files after "
               "sorting\" on the \"File filtering\" tab.")}
            .join(QLatin1Char('\n'));
    if (QMessageBox::warning(this, MESSAGE_BOX_TITLE, text, QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes) {
      return;
    }
  }
  options.gui = this;

  openProgressDialog();
  // A QPointer becomes null if the dialog is deleted while the run handles events; hide_bar() and
  // the last line test for that.
  QPointer<QProgressDialog> run_bar = bar;
  // Declared before clean_up, so it is destroyed after it: the cancel connection holds a bare
  // pointer to the sorter and must be cut while the sorter still exists.
  std::unique_ptr<Sorter> run;
  QMetaObject::Connection cancel_connection;
  // Hides the dialog for good: hide() alone would leave its show-up timer
  // running, which brings it back over the outcome box a few seconds later.
  const auto hide_bar = [&run_bar] {
    if (run_bar) run_bar->reset();
  };
  // A failure of the run leaves no progress dialog behind.
  ScopeExit clean_up([&] {
    // Also runs when the constructor of the Sorter throws and no connection was made, or after the
    // disconnect further down. Disconnecting such a handle has no effect.
    disconnect(cancel_connection);
    hide_bar();
  });
  {
    // The frame lives for this block alone, so a failure names the step it came from: building the
    // sorter here, or the run itself below.
    CallTrace::Frame frame(QStringLiteral("Sorter::Sorter"));
    run = std::make_unique<Sorter>(*database_, options);
  }
  // The run's destination test failed: every catalogued file would fail the
  // same way, and a started run would still call itself successful.
  if (!run->errors.isEmpty()) {
    hide_bar();
    warn(run->errors.trimmed());
    return;
  }
  Sorter* sorter = run.get();
  cancel_connection =
      connect(bar, &QProgressDialog::canceled, this, [sorter] { sorter->cancel(); });
  bar->raise();
  bar->activateWindow();
  {
    CallTrace::Frame frame(QStringLiteral("Sorter::sortFiles"));
    run->sortFiles();
  }
  // Cut before the dialog is closed: a QProgressDialog sends canceled() when it is closed, and a
  // run that has finished would then be told to cancel.
  disconnect(cancel_connection);
  hide_bar();
  // The program is asked to end: the run stopped and wrote its report, and
  // no box waits for an answer that will not come.
  if (stopRequested()) return;
  showOutcome(*run);
  if (run_bar) run_bar->close();
}

void MainDialog::showOutcome(const Sorter& run) {
  const RunCounts& counts = run.counts;
  // Skipped files, collected error text and a report that could not be written count as a failure
  // too, even when no file is listed as failed.
  const bool failed = counts.failed != 0 || run.files_skipped != 0 || !run.errors.isEmpty() ||
                      !run.report_error.isEmpty();
  QStringList lines;
  // A cancelled run is called that first, even if files failed as well; the warning icon below
  // still shows the failure.
  if (run.should_cancel) {
    lines << tr("Operation was canceled.");
  } else if (failed) {
    lines << tr("Sorting finished, but not every file could be sorted.");
  } else {
    lines << tr("Sorting successfully finished.");
  }
  lines << tr("Files sorted: %1").arg(run.files_sorted)
        << tr("Known files sorted: %1").arg(counts.sorted)
        << tr("Already in place: %1").arg(counts.already_in_place)
        << tr("Left out by filters: %1").arg(counts.filtered)
        << tr("Unknown, copied as they are: %1").arg(counts.unknown_kept)
        << tr("Failed: %1").arg(counts.failed);
  // Counts from here on are listed only when there is something to tell, while the six above
  // appear even at zero.
  if (counts.duplicates != 0) lines << tr("Duplicates of another file: %1").arg(counts.duplicates);
  if (counts.not_examined != 0) lines << tr("Passed over: %1").arg(counts.not_examined);
  if (counts.changed != 0) lines << tr("Changed during the run, kept: %1").arg(counts.changed);
  if (run.options().delete_source_files) lines << tr("Sources deleted: %1").arg(counts.deleted);
  if (!run.unfinishedSwapFolder().isEmpty()) {
    lines << QString()
          << tr("What was sorted is in %1. Sort again with the same options to finish.")
                 .arg(QDir::toNativeSeparators(run.unfinishedSwapFolder()));
  }
  if (!run.log_path.isEmpty()) {
    lines << QString()
          << tr("The report says what became of every file: %1")
                 .arg(QDir::toNativeSeparators(run.log_path));
  }
  if (!run.records_path.isEmpty()) {
    lines << tr("The same, one record a line for programs: %1")
                 .arg(QDir::toNativeSeparators(run.records_path));
  }
  if (!run.report_error.isEmpty())
    lines << QString() << tr("The report could not be written: %1").arg(run.report_error);

  // The icon follows the failure test alone, so a run cancelled without a failure gets the plain
  // information icon.
  QMessageBox box(failed ? QMessageBox::Warning : QMessageBox::Information, MESSAGE_BOX_TITLE,
                  lines.join(QLatin1Char('\n')), QMessageBox::Ok, this);
  // The buttons stay null when the run left no such file. The tests below check for that first,
  // because clickedButton() may itself be null.
  QPushButton* open_report = nullptr;
  QPushButton* open_records = nullptr;
  if (!run.log_path.isEmpty())
    open_report = box.addButton(tr("&Open report"), QMessageBox::ActionRole);
  if (!run.records_path.isEmpty())
    open_records = box.addButton(tr("Open &records"), QMessageBox::ActionRole);
  // Either button closes the box, so one file at most is opened from it.
  box.exec();
  QString chosen;
  if (open_report && box.clickedButton() == open_report) chosen = run.log_path;
  if (open_records && box.clickedButton() == open_records) chosen = run.records_path;
  if (!chosen.isEmpty() && !QDesktopServices::openUrl(QUrl::fromLocalFile(chosen))) {
    warn(tr("The file could not be opened. You will find it here: %1")
             .arg(QDir::toNativeSeparators(chosen)));
  }
}

void MainDialog::saveSettingsAs() {
  QString path = QFileDialog::getSaveFileName(this, tr("Save settings to..."), QString(),
                                              tr("Settings files (*.json)"));
  if (path.isEmpty()) return;
  // Without a suffix the file would be hidden from "Load Settings...".
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".json");
  path.replace(QLatin1Char('/'), QDir::separator()).replace(QLatin1Char('\\'), QDir::separator());
  // Writes the options without the window's place. Saving to another file leaves
  // settings_file_kept_ as it is, yet the options count as saved from here on.
  saveSettings(readSettings(), path);
}

void MainDialog::loadSettingsFrom() {
  QString path = QFileDialog::getOpenFileName(this, tr("Load settings from..."), QString(),
                                              tr("Settings files (*.json);;All files (*)"));
  if (path.isEmpty()) return;
  path.replace(QLatin1Char('/'), QDir::separator()).replace(QLatin1Char('\\'), QDir::separator());
  try {
    // Called without the window state: size, place and tab stay as they are.
    loadSettings(path);
  } catch (const Error& failure) {
    warnSettingsNotLoaded(path, failure.message(), tr("Nothing was changed."));
  }
}

void MainDialog::openReadme() {
  // A relative guide path is resolved against the current folder; an absolute one is taken as it
  // is.
  const QString readme = QDir::current().absoluteFilePath(programFolders().user_guide);
  openExternally(QUrl::fromLocalFile(readme),
                 tr("README.txt could not be opened. You will find it here: %1")
                     .arg(QDir::toNativeSeparators(readme)));
}

void MainDialog::openExternally(const QUrl& target, const QString& failure) {
  // Without a program to show it the button would seem to do nothing.
#if defined(Q_OS_WIN)
  if (!QDesktopServices::openUrl(target)) warn(failure);
#else
#if defined(Q_OS_MACOS)
  const QString program = QStandardPaths::findExecutable(QStringLiteral("open"));
#else
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
#endif
  if (program.isEmpty()) {
    warn(failure);
    return;
  }
  // The opener's answer comes when it ends, which it may do only once the
  // browser it started closes; the window goes on meanwhile. Nothing of its
  // output is wanted, and what it starts must not write into a pipe that
  // goes with the window.
  auto* opener = new QProcess(this);
  opener->setStandardOutputFile(QProcess::nullDevice());
  opener->setStandardErrorFile(QProcess::nullDevice());
  connect(opener, &QProcess::errorOccurred, this,
          [this, opener, failure](QProcess::ProcessError error) {
            // The other errors, such as a crash, are followed by finished(), whose handler reports
            // them. A program that could not be started sends no finished(), so this case has to
            // be handled here, and the split keeps the user from being warned twice.
            if (error != QProcess::FailedToStart) return;
            opener->deleteLater();
            warn(failure);
          });
  connect(opener, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
          [this, opener, failure](int code, QProcess::ExitStatus status) {
            // Deleted later and not at once, because this code runs inside a signal of that very
            // object.
            opener->deleteLater();
            if (status != QProcess::NormalExit || code != 0) warn(failure);
          });
  // The target is passed as one argument without a shell, so blanks and special characters in it
  // need no quoting. Local files go as a plain path, other targets as a URL.
  opener->start(program, {target.isLocalFile() ? target.toLocalFile() : target.toString()});
#endif
}

void MainDialog::openAudit() {
  QStringList folders;
  // The folders are expanded as for a sort; the list in the window keeps what was typed.
  for (const QString& folder : getInputLocations()) folders << expandHome(folder);
  // Bad dumps the sort leaves out are not missing from what it made.
  AuditScope scope;
  scope.include_bad_dumps = ui->chkIncludeBadDumps->isChecked();
  AuditView view(*database_, folders, this, scope);
  view.setMaxArchiveSize(ui->txtMaxArchiveSize->value());
  view.exec();
}

bool MainDialog::hasUnsavedChanges() const {
  // Compares with the text of the last load or save. Patterns and the chosen catalogue count as
  // options here; the window's place and its tab do not.
  return settingsText(readSettings()) != saved_text_;
}

void MainDialog::keyPressEvent(QKeyEvent* event) {
  // Enter works the button that has the focus, and nothing in a field.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // May be null when nothing has the focus; qobject_cast gives null for null, and the key is
    // then swallowed. Returning without a call to QDialog keeps Enter from pressing a default
    // button.
    QWidget* focused = focusWidget();
    if (qobject_cast<QPushButton*>(focused) || qobject_cast<QToolButton*>(focused))
      static_cast<QAbstractButton*>(focused)->click();
    return;
  }
  // Escape is easily pressed by mistake: with changes not saved yet it asks
  // before the program ends.
  if (event->matches(QKeySequence::Cancel)) {
    const QString fate = settings_file_kept_
                             ? tr("The options you changed will not be saved: the settings file "
                                  "that could not be loaded is kept as it is.")
                             : tr("The options you changed will be saved.");
    if (hasUnsavedChanges() &&
        QMessageBox::question(this, MESSAGE_BOX_TITLE, tr("Close ZX Tapewright?\n") + fate,
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) != QMessageBox::Yes) {
      return;
    }
    // Closing a visible QDialog rejects it, which ends in done(), where the settings are written.
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Ways of closing the dialog such as Escape and the close button meet here, which makes it the one
// place for saving on exit. A failure to save is handled by runGuarded(), so the window still
// closes through the call at the end.
void MainDialog::done(int result) {
  runGuarded(QStringLiteral("MainDialog: close"), [this] {
    // Leaves the lambda only; the dialog is closed all the same.
    if (settings_file_kept_) return;
    Json settings = settingsJson(readSettings());
    // The window's place is added here and not in settingsJson(): moving the window or changing
    // the tab would otherwise count as an unsaved change.
    Json window = Json::object();
    // saveGeometry() gives binary data, which JSON text cannot hold, so it is stored as Base64 and
    // decoded again in readSettingsFile().
    window["geometry"] = saveGeometry().toBase64().toStdString();
    window["tab"] = ui->tabWidget->currentIndex();
    settings["window"] = window;
    writeSettings(QByteArray::fromStdString(settings.dump(4, ' ', true)),
                  programFolders().settings_file);
  });
  QDialog::done(result);
}

}  // namespace tw
