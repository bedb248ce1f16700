/*
 * Runs one sort from the command line: the options are parsed, laid over the settings file and
 * checked, then the catalogue is opened, the sorter built on it and run, and the outcome printed.
 * Arguments, settings file and folders are checked before the catalogue is opened, though the
 * sorter may still reject the settings after that. Exceptions from opening, building and running
 * become a message and an exit status. A signal cancels the sorter rather than leaving this path,
 * so the results are still printed once sortFiles returns.
 */
#include "sort_command.h"

#include "command_support.h"
#include "interrupt_guard.h"

#include <signal.h>

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "classes/archives/archive_handler.h"
#include "classes/base/errors.h"
#include "classes/base/program_folders.h"
#include "classes/base/progress_sink.h"
#include "classes/catalogue/database.h"
#include "classes/files/hash_cache.h"
#include "classes/records/game_file.h"
#include "classes/sort/sort_options.h"
#include "classes/sort/sorter.h"
#include "functions/folder_checks.h"

namespace {

const char* const USAGE =
    "Usage: tapewright-cli sort [--settings FILE] [--input DIR]... [--output DIR]\n"
    "                           [--catalogue DB] [--dry-run] [--no-cache] [--quiet]\n"
    "\n"
    "Identifies the game files in the input folders against the catalogue, names\n"
    "them and files them into the output folder.\n"
    "\n"
    "Options:\n"
    "  --settings FILE   read the options from FILE (default: settings.json in the\n"
    "                    current folder, when there is one)\n"
    "  --input DIR       a folder to sort; repeat for several (replaces the\n"
    "                    settings' input folders)\n"
    "  --output DIR      the output folder (replaces the settings' output folder)\n"
    "  --catalogue DB    the catalogue file (default: the one in the user's data\n"
    "                    folder, else the one shipped with the program)\n"
    "  --dry-run         show where each file would go; write, move and delete\n"
    "                    nothing\n"
    "  --no-cache        read every file again rather than take its digest from\n"
    "                    the hash cache\n"
    "  --quiet           show no progress\n"
    "  -h, --help        show this help\n"
    "\n"
    "Exit status: 0 all sorted, 1 the run stopped on a failure, 2 unusable\n"
    "arguments, settings, catalogue or output folder, 3 finished with skipped\n"
    "files or failures or with a report that could not be written,\n"
    "130 interrupted.\n";

constexpr int EXIT_SORTED = 0;
constexpr int EXIT_RUN_FAILED = 1;
constexpr int EXIT_SKIPPED = 3;

int refuse(const QString& reason) {
  return complain("sort", reason);
}

// Where the file will lie once the run has ended.
QString dryRunLine(const tw::Sorter& run, const tw::GameFile& game_file) {
  QString source = game_file.src;
  // A member of an archive is shown behind its archive: a.tap in games.zip gives
  // "games.zip#a.tap".
  if (game_file.file_in_archive) source += QLatin1Char('#') + game_file.file_in_archive->path;
  return source + QStringLiteral(" --> ") + run.finalPath(game_file.getDestPath()) +
         QLatin1Char('\n');
}

// What became of every game file, one heading a line; each count is the
// length of its section in the report.
QString summaryLines(const tw::RunCounts& counts, bool delete_sources) {
  const std::pair<const char*, int> lines[] = {
      {"known, sorted", counts.sorted},       {"already in place", counts.already_in_place},
      {"duplicates", counts.duplicates},      {"left out by a filter", counts.filtered},
      {"unknown, kept", counts.unknown_kept}, {"failed", counts.failed},
      {"passed over", counts.not_examined},   {"changed during the run", counts.changed},
  };
  QString text;
  for (const auto& [heading, count] : lines)
    text += QStringLiteral("  %1: %2\n").arg(QLatin1String(heading)).arg(count);
  if (delete_sources) text += QStringLiteral("  sources deleted: %1\n").arg(counts.deleted);
  return text;
}

}  // namespace

int runSortCommand(const QStringList& args) {
  QCommandLineParser parser;
  // Lets "-quiet" mean "--quiet"; by default Qt reads a single dash as a row of one-letter
  // options.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help_option(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption settings_option(QStringLiteral("settings"), QString(),
                                           QStringLiteral("FILE"));
  const QCommandLineOption input_option(QStringLiteral("input"), QString(), QStringLiteral("DIR"));
  const QCommandLineOption output_option(QStringLiteral("output"), QString(),
                                         QStringLiteral("DIR"));
  const QCommandLineOption catalogue_option(QStringLiteral("catalogue"), QString(),
                                            QStringLiteral("DB"));
  const QCommandLineOption dry_run_option(QStringLiteral("dry-run"));
  const QCommandLineOption no_cache_option(QStringLiteral("no-cache"));
  const QCommandLineOption quiet_option(QStringLiteral("quiet"));
  parser.addOptions({help_option, settings_option, input_option, output_option, catalogue_option,
                     dry_run_option, no_cache_option, quiet_option});
  // The parser skips the first entry as the program name, and `args` has none, so one is put in
  // front. parse() returns false on an error where process() would exit, which leaves the message
  // and status to this command.
  if (!parser.parse(QStringList{QStringLiteral("tapewright-cli")} + args))
    return refuse(parser.errorText() + QStringLiteral(" (see tapewright-cli sort --help)"));
  // Comes after the parse check, so --help next to an unknown option is still refused.
  if (parser.isSet(help_option)) {
    printTo(stdout, QString::fromUtf8(USAGE));
    return EXIT_SORTED;
  }
  if (!parser.positionalArguments().isEmpty())
    return refuse(QStringLiteral("unexpected argument \"%1\" (see tapewright-cli sort --help)")
                      .arg(parser.positionalArguments().constFirst()));

  tw::SortOptions options;
  const QString settings_path = parser.isSet(settings_option) ? parser.value(settings_option)
                                                              : QStringLiteral("settings.json");
  // Only a file named with --settings has to exist. The default settings.json may be missing, and
  // fromFile is called with its path all the same.
  if (parser.isSet(settings_option) && !QFileInfo(settings_path).isFile())
    return refuse(QStringLiteral("settings file %1 does not exist").arg(settings_path));
  try {
    options = tw::SortOptions::fromFile(settings_path);
  } catch (const std::exception& failure) {
    return refuse(
        QStringLiteral("unusable settings file %1: %2").arg(settings_path, tw::messageOf(failure)));
  }
  for (const QString& key : std::as_const(options.unknown_keys)) {
    printTo(stderr, QStringLiteral("tapewright-cli sort: warning: unknown setting \"%1\" in %2 "
                                   "is ignored\n")
                        .arg(key, settings_path));
  }
  // Replaces the list rather than adding to it: two folders in the settings and one --input leave
  // one folder to sort.
  if (parser.isSet(input_option)) {
    options.input_locations.clear();
    for (const QString& location : parser.values(input_option))
      options.input_locations << tw::expandHome(location);
  }
  if (parser.isSet(output_option))
    options.output_location = tw::expandHome(parser.value(output_option));
  if (options.input_locations.isEmpty())
    return refuse(QStringLiteral("no input folder; give one with --input"));
  for (const QString& location : options.input_locations) {
    if (!QFileInfo(location).isDir())
      return refuse(QStringLiteral("input folder %1 does not exist").arg(location));
  }
  // A dry run writes nothing, so it needs no writable output.
  if (!parser.isSet(dry_run_option)) {
    // The check itself creates and removes a probe file, which is a further reason to keep it out
    // of a dry run.
    const QString problem = tw::outputFolderProblem(options.output_location);
    if (!problem.isEmpty()) return refuse(problem);
  }

  QString problem;
  const QString catalogue_path = chosenCatalogue(parser, catalogue_option, problem);
  // An empty path is the sign that no catalogue was found fit; the reason is then in `problem`.
  if (catalogue_path.isEmpty()) return refuse(problem);

  const bool quiet = parser.isSet(quiet_option);
  const bool dry_run = parser.isSet(dry_run_option);
  if (parser.isSet(no_cache_option)) tw::HashCache::setEnabled(false);
  CliProgress progress(quiet);
  // The options hold a bare pointer, so `progress` must outlive the sorter. Being declared before
  // `run`, it is destroyed after it.
  options.gui = &progress;
  options.dry_run = dry_run;
  // The archive reader's scratch folder; a dry run leaves none behind.
  const QString scratch_folder = tw::programFolders().scratch_folder;
  // Noted before the run can create the folder, so that the dry run's tidying below spares one
  // that was already there.
  const bool scratch_existed = QFileInfo::exists(scratch_folder);

  // Stands before the catalogue is opened, so a signal during that step is remembered. The
  // constructor clears the flag, so building a second guard later would lose a signal already
  // seen.
  InterruptGuard interrupt_guard;
  std::optional<tw::Database> database;
  // Declared after `database` and so destroyed first; the sorter is built on that database and
  // must not outlast it.
  std::optional<tw::Sorter> run;
  {
    // The muting ends with this block, before the results are printed.
    DiagnosticsMuted muted;
    const auto refuseCatalogue = [&](const std::exception& failure) {
      progress.erase();
      return refuse(
          QStringLiteral("unusable catalogue %1: %2").arg(catalogue_path, tw::messageOf(failure)));
    };
    try {
      openCatalogue(database, catalogue_path);
    } catch (const std::exception& failure) {
      return refuseCatalogue(failure);
    }
    try {
      run.emplace(*database, options);
    } catch (const std::exception& failure) {
      progress.erase();
      return refuse(QStringLiteral("unusable settings: ") + tw::messageOf(failure));
    }
    // The sorter reports a bad setting either by throwing or through this text, so both are tested
    // before any sorting. As the text is empty from here on, whatever it holds after sortFiles was
    // added later, and the exit status below relies on that.
    if (!run->errors.isEmpty()) {
      progress.erase();
      return refuse(QStringLiteral("unusable settings: ") + run->errors.trimmed());
    }
    progress.setCancel([&run] { run->cancel(); });
    // A signal that came before the sorter existed had no run to cancel, so it is passed on here.
    // Without this the run would start as if nothing had happened.
    if (InterruptGuard::interrupted()) run->cancel();
    // The run loads the catalogue while it traverses the input; a catalogue
    // that cannot be loaded stops it before anything is written.
    try {
      run->sortFiles();
    } catch (const std::exception& failure) {
      // An exception from the run can also mean that the catalogue did not load. That case is
      // refused like a catalogue that would not open, instead of counting as a failed run with
      // status 1.
      if (run->cacheLoadFailed()) return refuseCatalogue(failure);
      progress.finish();
      return complain("sort", QStringLiteral("the run failed: ") + tw::messageOf(failure),
                      EXIT_RUN_FAILED);
    }
    progress.finish();
  }

  if (dry_run) {
    // rmdir removes only an empty folder, so anything still lying in it is kept.
    if (!scratch_existed) QDir().rmdir(scratch_folder);
    QString listing;
    for (const tw::GameFile* game_file : run->getRedistributionOrder())
      listing += dryRunLine(*run, *game_file);
    printTo(stdout, listing);
    if (!run->errors.isEmpty()) printTo(stderr, run->errors);
  }
  printTo(stdout, QStringLiteral("Files sorted: %1\nFiles skipped: %2\n")
                      .arg(run->files_sorted)
                      .arg(run->files_skipped));
  if (!dry_run) printTo(stdout, summaryLines(run->counts, options.delete_source_files));
  if (!run->unfinishedSwapFolder().isEmpty()) {
    printTo(stdout, QStringLiteral("What was sorted is in %1; run again to finish.\n")
                        .arg(run->unfinishedSwapFolder()));
  }
  if (!run->log_path.isEmpty())
    printTo(stdout, QStringLiteral("Report: ") + run->log_path + QStringLiteral("\nRecords: ") +
                        run->records_path + QLatin1Char('\n'));
  if (!run->report_error.isEmpty())
    complain("sort", QStringLiteral("the report could not be written: ") + run->report_error);

  // Tested first, so an interruption outranks skipped files: a run stopped by Ctrl-C with two
  // files skipped returns EXIT_INTERRUPTED, not 3.
  if (InterruptGuard::interrupted()) return EXIT_INTERRUPTED;
  if (run->files_skipped != 0 || !run->errors.isEmpty() || !run->report_error.isEmpty())
    return EXIT_SKIPPED;
  return EXIT_SORTED;
}
