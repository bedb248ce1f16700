// The report of a sort run: what it did not sort and what went wrong.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "classes/errors.h"
#include "classes/game_file.h"
#include "classes/program_folders.h"
#include "classes/sorter.h"
#include "settings.h"

namespace tw {

void Sorter::saveLog() {
  if (files_skipped == 0 && files_not_in_database.empty() && errors.isEmpty() &&
      passed_over.isEmpty() && !should_cancel)
    return;

  const QString folder = programFolders().reports_folder;
  const QString name = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm")) +
                       QStringLiteral(" report.log");
  const QString path = folder + QDir::separator() + name;
  if (!QDir().mkpath(folder)) throw Error(QStringLiteral("Could not create folder ") + folder);

  const QString rule(20, QLatin1Char('-'));
  QString text =
      QStringLiteral("ZX Tapewright version: ") + ZX_TAPEWRIGHT_VERSION + QStringLiteral("\n\n") +
      QStringLiteral("Files sorted: ") + QString::number(files_sorted) + QLatin1Char('\n') +
      QStringLiteral("Files skipped: ") + QString::number(files_skipped) + QLatin1Char('\n');
  if (should_cancel) text += QStringLiteral("The run was stopped before its end.\n");
  text += QLatin1Char('\n');
  if (!files_not_in_database.empty()) {
    text += QStringLiteral("Files not in database: ") +
            QString::number(files_not_in_database.size()) + QLatin1Char('\n') + rule +
            QLatin1Char('\n');
    for (const GameFile* game_file : files_not_in_database)
      text += game_file->getSrcPathForLog() + QStringLiteral(" --> ") + game_file->getDestPath() +
              QLatin1Char('\n');
  }
  if (!passed_over.isEmpty()) {
    text += QStringLiteral("Files passed over: ") + QString::number(passed_over.size()) +
            QLatin1Char('\n') + rule + QLatin1Char('\n') + passed_over.join(QLatin1Char('\n')) +
            QLatin1Char('\n');
  }
  text += QStringLiteral("\nErrors: \n") + rule + QLatin1Char('\n') + errors;

  // Text mode writes the platform's line breaks.
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
    throw Error(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
  const QByteArray bytes = text.toUtf8();
  if (file.write(bytes) != bytes.size() || !file.flush())
    throw Error(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
  log_path = QFileInfo(path).absoluteFilePath();
}

}  // namespace tw
