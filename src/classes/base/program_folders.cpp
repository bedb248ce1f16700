/*
 * Works out where a copy of the program finds its catalogue and keeps its settings, reports and
 * other files, and holds the one set in force for the process. A catalogue lying in the program's
 * own folder decides the layout: paths are then built below that folder, otherwise from the XDG
 * folders, home, the temporary folder and ../share. Locating just returns a value; it takes effect
 * once passed to the setter. The shared set has no lock, so set it before other threads read it.
 */
#include "classes/base/program_folders.h"

#include <QDir>
#include <QFileInfo>

namespace tw {

const QString TAPEWRIGHT_DB_PATH = QStringLiteral("tapewright.db");
const QString TAPEWRIGHT_MIN_DB_PATH = QStringLiteral("minified_database/tapewright.db");

namespace {

const QString APPLICATION_FOLDER = QStringLiteral("tapewright");
const QString SETTINGS_FILE = QStringLiteral("settings.json");
const QString REPORTS_FOLDER = QStringLiteral("logs");
const QString SCRATCH_FOLDER = QStringLiteral("_temp");
const QString HASH_CACHE = QStringLiteral("cache/hashes.db");
const QString DEFAULT_OUTPUT = QStringLiteral("sorted");
const QString USER_GUIDE = QStringLiteral("README.txt");

// The full catalogue in `folder`, else the small one; empty when neither is there.
QString catalogueIn(const QString& folder) {
  // The order is the preference: the full catalogue hides the small one when both are there.
  for (const QString& name : {TAPEWRIGHT_DB_PATH, TAPEWRIGHT_MIN_DB_PATH}) {
    const QString path = QDir(folder).filePath(name);
    if (QFileInfo(path).isFile()) return path;
  }
  return {};
}

// An XDG base folder: the variable when it holds an absolute path (the
// specification says to ignore a relative one), else its default below home.
QString xdgFolder(const char* variable, const QString& below_home) {
  // An unset variable reads as an empty text, which is not absolute, so it takes the default too:
  // with home /home/u, ".local/share" gives /home/u/.local/share.
  const QString value = qEnvironmentVariable(variable);
  if (QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
  return QDir::homePath() + QLatin1Char('/') + below_home;
}

QString applicationFolder(const char* variable, const QString& below_home) {
  return xdgFolder(variable, below_home) + QLatin1Char('/') + APPLICATION_FOLDER;
}

ProgramFolders& current() {
  // The values follow the field order of ProgramFolders, so a field added or moved there must be
  // matched here; the empty one is the hash cache.
  static ProgramFolders folders{true,      SETTINGS_FILE,  REPORTS_FOLDER,     SCRATCH_FOLDER,
                                {},        DEFAULT_OUTPUT, TAPEWRIGHT_DB_PATH, TAPEWRIGHT_DB_PATH,
                                USER_GUIDE};
  return folders;
}

}  // namespace

ProgramFolders locateProgramFolders(const QString& program_folder) {
  // Made absolute at once, so that a later change of working folder does not move the paths.
  const QDir program(QFileInfo(program_folder).absoluteFilePath());
  ProgramFolders folders;
  folders.catalogue = catalogueIn(program.path());
  folders.portable = !folders.catalogue.isEmpty();
  if (folders.portable) {
    // Named after the full catalogue even when the small one was found, so a full one put there
    // wins the next time.
    folders.own_catalogue = program.filePath(TAPEWRIGHT_DB_PATH);
    folders.settings_file = program.filePath(SETTINGS_FILE);
    folders.reports_folder = program.filePath(REPORTS_FOLDER);
    folders.scratch_folder = program.filePath(SCRATCH_FOLDER);
    folders.hash_cache = program.filePath(HASH_CACHE);
    folders.default_output = program.filePath(DEFAULT_OUTPUT);
    folders.user_guide = program.filePath(USER_GUIDE);
    return folders;
  }
  // A program in /usr/bin gets /usr/share/tapewright. The hash cache stays empty from here on,
  // which stands for the user's own.
  const QString shared =
      QDir::cleanPath(program.filePath(QStringLiteral("../share/") + APPLICATION_FOLDER));
  folders.own_catalogue = applicationFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) +
                          QLatin1Char('/') + TAPEWRIGHT_DB_PATH;
  folders.catalogue =
      QFileInfo(folders.own_catalogue).isFile() ? folders.own_catalogue : catalogueIn(shared);
  folders.settings_file = applicationFolder("XDG_CONFIG_HOME", QStringLiteral(".config")) +
                          QLatin1Char('/') + SETTINGS_FILE;
  folders.reports_folder = applicationFolder("XDG_STATE_HOME", QStringLiteral(".local/state")) +
                           QLatin1Char('/') + REPORTS_FOLDER;
  folders.scratch_folder = QDir::tempPath();
  // Not the working folder: started from a menu or from "/", that is no
  // place the user chose.
  folders.default_output = QDir::homePath() + QLatin1Char('/') + DEFAULT_OUTPUT;
  folders.user_guide = shared + QLatin1Char('/') + USER_GUIDE;
  return folders;
}

const ProgramFolders& programFolders() {
  return current();
}

void setProgramFolders(const ProgramFolders& folders) {
  // Assigned in place: references handed out earlier by programFolders() show the new values.
  current() = folders;
}

}  // namespace tw
