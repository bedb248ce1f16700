// The report of a sort run: what became of every game file it met, and what
// went wrong; beside it the same outcomes as one JSON object a line.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <functional>
#include <utility>

#include "classes/archives/archive_handler.h"
#include "classes/base/full_write.h"
#include "classes/base/program_folders.h"
#include "classes/files/file_writing.h"
#include "classes/records/game_file.h"
#include "classes/sort/sorter.h"
#include "settings.h"

namespace tw {

namespace {

// Gives the RunCounts member that counts a kind, so that record and reclassify change a counter
// through `counts.*` without a switch of their own. A new kind needs a case here, a word in keyOf
// and an entry in saveLog's sections, or its files are counted but listed under no heading.
int RunCounts::*headingOf(FileOutcome::Kind kind) {
  switch (kind) {
    case FileOutcome::Sorted:
      return &RunCounts::sorted;
    case FileOutcome::InPlace:
      return &RunCounts::already_in_place;
    case FileOutcome::Duplicate:
      return &RunCounts::duplicates;
    case FileOutcome::LeftOut:
      return &RunCounts::filtered;
    case FileOutcome::UnknownKept:
      return &RunCounts::unknown_kept;
    case FileOutcome::Failed:
      return &RunCounts::failed;
    case FileOutcome::PassedOver:
      return &RunCounts::not_examined;
    case FileOutcome::Changed:
      return &RunCounts::changed;
  }
  // Reached only by a value outside the cases above, which then still counts, as a failure.
  return &RunCounts::failed;
}

// The outcome's word in the machine-readable records.
QString keyOf(FileOutcome::Kind kind) {
  // These words are written to the .jsonl file, so changing one changes what its readers must
  // match. The text report shows them too, for files known by name only that have no destination.
  switch (kind) {
    case FileOutcome::Sorted:
      return QStringLiteral("sorted");
    case FileOutcome::InPlace:
      return QStringLiteral("in place");
    case FileOutcome::Duplicate:
      return QStringLiteral("duplicate");
    case FileOutcome::LeftOut:
      return QStringLiteral("left out");
    case FileOutcome::UnknownKept:
      return QStringLiteral("unknown kept");
    case FileOutcome::Failed:
      return QStringLiteral("failed");
    case FileOutcome::PassedOver:
      return QStringLiteral("passed over");
    case FileOutcome::Changed:
      return QStringLiteral("changed");
  }
  return {};
}

// The report's names in the order they are tried: the minute, then the
// second, then the second with a number, so that no report replaces another.
QString reportStem(const QDateTime& time, int attempt) {
  // At 14:05:09 the name ends in "14-05 report" on attempt 0, "14-05-09 report" on attempt 1 and
  // "14-05-09 2 report" on attempt 2. Hyphens separate the time because Windows allows no colon in
  // a file name.
  if (attempt == 0) return time.toString(QStringLiteral("yyyy-MM-dd HH-mm")) + " report";
  const QString second = time.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
  if (attempt == 1) return second + QStringLiteral(" report");
  return second + QLatin1Char(' ') + QString::number(attempt) + QStringLiteral(" report");
}

// Written whole under a hidden name of its own first, so that no empty or
// partial file is ever left under a report's name. Empty when it failed;
// `problem` then says why.
QString writePartial(const QString& folder, const QByteArray& bytes, QString& problem) {
  // The unique name keeps two runs from sharing a partial file. It lies in the reports folder
  // itself, so saveLog only has to rename it there.
  const QString partial = QDir(folder).filePath(
      QStringLiteral(".report-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".partial");
  QFile file(partial);
  // Text mode writes the platform's line breaks.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text) ||
      !writeAll(file, bytes) || !flushAll(file)) {
    // The error text is read before close(), which clears it.
    problem = file.errorString();
    file.close();
    QFile::remove(partial);
    return {};
  }
  // Leaving the function closes the file, so it is no longer open here when saveLog renames it.
  return partial;
}

}  // namespace

// Appends an outcome, counts it and returns its index, which stays good while `outcomes` grows.
// With a game file given, source and member are filled in from it and the outcome can be found
// again through outcomeOf. With null, the outcome is stored as the caller made it and no lookup
// leads to it.
std::size_t Sorter::record(FileOutcome outcome, const GameFile* game_file) {
  const std::size_t index = outcomes.size();
  if (game_file) {
    outcome.source = game_file->src;
    if (game_file->file_in_archive) outcome.member = game_file->file_in_archive->path;
    if (outcome.md5.isEmpty()) outcome.md5 = game_file->md5;
    // Members of one archive share its path as their source: keyed by path, three of them would
    // fight over one entry. They are keyed by their ArchivedFile instead, while a plain file or a
    // member alone in its archive goes by path. outcomeOf must make the same choice.
    if (game_file->file_in_archive && !game_file->file_is_alone_in_archive)
      outcome_by_member_.insert(game_file->file_in_archive.get(), index);
    else
      outcome_by_path_.insert(game_file->src, index);
  }
  // The kind is read before the outcome is moved from.
  ++(counts.*headingOf(outcome.kind));
  outcomes.push_back(std::move(outcome));
  return index;
}

// Each duplicate gets an outcome of its own with the same kind and reason, so an entry with two
// duplicates raises the counter by three. An entry without duplicates yields an empty list and is
// recorded alone.
void Sorter::recordWithDuplicates(const GameFile* entry, FileOutcome::Kind kind,
                                  const QString& reason, const QString& destination) {
  record({kind, {}, {}, destination, {}, reason}, entry);
  for (const GameFile* duplicate : duplicates_.value(entry))
    record({kind, {}, {}, destination, {}, reason}, duplicate);
}

// Moves an outcome from one counter to another: a duplicate found to differ takes one from
// `duplicates` and adds one to `failed`. Source, member, MD5 and the deleted mark stay. The
// destination is replaced even by an empty one, as for a duplicate whose content is not in the
// output. The index is not checked, so it must come from record or a lookup.
void Sorter::reclassify(std::size_t index, FileOutcome::Kind kind, const QString& reason,
                        const QString& destination) {
  FileOutcome& outcome = outcomes[index];
  --(counts.*headingOf(outcome.kind));
  ++(counts.*headingOf(kind));
  outcome.kind = kind;
  outcome.reason = reason;
  outcome.destination = destination;
}

// Follows the choice of key made in record; if the two differed, outcomes would be stored under
// one key and sought under the other.
std::optional<std::size_t> Sorter::outcomeOf(const GameFile* game_file) const {
  if (game_file->file_in_archive && !game_file->file_is_alone_in_archive)
    return outcomeOfMember(game_file->file_in_archive.get());
  return outcomeOfPath(game_file->src);
}

// Finds plain files and archives holding a single file. The path of an archive whose members were
// recorded one by one gives nullopt.
std::optional<std::size_t> Sorter::outcomeOfPath(const QString& path) const {
  const auto found = outcome_by_path_.constFind(path);
  if (found == outcome_by_path_.constEnd()) return std::nullopt;
  return *found;
}

// The key is the object's address, not its content: an equal copy of the member is not found.
std::optional<std::size_t> Sorter::outcomeOfMember(const ArchivedFile* member) const {
  const auto found = outcome_by_member_.constFind(member);
  if (found == outcome_by_member_.constEnd()) return std::nullopt;
  return *found;
}

// Takes a lookup's result as it is, and nullopt does nothing. A source marked twice is counted
// once.
void Sorter::markDeleted(std::optional<std::size_t> index) {
  if (!index || outcomes[*index].deleted) return;
  outcomes[*index].deleted = true;
  ++counts.deleted;
}

// Turns a path under the folder written to into the same path under the output folder the user
// asked for. With "/out.tmp/" standing in for "/out", "/out.tmp/A/b.tap" becomes "/out/A/b.tap".
QString Sorter::finalPath(const QString& path) const {
  // Without a swap or a dry run, the files lie where their paths say.
  if (original_output_location.isEmpty() || !(swapped_ || options_.dry_run)) return path;
  QString temporary = output_location_;
  while (temporary.size() > 1 && temporary.endsWith(QLatin1Char('/'))) temporary.chop(1);
  // The slash in the comparison keeps a sibling such as "/out.tmp2/x" from passing for a path
  // inside "/out.tmp".
  if (path != temporary && !path.startsWith(temporary + QLatin1Char('/'))) return path;
  QString output = original_output_location;
  while (output.size() > 1 && output.endsWith(QLatin1Char('/'))) output.chop(1);
  // The rest begins with its slash, so none is added; for the folder itself the rest is empty.
  return output + path.mid(temporary.size());
}

// Builds the text and the JSON records in memory, writes both as partial files, then renames them
// as a pair. A failure in these file steps ends in `report_error`; `log_path` and `records_path`
// are set only once both files bear their names.
void Sorter::saveLog() {
  // Lines joined once: appending each to one text would copy the whole text
  // again and again, minutes for a report of tens of thousands of files.
  const QString rule(20, QLatin1Char('-'));
  QStringList lines{QStringLiteral("ZX Tapewright version: ") + ZX_TAPEWRIGHT_VERSION, QString(),
                    QStringLiteral("Files sorted: ") + QString::number(files_sorted),
                    QStringLiteral("Files skipped: ") + QString::number(files_skipped)};
  if (should_cancel) lines << QStringLiteral("The run was stopped before its end.");
  // A misspelt key would otherwise leave its option at the default unseen.
  for (const QString& key : options_.unknown_keys)
    lines << QStringLiteral("Warning: unknown setting \"%1\" is ignored").arg(key);
  if (!unfinishedSwapFolder().isEmpty()) {
    lines << QStringLiteral(
                 "What it sorted is in %1. The next run with the same settings sorts the rest "
                 "into it, then puts it in the place of %2.")
                 .arg(QDir::toNativeSeparators(unfinishedSwapFolder()),
                      QDir::toNativeSeparators(original_output_location));
  }
  // The numeric value of a Match is its place in `known_counts`, so the two must be changed
  // together.
  const auto known = [this](Match match) {
    return QString::number(known_counts[static_cast<std::size_t>(match)]);
  };
  lines << QStringLiteral("How files were known: md5 %1, crc32 %2, name %3, none %4")
               .arg(known(Match::Md5), known(Match::Crc32), known(Match::Name), known(Match::None))
        << QString();
  // A name match is no proof of content: these are the files to check, each
  // where the run left it.
  if (!files_known_by_name.empty()) {
    lines << QStringLiteral("Files known by name only, their content not in database: ") +
                 QString::number(files_known_by_name.size())
          << rule;
    for (const GameFile* game_file : files_known_by_name) {
      const std::optional<std::size_t> index = outcomeOf(game_file);
      // Without a recorded outcome, the planned destination is all there is to show.
      if (!index) {
        lines << game_file->getSrcPathForLog() + QStringLiteral(" --> ") + game_file->getDestPath();
        continue;
      }
      const FileOutcome& outcome = outcomes[*index];
      // A file left out by a filter has no destination, so its line ends in the outcome's word, as
      // in "(left out)".
      if (outcome.destination.isEmpty())
        lines << outcome.sourceText() + QStringLiteral(" (") + keyOf(outcome.kind) +
                     QLatin1Char(')');
      else
        lines << outcome.sourceText() + QStringLiteral(" --> ") + outcome.destination;
    }
    lines << QString();
  }

  // One section a heading, in this order, each only when it names a file.
  const auto arrow = [](const FileOutcome& outcome) -> QString {
    return outcome.sourceText() + QStringLiteral(" --> ") + outcome.destination;
  };
  const auto because = [](const FileOutcome& outcome) -> QString {
    return outcome.sourceText() + QStringLiteral(": ") + outcome.reason;
  };
  // The order of this table is the order of the report. std::function lets plain lambdas and one
  // with captures share a field.
  const struct {
    FileOutcome::Kind kind;
    const char* heading;
    std::function<QString(const FileOutcome&)> line;
  } sections[] = {
      {FileOutcome::Sorted, "Known files sorted: ", arrow},
      {FileOutcome::InPlace, "Already in place: ", arrow},
      {FileOutcome::Duplicate, "Duplicates of a file kept: ", arrow},
      {FileOutcome::UnknownKept, "Files not in database, kept: ", arrow},
      // A source that changed before its copy was not written at all.
      {FileOutcome::Changed, "Changed during the run, kept as they are: ",
       [&](const FileOutcome& outcome) -> QString {
         return outcome.destination.isEmpty() ? because(outcome) : arrow(outcome);
       }},
      {FileOutcome::LeftOut, "Files left out by filters: ",
       [](const FileOutcome& outcome) -> QString {
         return outcome.reason + QStringLiteral(": ") + outcome.sourceText();
       }},
      {FileOutcome::PassedOver, "Files passed over: ",
       [](const FileOutcome& outcome) -> QString {
         return outcome.sourceText() + QStringLiteral(" (") + outcome.reason + QLatin1Char(')');
       }},
      {FileOutcome::Failed, "Files failed: ", because},
  };
  // Every section goes through all outcomes, which keeps its lines in the order they were
  // recorded. The number in the heading is that of the lines gathered, not a counter's.
  for (const auto& section : sections) {
    QStringList section_lines;
    for (const FileOutcome& outcome : outcomes) {
      if (outcome.kind == section.kind) section_lines << section.line(outcome);
    }
    if (section_lines.isEmpty()) continue;
    lines << QLatin1String(section.heading) + QString::number(section_lines.size()) << rule
          << section_lines << QString();
  }
  // Deletion is a mark beside the kind, so a source listed here also appears in the section of its
  // outcome.
  if (counts.deleted != 0) {
    lines << QStringLiteral("Sources deleted: ") + QString::number(counts.deleted) << rule;
    for (const FileOutcome& outcome : outcomes) {
      if (outcome.deleted) lines << outcome.sourceText();
    }
    lines << QString();
  }
  if (!dropped_inputs.isEmpty()) {
    lines << QStringLiteral("Input folders not walked on their own: ") +
                 QString::number(dropped_inputs.size())
          << rule << dropped_inputs << QString();
  }
  if (!shortened_names.empty()) {
    lines << QStringLiteral("Names shortened to fit the file system: ") +
                 QString::number(shortened_names.size())
          << rule;
    for (const ShortenedName& name : shortened_names)
      lines << finalPath(name.full) + QStringLiteral(" --> ") + finalPath(name.shortened);
    lines << QString();
  }
  // This heading is written even when there are no errors. `errors` is one text with line breaks
  // of its own.
  lines << QStringLiteral("Errors: ") << rule << errors;
  const QByteArray text = lines.join(QLatin1Char('\n')).toUtf8();

  QByteArray records;
  // Compact JSON escapes line breaks inside strings, so each object stays on one line. Every
  // object carries all seven keys, with an empty string where there is no value.
  for (const FileOutcome& outcome : outcomes) {
    const QJsonObject object{{QStringLiteral("source"), outcome.source},
                             {QStringLiteral("member"), outcome.member},
                             {QStringLiteral("outcome"), keyOf(outcome.kind)},
                             {QStringLiteral("destination"), outcome.destination},
                             {QStringLiteral("md5"), outcome.md5},
                             {QStringLiteral("reason"), outcome.reason},
                             {QStringLiteral("deleted"), outcome.deleted}};
    records += QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
  }

  const QString folder = programFolders().reports_folder;
  const QString shown_folder = QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath());
  if (!QDir().mkpath(folder)) {
    report_error = QStringLiteral("Could not create the folder %1").arg(shown_folder);
    return;
  }
  QString problem;
  const QString partial_text = writePartial(folder, text, problem);
  // The records are not tried once the text has failed, so `problem` keeps the first cause.
  const QString partial_records =
      partial_text.isEmpty() ? QString() : writePartial(folder, records, problem);
  // Covers both failures, since a failed text leaves this name empty too. writePartial removes its
  // own file on failure, which leaves only a finished text to remove.
  if (partial_records.isEmpty()) {
    if (!partial_text.isEmpty()) QFile::remove(partial_text);
    report_error =
        QStringLiteral("Could not write the report in %1: %2").arg(shown_folder, problem);
    return;
  }
  // A rename never replaces an existing file here: a name taken by an
  // earlier report, or by its records, makes it try the next one.
  const QDateTime now = QDateTime::currentDateTime();
  // The time is read once before the loop, so attempts differ only in the form of the name; the
  // last one tried ends in "999 report".
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const QString stem = QDir(folder).filePath(reportStem(now, attempt));
    const QString text_path = stem + QStringLiteral(".log");
    const QString records_path_tried = stem + QStringLiteral(".jsonl");
    // Both names must be free, because the two files are matched by their common stem.
    if (pathIsTaken(text_path) || pathIsTaken(records_path_tried)) continue;
    if (!QFile::rename(partial_records, records_path_tried)) continue;
    if (!QFile::rename(partial_text, text_path)) {
      // The records go back, so that the pair is tried under the next name.
      QFile::rename(records_path_tried, partial_records);
      continue;
    }
    log_path = QFileInfo(text_path).absoluteFilePath();
    records_path = QFileInfo(records_path_tried).absoluteFilePath();
    return;
  }
  // With every name refused, the partial files are removed so that no hidden leftovers gather in
  // the reports folder.
  QFile::remove(partial_text);
  QFile::remove(partial_records);
  report_error = QStringLiteral("Could not give the report a name in %1").arg(shown_folder);
}

}  // namespace tw
