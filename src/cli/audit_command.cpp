/*
 * Runs the audit command from its arguments to its exit status. Arguments, folders, output paths
 * and the choice of catalogue are checked first, so that a mistake is reported before the long
 * work starts. The catalogue is then opened and the audit run over the folders, with progress
 * shown and an interrupt turned into a cancel. Only an audit that was neither cancelled nor failed
 * goes on to write the fixdat and the CSV and to print the counts, in that order.
 */
#include "audit_command.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <exception>
#include <optional>

#include "classes/base/errors.h"
#include "classes/catalogue/database.h"
#include "classes/files/hash_cache.h"
#include "classes/sort/audit.h"
#include "command_support.h"
#include "interrupt_guard.h"
#include "settings.h"

namespace {

// The options, the default archive size and the exit statuses are repeated here by hand, so a
// change to any of them in the code needs one here as well.
const char* const USAGE =
    "Usage: tapewright-cli audit [--catalogue DB] [--fixdat FILE] [--csv FILE]\n"
    "                            [--max-archive-size MB] [scope options]\n"
    "                            [--no-cache] [--quiet] FOLDER...\n"
    "\n"
    "Compares the folders with the catalogue. Every game file in them, archive\n"
    "members included, is have (the catalogue knows its content and it bears the\n"
    "name the catalogue gives it), misnamed (known content, another name),\n"
    "damaged (an archive member listed as a catalogue file whose data is not\n"
    "that file) or unknown; every catalogue file in the scope whose content is in\n"
    "none of the folders is missing. The output ends with the five counts, one a\n"
    "line.\n"
    "\n"
    "Options:\n"
    "  --catalogue DB     the catalogue file (default: the one in the user's data\n"
    "                     folder, else the one shipped with the program)\n"
    "  --fixdat FILE      write a DAT (Logiqx XML) of exactly the missing files\n"
    "  --csv FILE         write a table of every file with its kind and the name\n"
    "                     the catalogue gives it\n"
    "  --max-archive-size MB\n"
    "                     leave archives larger than this unopened, as a sort\n"
    "                     does (default: 1); the output names them\n"
    "  --no-cache         read every file again rather than take its digests from\n"
    "                     the hash cache\n"
    "  --quiet            show no progress\n"
    "  -h, --help         show this help\n"
    "\n"
    "Scope: which catalogue files count (all of them by default). Lists may be\n"
    "given as one option with commas or as the option repeated.\n"
    "  --category NAME    files of DATs of this category, such as \"Games\" or\n"
    "                     \"Compilations - Games\"; \"Compilations\" takes all of\n"
    "                     its kinds\n"
    "  --format EXT       files of this format, such as tzx; files of other\n"
    "                     formats in the folders are not looked at\n"
    "  --language CODE    files in this language, such as en\n"
    "  --no-alternates    leave out alternate dumps\n"
    "  --no-rereleases    leave out re-releases\n"
    "  --no-hacks         leave out cracked, hacked, trained and translated files\n"
    "  --no-xrated        leave out adult titles\n"
    "  --no-bad-dumps     leave out bad dumps\n"
    "\n"
    "Exit status: 0 the audit ran, 1 it failed, 2 unusable arguments or\n"
    "catalogue, 130 interrupted (then nothing is written).\n";

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;

// For unusable arguments or an unusable catalogue. It leaves the status to the default of
// complain, whereas a failed or interrupted audit passes its own.
int refuse(const QString& reason) {
  return complain("audit", reason);
}

// The values of a list option, whether repeated or joined by commas.
QStringList listValues(const QCommandLineParser& parser, const QCommandLineOption& option) {
  QStringList values;
  // Both spellings may be mixed: --format tzx,tap --format z80 gives tzx, tap and z80.
  for (const QString& value : parser.values(option)) {
    for (const QString& item : value.split(QLatin1Char(','), Qt::SkipEmptyParts))
      values << item.trimmed();
  }
  // Skipping empty parts does not catch an item of blanks, which becomes empty only by trimming:
  // "tzx, ,tap" would otherwise leave an empty value between the two.
  values.removeAll(QString());
  return values;
}

// Why a file cannot be written at `path`; empty when it can be tried.
QString outputProblem(const QString& path) {
  const QFileInfo file(path);
  if (file.isDir()) return QStringLiteral("%1 is a folder").arg(path);
  // The absolute path makes a bare file name count as lying in the current folder, so it passes
  // without a folder being given.
  if (!QFileInfo(file.absolutePath()).isDir())
    return QStringLiteral("the folder of %1 does not exist").arg(path);
  // Passing is no promise that the write succeeds, for example on a full disk; such failures are
  // caught when the files are written.
  return {};
}

}  // namespace

int runAuditCommand(const QStringList& args) {
  QCommandLineParser parser;
  // Makes a long name with one dash work as well: -quiet is read as --quiet, not as the separate
  // letters q, u, i, e and t.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help_option(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption catalogue_option(QStringLiteral("catalogue"), QString(),
                                            QStringLiteral("DB"));
  const QCommandLineOption fixdat_option(QStringLiteral("fixdat"), QString(),
                                         QStringLiteral("FILE"));
  const QCommandLineOption csv_option(QStringLiteral("csv"), QString(), QStringLiteral("FILE"));
  const QCommandLineOption no_cache_option(QStringLiteral("no-cache"));
  const QCommandLineOption quiet_option(QStringLiteral("quiet"));
  const QCommandLineOption max_archive_size_option(QStringLiteral("max-archive-size"), QString(),
                                                   QStringLiteral("MB"));
  const QCommandLineOption category_option(QStringLiteral("category"), QString(),
                                           QStringLiteral("NAME"));
  const QCommandLineOption format_option(QStringLiteral("format"), QString(),
                                         QStringLiteral("EXT"));
  const QCommandLineOption language_option(QStringLiteral("language"), QString(),
                                           QStringLiteral("CODE"));
  const QCommandLineOption no_alternates_option(QStringLiteral("no-alternates"));
  const QCommandLineOption no_rereleases_option(QStringLiteral("no-rereleases"));
  const QCommandLineOption no_hacks_option(QStringLiteral("no-hacks"));
  const QCommandLineOption no_xrated_option(QStringLiteral("no-xrated"));
  const QCommandLineOption no_bad_dumps_option(QStringLiteral("no-bad-dumps"));
  parser.addOptions({help_option, catalogue_option, fixdat_option, csv_option, no_cache_option,
                     quiet_option, max_archive_size_option, category_option, format_option,
                     language_option, no_alternates_option, no_rereleases_option, no_hacks_option,
                     no_xrated_option, no_bad_dumps_option});
  // The parser takes the first entry for the program's name and skips it, so one is put in front
  // or the first real argument would be lost. Unlike process(), parse() reports an error to the
  // caller instead of ending the program.
  if (!parser.parse(QStringList{QStringLiteral("tapewright-cli")} + args))
    return refuse(parser.errorText() + QStringLiteral(" (see tapewright-cli audit --help)"));
  // Answered before the folders are checked, so that help can be asked for without naming one.
  if (parser.isSet(help_option)) {
    printTo(stdout, QString::fromUtf8(USAGE));
    return EXIT_DONE;
  }

  tw::AuditOptions options;
  options.folders = parser.positionalArguments();
  if (options.folders.isEmpty())
    return refuse(QStringLiteral("no folder to audit (see tapewright-cli audit --help)"));
  // One bad folder refuses the whole command: auditing the rest would list the files of the absent
  // one as missing.
  for (const QString& folder : options.folders) {
    if (!QFileInfo(folder).isDir())
      return refuse(QStringLiteral("folder %1 does not exist").arg(folder));
  }
  if (parser.isSet(max_archive_size_option)) {
    bool whole = false;
    // The flag turns false for text such as "1.5" or a number too large for int, while "-1"
    // converts and is caught by the sign test. 0 is accepted.
    options.max_archive_size = parser.value(max_archive_size_option).toInt(&whole);
    if (!whole || options.max_archive_size < 0)
      return refuse(
          QStringLiteral("%1 is no size in megabytes").arg(parser.value(max_archive_size_option)));
  }
  // A reference into options, so the scope must be complete before options is handed to the audit
  // below.
  tw::AuditScope& scope = options.scope;
  scope.categories = listValues(parser, category_option);
  for (const QString& format : listValues(parser, format_option)) {
    // Compared and stored in lower case, so TZX and tzx are the same format. An unknown one is
    // refused rather than left to match nothing.
    if (!tw::GAME_EXTENSIONS.contains(format.toLower()))
      return refuse(QStringLiteral("%1 is no game format").arg(format));
    scope.formats << format.toLower();
  }
  static const QRegularExpression language_code(QStringLiteral("^[a-z][a-z]$"));
  for (const QString& language : listValues(parser, language_option)) {
    // EN is accepted and stored as en; eng is refused.
    if (!language_code.match(language.toLower()).hasMatch())
      return refuse(QStringLiteral("%1 is no two-letter language code").arg(language));
    scope.languages << language.toLower();
  }
  // The command line names what to leave out and the scope what to include, hence each flag is
  // inverted; with none given, all five kinds count.
  scope.include_alternate = !parser.isSet(no_alternates_option);
  scope.include_rereleases = !parser.isSet(no_rereleases_option);
  scope.include_hacks = !parser.isSet(no_hacks_option);
  scope.include_xrated = !parser.isSet(no_xrated_option);
  scope.include_bad_dumps = !parser.isSet(no_bad_dumps_option);

  const QString fixdat_path = parser.value(fixdat_option);
  const QString csv_path = parser.value(csv_option);
  // An option that was not given has an empty value, which from here on means that this file is
  // not wanted.
  for (const QString& path : {fixdat_path, csv_path}) {
    if (path.isEmpty()) continue;
    const QString problem = outputProblem(path);
    if (!problem.isEmpty()) return refuse(problem);
  }
  // Compared as absolute paths, so that a relative and an absolute spelling of one file are seen
  // as equal. Otherwise the CSV, written second, would take the place of the fixdat.
  if (!fixdat_path.isEmpty() &&
      QFileInfo(fixdat_path).absoluteFilePath() == QFileInfo(csv_path).absoluteFilePath())
    return refuse(QStringLiteral("the fixdat and the CSV would be one file"));

  QString problem;
  // An empty path means that no catalogue could be chosen, and problem then holds the reason.
  const QString catalogue_path = chosenCatalogue(parser, catalogue_option, problem);
  if (catalogue_path.isEmpty()) return refuse(problem);

  // Has to come before the audit runs, as it decides whether digests may be taken from the cache.
  if (parser.isSet(no_cache_option)) tw::HashCache::setEnabled(false);
  // Declared ahead of the audit, which is given a plain pointer to it, so that it is destroyed
  // after the audit. The same order keeps the database alive for as long as the audit that refers
  // to it.
  CliProgress progress(parser.isSet(quiet_option));
  options.progress = &progress;
  InterruptGuard interrupt_guard;
  std::optional<tw::Database> database;
  std::optional<tw::Audit> audit;
  {
    // Muted just for this block: it ends before the audit's own errors and the counts are printed.
    DiagnosticsMuted muted;
    // Takes the progress display away first, so that the message does not run into it. Shared by
    // the two places where the catalogue can prove unusable: on opening, and later during the run.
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
    audit.emplace(*database, options);
    progress.setCancel([&audit] { audit->cancel(); });
    // An interrupt that came while the catalogue was being opened found no audit to cancel, so it
    // is looked for once more now that there is one.
    if (InterruptGuard::interrupted()) audit->cancel();
    try {
      audit->run();
    } catch (const std::exception& failure) {
      // The same exception type can mean two things: a catalogue that fails during the run is
      // refused like a bad argument, anything else is a failed audit with status 1.
      if (audit->catalogueFailed()) return refuseCatalogue(failure);
      progress.finish();
      return complain("audit", QStringLiteral("the audit failed: ") + tw::messageOf(failure),
                      EXIT_FAILED);
    }
    progress.finish();
  }
  if (audit->cancelled())
    return complain("audit", QStringLiteral("interrupted; nothing written"), EXIT_INTERRUPTED);

  // These errors do not end the command: the files are still written, the counts printed and the
  // status stays 0.
  if (!audit->errors().isEmpty()) printTo(stderr, audit->errors());
  try {
    // If the CSV fails after the fixdat was written, the fixdat stays on disk; the status is then
    // 1 and no counts are printed.
    if (!fixdat_path.isEmpty()) audit->writeFixdat(fixdat_path);
    if (!csv_path.isEmpty()) audit->writeCsv(csv_path);
  } catch (const std::exception& failure) {
    return complain("audit", tw::messageOf(failure), EXIT_FAILED);
  }

  QString counts;
  // The number is filled in before the path, so a percent sign in an archive's name is not taken
  // for a placeholder.
  for (const QString& archive : audit->archivesNotOpened())
    counts += QStringLiteral("Not opened (archive over %1 MB): %2\n")
                  .arg(options.max_archive_size)
                  .arg(archive);
  // This line and the one for files outside the scope appear only when above zero. Both come ahead
  // of the five counts, which USAGE promises as the end of the output.
  if (audit->skipped() > 0) counts += QStringLiteral("Skipped: %1\n").arg(audit->skipped());
  const int outside = audit->count(tw::AuditKind::OutsideScope);
  if (outside > 0)
    counts +=
        tw::auditKindName(tw::AuditKind::OutsideScope) + QStringLiteral(": %1\n").arg(outside);
  // Printed even at 0 and in this fixed order, so a script can rely on the last five lines.
  for (const tw::AuditKind kind :
       {tw::AuditKind::Have, tw::AuditKind::Misnamed, tw::AuditKind::Damaged,
        tw::AuditKind::Missing, tw::AuditKind::Unknown})
    counts += tw::auditKindName(kind) + QStringLiteral(": %1\n").arg(audit->count(kind));
  printTo(stdout, counts);
  return EXIT_DONE;
}
