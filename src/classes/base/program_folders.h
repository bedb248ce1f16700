#pragma once

#include <QString>

namespace tw {

// The shipped catalogues' file names, beside the program or relative to the
// working folder. The full one is also the catalogue's default.
extern const QString TAPEWRIGHT_DB_PATH;
// A smaller catalogue, used when the full one is missing.
extern const QString TAPEWRIGHT_MIN_DB_PATH;

// Where a copy of the program finds and keeps its files. A portable copy, one
// whose folder holds its catalogue (as a build folder does), keeps everything
// beside itself. An installed copy reads what it ships from share/tapewright
// beside its bin folder and keeps the user's files in the user's folders, so
// that it writes neither beside itself nor into the folder it is started from.
struct ProgramFolders {
  bool portable = true;
  // The window's settings file.
  QString settings_file;
  // Where sort runs write their reports.
  QString reports_folder;
  // Where archive members are unpacked for a moment.
  QString scratch_folder;
  // The hash cache; empty for the one in the user's cache folder.
  QString hash_cache;
  // The output folder the window proposes before the user has chosen one.
  QString default_output;
  // The catalogue to open; empty when none was found.
  QString catalogue;
  // Where a catalogue of the user's own goes; it wins over a shipped one.
  QString own_catalogue;
  // The user guide the window opens.
  QString user_guide;
};

// The folders of the copy whose executable lies in `program_folder`. An
// installed copy follows the XDG variables of the environment.
ProgramFolders locateProgramFolders(const QString& program_folder);

// The folders in force in this process. Until a program sets them, they are
// names relative to the working folder, as for a portable copy started in its
// own folder, except for the hash cache, which is the user's.
const ProgramFolders& programFolders();
void setProgramFolders(const ProgramFolders& folders);

}  // namespace tw
