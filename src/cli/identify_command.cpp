/*
 * Runs each named file through the sorter's own examination and prints one line for each game file
 * found, without sorting anything itself. Arguments and the catalogue path are checked first; then
 * standard output is diverted, so that answers go through results.print() and reasons to standard
 * error. One CollectedFiles serves the whole run, so the name given to a file can depend on the
 * files before it. A file that fails changes the exit status but does not stop the rest.
 */
#include "identify_command.h"

#include "command_support.h"
#include "diagnostics_elsewhere.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTextStream>

#include "classes/archives/archive_handler.h"
#include "classes/base/errors.h"
#include "classes/catalogue/database.h"
#include "classes/files/hash_cache.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/sort/sort_options.h"
#include "classes/sort/sorter.h"
#include "settings.h"

namespace {

const char* const USAGE =
    "Usage: tapewright-cli identify [--catalogue DB] [--no-cache] [--verbose] FILE...\n"
    "\n"
    "Identifies files against the catalogue. For each file, and each game file\n"
    "inside an archive, prints a line of four tab-separated columns: how it was\n"
    "known (md5 or crc32: by its content; name: by its TOSEC-style name, its\n"
    "content not in the catalogue; none: not at all), the game's id, the file\n"
    "name a sort with the default pattern gives it, and the file. What gives no\n"
    "such line, and why, is said on standard error.\n"
    "\n"
    "Options:\n"
    "  --catalogue DB    the catalogue file (default: the user's own, else the\n"
    "                    shipped one)\n"
    "  --no-cache        read every file again rather than take its digest from\n"
    "                    the hash cache\n"
    "  --verbose         write the program's diagnostics on standard error\n"
    "  -h, --help        show this help\n"
    "\n"
    "Exit status: 0 every file examined, 1 a file could not be examined,\n"
    "2 unusable arguments or catalogue.\n";

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;

QString matchName(tw::Sorter::Match match) {
  switch (match) {
    case tw::Sorter::Match::Md5:
      return QStringLiteral("md5");
    case tw::Sorter::Match::Crc32:
      return QStringLiteral("crc32");
    case tw::Sorter::Match::Name:
      return QStringLiteral("name");
    case tw::Sorter::Match::None:
      break;
  }
  return QStringLiteral("none");
}

// Why `path` cannot be identified as a file; empty when it can.
QString notAFile(const QString& path) {
  const QFileInfo info(path);
  // QFileInfo follows symbolic links, so a link to a file passes and a broken one counts as no
  // such file. Folders exist too, so isDir() has to be asked before exists().
  if (info.isFile()) return {};
  if (info.isDir()) return QStringLiteral("a folder, not a file");
  if (info.exists()) return QStringLiteral("not a file");
  return QStringLiteral("no such file");
}

}  // namespace

int runIdentifyCommand(const QStringList& args) {
  QTextStream err(stderr);
  QCommandLineParser parser;
  // Makes -catalogue mean the same as --catalogue instead of a cluster of one-letter options.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help_option(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption catalogue_option(QStringLiteral("catalogue"), QString(),
                                            QStringLiteral("DB"));
  const QCommandLineOption no_cache_option(QStringLiteral("no-cache"));
  const QCommandLineOption verbose_option(QStringLiteral("verbose"));
  parser.addOptions({help_option, catalogue_option, no_cache_option, verbose_option});
  if (!parser.parse(QStringList{QStringLiteral("tapewright-cli")} + args)) {
    err << parser.errorText() << " (see tapewright-cli identify --help)" << Qt::endl;
    return EXIT_UNUSABLE;
  }
  if (parser.isSet(help_option)) {
    QTextStream(stdout) << USAGE;
    return EXIT_DONE;
  }
  // Must precede the examination below, or digests could already have come from the cache.
  if (parser.isSet(no_cache_option)) tw::HashCache::setEnabled(false);
  const QStringList files = parser.positionalArguments();
  if (files.isEmpty()) {
    // Prints only the first paragraph of USAGE, which is the synopsis, up to the first blank line.
    err << QString::fromUtf8(USAGE).section(QLatin1String("\n\n"), 0, 0) << Qt::endl;
    return EXIT_UNUSABLE;
  }
  // A path given with --catalogue is final: when it does not exist the command refuses it below
  // and does not fall back to the default.
  const QString catalogue =
      parser.isSet(catalogue_option) ? parser.value(catalogue_option) : defaultCatalogue();
  // The catalogue class makes an empty file where none exists; refuse instead.
  if (catalogue.isEmpty()) {
    err << "No catalogue found; give one with --catalogue" << Qt::endl;
    return EXIT_UNUSABLE;
  }
  if (!QFileInfo(catalogue).isFile()) {
    err << "No catalogue at " << catalogue << Qt::endl;
    return EXIT_UNUSABLE;
  }

  int status = EXIT_DONE;
  // The engine's diagnostics would mix with the answers a script reads.
  DiagnosticsElsewhere results(parser.isSet(verbose_option)
                                   ? DiagnosticsElsewhere::To::StandardError
                                   : DiagnosticsElsewhere::To::Nowhere);
  // The database and the sorter live inside this block and `results` outside it, so whatever they
  // print while being destroyed is still diverted.
  try {
    tw::Database database(catalogue);
    // The sort's own examination with the sort's own defaults, so that both
    // answer alike.
    tw::Sorter sorter(database, tw::SortOptions());
    // Collected as a sort collects them, so that a name the catalogue gives
    // to other content, or one given already, takes its further-dump mark.
    tw::CollectedFiles collection;
    for (const QString& path : files) {
      try {
        const QString problem = notAFile(path);
        // Thrown only to reach the handler at the end of this loop's body, which names the file,
        // sets the status to 1 and lets the next file have its turn.
        if (!problem.isEmpty()) throw tw::Error(problem);
        // The sorter's outcomes pile up over the whole run, so the count before the call marks
        // where this file's begin: with 3 before and 5 after, entries 3 and 4 are reported.
        const std::size_t settled = sorter.outcomes.size();
        const std::vector<tw::Sorter::Examined> found = sorter.examineInputPath(path);
        // Why nothing came of it: a filter or a size limit, else nothing in
        // it is a game file.
        bool explained = false;
        for (std::size_t i = settled; i < sorter.outcomes.size(); ++i) {
          const tw::FileOutcome& outcome = sorter.outcomes.at(i);
          if (outcome.kind == tw::FileOutcome::LeftOut)
            err << outcome.sourceText() << ": " << outcome.reason << ", left out" << Qt::endl;
          else if (outcome.kind == tw::FileOutcome::PassedOver)
            err << outcome.sourceText() << ": " << outcome.reason << Qt::endl;
          else
            continue;
          explained = true;
        }
        // Speaks up only when no reason was given above, so that no file passes in silence. The
        // status is untouched: a file that was examined and yielded nothing is no failure.
        if (found.empty() && !explained)
          err << path << ": nothing in it that a sort takes" << Qt::endl;
        for (const tw::Sorter::Examined& examined : found) {
          tw::GameFile& file = *examined.file;
          // Has to come before getDestPath() is read below, because collecting can still change
          // the name by adding the mark.
          sorter.addToCollection(collection, &file, true);
          const bool known = examined.match != tw::Sorter::Match::None;
          const QString source =
              file.file_in_archive ? path + QLatin1Char('#') + file.file_in_archive->path : path;
          // The game is looked at only for a match; otherwise the id column holds "-", while the
          // name column is still filled. A file a.tap inside games.zip has games.zip#a.tap as its
          // source.
          results.print(matchName(examined.match) + QLatin1Char('\t') +
                        (known ? file.game->getWosID() : QStringLiteral("-")) + QLatin1Char('\t') +
                        QFileInfo(file.getDestPath()).fileName() + QLatin1Char('\t') + source);
        }
      } catch (const tw::Error& error) {
        err << path << ": " << error.message() << Qt::endl;
        status = EXIT_FAILED;
      }
    }
  } catch (const tw::DatabaseError& error) {
    // Reached when the catalogue cannot be opened, for instance; the status 2 then replaces
    // whatever the files had set.
    err << catalogue << ": " << error.message() << Qt::endl;
    return EXIT_UNUSABLE;
  }
  return status;
}
