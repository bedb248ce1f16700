// Where a sort run puts each file: the destination from the two patterns, the
// place of unknown files, shortening of overlong paths and the path styles.
#include <QDir>
#include <QFile>
#include <algorithm>
#include <climits>

#include "classes/archives/archive_handler.h"
#include "classes/files/file_writing.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/sort/sorter.h"
#include "functions/game_name_functions.h"
#include "settings.h"

namespace tw {

namespace {

const QString UNKNOWN_FILES_FOLDER = QStringLiteral("Unknown Files");

// The folder part of a path, as far as its last separator.
QString folderOf(const QString& path) {
  const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QDir::separator()));
  return cut < 0 ? QString() : path.left(cut);
}

QString lastComponent(const QString& path) {
  const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QDir::separator()));
  return path.mid(cut + 1);
}

bool isSeparator(QChar character) {
  return character == QLatin1Char('/') || character == QDir::separator();
}

// The part of `folder` below the input location it lies in, the deepest one
// when locations nest; only whole leading components are taken off, so "in"
// leaves "spin", "inside" and "in2" as they are.
QString belowInput(const QString& folder, const QStringList& locations) {
  int cut = -1;
  for (QString location : locations) {
    while (location.size() > 1 && isSeparator(location.back())) location.chop(1);
    if (location.isEmpty() || !folder.startsWith(location)) continue;
    if (folder.size() > location.size() && !isSeparator(folder.at(location.size())) &&
        !isSeparator(location.back()))
      continue;
    cut = std::max(cut, static_cast<int>(location.size()));
  }
  return cut < 0 ? folder : folder.mid(cut);
}

}  // namespace

QString Sorter::getDestination(GameFile* game_file, int game_name_length) {
  if (game_name_length < 0) game_name_length = MAX_GAME_NAME_LENGTH;
  const QString separator = QDir::separator();
  const bool catalogued = game_file->game && game_file->game->zxdb_id != 0;

  QString folder;
  if (catalogued || !options_.separate_unknown_files) {
    QString pattern = options_.output_folder_structure;
    // Only games and applications are divided by genre.
    if (pattern.contains(QStringLiteral("{Type}")) && pattern.contains(QStringLiteral("{Genre}"))) {
      const QString type = game_file->getType();
      if (type != QStringLiteral("Applications") && type != QStringLiteral("Games"))
        pattern.remove(QStringLiteral("{Genre}"));
    }
    folder = game_file->fillPattern(pattern, game_name_length);
  } else if (options_.retain_relative_structure) {
    folder = UNKNOWN_FILES_FOLDER + separator +
             belowInput(folderOf(game_file->src), options_.input_locations);
  } else {
    folder = UNKNOWN_FILES_FOLDER;
  }

  QString file_name;
  if (catalogued) {
    file_name = game_file->getOutputName(options_.output_filename_structure, game_name_length);
  } else if (game_file->file_in_archive) {
    // The member's own folders, without any that would climb out of the output.
    const QStringList member_folders = game_file->file_in_archive->getSafeFolders();
    if (!member_folders.isEmpty()) folder += separator + member_folders.join(separator);
    file_name = game_file->file_in_archive->getFileName();
  } else {
    file_name = lastComponent(game_file->src);
  }

  if (options_.short_filenames) {
    file_name = getMeaningfulEightLetterName(game_file->getGameName()) + QLatin1Char('.') +
                game_file->format.toUpper();
    QStringList levels = folder.split(separator);
    for (QString& level : levels) level = getMeaningfulEightLetterName(level);
    folder = levels.join(separator);
  }

  // Empty values leave doubled separators; "." and ".." taken from names
  // would leave the output folder.
  QStringList components;
  const QString joined = folder + separator + file_name;
  for (const QString& component : joined.split(separator)) {
    if (!component.isEmpty() && component != QLatin1String(".") && component != QLatin1String(".."))
      components << component;
  }
  QString relative = components.join(separator);
  if (options_.use_camel_case) relative = getCamelCasePath(relative);
  if (output_location_.isEmpty()) return relative;
  if (output_location_.endsWith(separator) || output_location_.endsWith(QLatin1Char('/')))
    return output_location_ + relative;
  return output_location_ + separator + relative;
}

bool Sorter::fitsFileSystem(const QString& absolute_path) {
#ifdef Q_OS_WIN
  return absolute_path.size() <= MAX_DESTINATION_PATH_LENGTH;
#else
  for (const QString& path : {absolute_path, partialPathFor(absolute_path)}) {
    const QByteArray bytes = QFile::encodeName(path);
    // PATH_MAX counts the terminating null.
    if (bytes.size() >= PATH_MAX) return false;
    for (const QByteArray& name : bytes.split('/')) {
      if (name.size() > NAME_MAX) return false;
    }
  }
  return true;
#endif
}

bool Sorter::shortenGameFileDestination(GameFile* game_file) {
  const QString full = game_file->getAbsoluteDestPath();
  if (fitsFileSystem(full)) return true;
  for (int length = MAX_GAME_NAME_LENGTH; length >= MIN_GAME_NAME_LENGTH; length -= 10) {
    game_file->dest = getDestination(game_file, length);
    const QString absolute = game_file->getAbsoluteDestPath();
    if (fitsFileSystem(absolute)) {
      shortened_names.push_back({full, absolute});
      return true;
    }
  }
  return false;
}

QString Sorter::getCamelCasePath(const QString& path) {
  QStringList pieces = path.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (QString& piece : pieces) piece[0] = piece.at(0).toUpper();
  return pieces.join(QString()).remove(QLatin1Char(','));
}

}  // namespace tw
