#include "identify_command.h"

#include "command_support.h"
#include "diagnostics_elsewhere.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTextStream>

#include "classes/archive_handler.h"
#include "classes/database.h"
#include "classes/errors.h"
#include "classes/game.h"
#include "classes/game_file.h"
#include "classes/hash_cache.h"
#include "classes/sort_options.h"
#include "classes/sorter.h"
#include "settings.h"

namespace {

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

}  // namespace

int runIdentifyCommand(const QStringList& args) {
  QTextStream err(stderr);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Identifies files against the catalogue. For each file, and each game file\n"
      "inside an archive, prints a line of four tab-separated columns: how it was\n"
      "matched (md5, crc32, name or none), the game's id, the file name a sort with\n"
      "the default pattern gives it, and the file."));
  parser.addHelpOption();
  const QCommandLineOption catalogue_option(
      QStringLiteral("catalogue"),
      QStringLiteral("The catalogue file (default: the user's own, else the shipped one)."),
      QStringLiteral("DB"));
  parser.addOption(catalogue_option);
  const QCommandLineOption no_cache_option(
      QStringLiteral("no-cache"),
      QStringLiteral("Read every file again rather than take its digest from the hash cache."));
  parser.addOption(no_cache_option);
  parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Files to identify."),
                               QStringLiteral("FILE..."));
  if (!parser.parse(QStringList{QStringLiteral("tapewright-cli identify")} + args)) {
    err << parser.errorText() << Qt::endl;
    return EXIT_UNUSABLE;
  }
  if (parser.isSet(QStringLiteral("help"))) {
    QTextStream(stdout) << parser.helpText();
    return EXIT_DONE;
  }
  if (parser.isSet(no_cache_option)) tw::HashCache::setEnabled(false);
  const QStringList files = parser.positionalArguments();
  if (files.isEmpty()) {
    err << "Usage: tapewright-cli identify [--catalogue DB] [--no-cache] FILE..." << Qt::endl;
    return EXIT_UNUSABLE;
  }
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
  DiagnosticsElsewhere results(DiagnosticsElsewhere::To::StandardError);
  try {
    tw::Database database(catalogue);
    // The sort's own examination with the sort's own defaults, so that both
    // answer alike.
    tw::Sorter sorter(database, tw::SortOptions());
    for (const QString& path : files) {
      try {
        if (!QFileInfo(path).isFile()) throw tw::Error(QStringLiteral("no such file"));
        const std::vector<tw::Sorter::Examined> found = sorter.examineInputPath(path);
        if (found.empty()) err << path << ": nothing in it that a sort takes" << Qt::endl;
        for (const tw::Sorter::Examined& examined : found) {
          const tw::GameFile& file = *examined.file;
          const bool known = examined.match != tw::Sorter::Match::None;
          const QString source =
              file.file_in_archive ? path + QLatin1Char('#') + file.file_in_archive->path : path;
          results.print(matchName(examined.match) + QLatin1Char('\t') +
                        (known ? file.game->getWosID() : QStringLiteral("-")) + QLatin1Char('\t') +
                        QFileInfo(file.dest).fileName() + QLatin1Char('\t') + source);
        }
      } catch (const tw::Error& error) {
        err << path << ": " << error.message() << Qt::endl;
        status = EXIT_FAILED;
      }
    }
  } catch (const tw::DatabaseError& error) {
    err << catalogue << ": " << error.message() << Qt::endl;
    return EXIT_UNUSABLE;
  }
  return status;
}
