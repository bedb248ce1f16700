// Where a sort run puts each file: the destination from the two patterns, the
// place of unknown files, shortening of overlong paths and the path styles.
#include <QDir>
#include <algorithm>

#include "classes/archive_handler.h"
#include "classes/game.h"
#include "classes/game_file.h"
#include "classes/sorter.h"
#include "functions/game_name_functions.h"
#include "settings.h"

namespace tw {

namespace {

const QString UNKNOWN_FILES_FOLDER = QStringLiteral("Unknown Files");

// The folder part of a path, as far as its last separator.
QString folderOf(const QString& path) {
  // Windows paths may mix both separators, so the later of the two counts. Without any, cut is -1:
  // this function then returns an empty folder, and lastComponent the whole path.
  const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QDir::separator()));
  return cut < 0 ? QString() : path.left(cut);
}

QString lastComponent(const QString& path) {
  const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QDir::separator()));
  return path.mid(cut + 1);
}

}  // namespace

// Builds the folder and the file name apart, joins and tidies them as a relative path, and puts
// the output location in front last, so that shortening and camel case never alter the user's own
// folder. A negative length stands for the longest allowed.
QString Sorter::getDestination(GameFile* game_file, int game_name_length) {
  if (game_name_length < 0) game_name_length = MAX_GAME_NAME_LENGTH;
  const QString separator = QDir::separator();
  // A game whose zxdb_id is 0 counts as unknown: it keeps its own file name even when the folder
  // pattern is used for it.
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
    QString relative = folderOf(game_file->src);
    for (const QString& location : options_.input_locations) {
      if (!location.isEmpty()) relative.remove(location);
    }
    // The relative part may still begin with a separator, as /a does once /in is taken from /in/a;
    // the empty component is dropped below.
    folder = UNKNOWN_FILES_FOLDER + separator + relative;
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
    // Every folder level is shortened by itself, the unknown files folder and an archive member's
    // folders included.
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

// Retries with ever shorter game names, ten characters less each time, and stops at the first path
// that fits. The dest of the last attempt stays in the game file even when false is returned. An
// unknown file under the separate folder does not use the length, so an overlong one stays
// overlong.
bool Sorter::shortenGameFileDestination(GameFile* game_file) {
  QString absolute = game_file->getAbsoluteDestPath();
  if (absolute.size() > MAX_DESTINATION_PATH_LENGTH) {
    for (int length = MAX_GAME_NAME_LENGTH; length >= MIN_GAME_NAME_LENGTH; length -= 10) {
      game_file->dest = getDestination(game_file, length);
      absolute = game_file->getAbsoluteDestPath();
      if (absolute.size() <= MAX_DESTINATION_PATH_LENGTH) break;
    }
  }
  return absolute.size() <= MAX_DESTINATION_PATH_LENGTH;
}

// Raises the first letter of each word, joins the words and drops commas: "jet set willy, the.tap"
// becomes "JetSetWillyThe.tap". Skipping empty parts matters, since a doubled space would give a
// piece with no first character to raise.
QString Sorter::getCamelCasePath(const QString& path) {
  QStringList pieces = path.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (QString& piece : pieces) piece[0] = piece.at(0).toUpper();
  return pieces.join(QString()).remove(QLatin1Char(','));
}

}  // namespace tw
