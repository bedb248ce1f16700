// The report of a sort run: what it did not sort and what went wrong.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "classes/full_write.h"
#include "classes/game_file.h"
#include "classes/program_folders.h"
#include "classes/sorter.h"
#include "settings.h"

namespace tw {

namespace {

// The report's names in the order they are tried: the minute, then the
// second, then the second with a number, so that no report replaces another.
QString reportName(const QDateTime& time, int attempt) {
  if (attempt == 0) return time.toString(QStringLiteral("yyyy-MM-dd HH-mm")) + " report.log";
  const QString second = time.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
  if (attempt == 1) return second + QStringLiteral(" report.log");
  return second + QLatin1Char(' ') + QString::number(attempt) + QStringLiteral(" report.log");
}

}  // namespace

void Sorter::saveLog() {
  if (files_skipped == 0 && files_not_in_database.empty() && files_known_by_name.empty() &&
      errors.isEmpty() && files_left_out.empty() && passed_over.isEmpty() &&
      shortened_names.empty() && options_.unknown_keys.isEmpty() && !should_cancel)
    return;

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
  const auto known = [this](Match match) {
    return QString::number(known_counts[static_cast<std::size_t>(match)]);
  };
  lines << QStringLiteral("How files were known: md5 %1, crc32 %2, name %3, none %4")
               .arg(known(Match::Md5), known(Match::Crc32), known(Match::Name), known(Match::None))
        << QString();
  // A name match is no proof of content: these are the files to check.
  if (!files_known_by_name.empty()) {
    lines << QStringLiteral("Files known by name only, their content not in database: ") +
                 QString::number(files_known_by_name.size())
          << rule;
    for (const GameFile* game_file : files_known_by_name)
      lines << game_file->getSrcPathForLog() + QStringLiteral(" --> ") + game_file->getDestPath();
    lines << QString();
  }
  if (!files_not_in_database.empty()) {
    lines << QStringLiteral("Files not in database: ") +
                 QString::number(files_not_in_database.size())
          << rule;
    for (const GameFile* game_file : files_not_in_database)
      lines << game_file->getSrcPathForLog() + QStringLiteral(" --> ") +
                   (not_written_.contains(game_file) ? QStringLiteral("not written (see Errors)")
                                                     : game_file->getDestPath());
  }
  if (!passed_over.isEmpty()) {
    lines << QString()
          << QStringLiteral("Files passed over: ") + QString::number(passed_over.size()) << rule
          << passed_over;
  }
  if (!files_left_out.empty()) {
    lines << QString()
          << QStringLiteral("Files left out by filters: ") + QString::number(files_left_out.size())
          << rule;
    for (const LeftOutFile& file : files_left_out)
      lines << file.filter + QStringLiteral(": ") + file.path;
  }
  if (!shortened_names.empty()) {
    lines << QString()
          << QStringLiteral("Names shortened to fit the file system: ") +
                 QString::number(shortened_names.size())
          << rule;
    for (const ShortenedName& name : shortened_names)
      lines << name.full + QStringLiteral(" --> ") + name.shortened;
  }
  lines << QString() << QStringLiteral("Errors: ") << rule << errors;
  const QString text = lines.join(QLatin1Char('\n'));

  const QString folder = programFolders().reports_folder;
  if (!QDir().mkpath(folder)) {
    report_error = QStringLiteral("Could not create the folder %1")
                       .arg(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath()));
    return;
  }
  // Written whole under a hidden name first, so that no empty or partial
  // report is ever left under a report's name.
  const QString partial = QDir(folder).filePath(
      QStringLiteral(".report-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".partial");
  QFile file(partial);
  const QByteArray bytes = text.toUtf8();
  // Text mode writes the platform's line breaks.
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text) ||
      !writeAll(file, bytes) || !flushAll(file)) {
    report_error = QStringLiteral("Could not write the report in %1: %2")
                       .arg(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath()),
                            file.errorString());
    file.close();
    QFile::remove(partial);
    return;
  }
  file.close();
  // A rename never replaces an existing file here: a name taken by an
  // earlier report makes it try the next one.
  const QDateTime now = QDateTime::currentDateTime();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const QString path = QDir(folder).filePath(reportName(now, attempt));
    if (QFileInfo::exists(path)) continue;
    if (QFile::rename(partial, path)) {
      log_path = QFileInfo(path).absoluteFilePath();
      return;
    }
  }
  QFile::remove(partial);
  report_error = QStringLiteral("Could not give the report a name in %1")
                     .arg(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath()));
}

}  // namespace tw
