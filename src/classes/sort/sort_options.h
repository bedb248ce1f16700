#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace tw {

class ProgressSink;

// The options of one sort run, keyed like "settings.json". Every field starts
// at the run's default, so a key missing from the file keeps its default.
struct SortOptions {
  QStringList input_locations;
  bool traverse_subdirectories = true;
  QString output_location = QStringLiteral("sorted");
  bool include_filter_on = false;
  std::optional<QStringList> include_only;  // absent: GAME_EXTENSIONS
  bool exclude_filter_on = false;
  QStringList exclude;
  QStringList languages;
  std::optional<int> max_files_per_folder;
  int bundle_key_length = 3;
  QString output_folder_structure;
  QString output_filename_structure;  // set to the TOSEC structure by the constructor
  bool include_alternate = false;
  bool include_alternate_formats = true;
  bool include_rereleases = true;
  bool include_hacks = true;
  bool include_xrated = true;
  bool include_demos = true;
  bool include_bad_dumps = false;
  bool include_unknown_files = true;
  bool separate_unknown_files = true;
  bool retain_relative_structure = false;
  bool include_supplementary_files = false;
  bool delete_source_files = false;
  int max_archive_size = 1;  // megabytes
  // A member that lists or decodes to more is neither hashed nor written.
  int max_member_size = 64;  // megabytes
  bool short_filenames = false;
  bool use_camel_case = false;
  bool place_pok_files_in_pokes_subfolders = true;
  bool cache = true;
  ProgressSink* gui = nullptr;
  // Examine, filter and bundle only: nothing is written, moved or deleted and
  // no report is made (the command line's --dry-run). Never read from a file.
  bool dry_run = false;
  // The keys of the settings read that neither a sort nor the window knows,
  // by name: a misspelt key changes nothing, and is named.
  QStringList unknown_keys;

  SortOptions();

  // Whether a sort or the window reads `key` from a settings file.
  static bool knowsKey(const QString& key);
  // Reads a settings object (UTF-8 JSON). The window's own keys such as
  // "patterns" are passed over, and other keys noted in `unknown_keys`; a
  // malformed text or a value of the wrong type throws tw::ValueError naming
  // the key. Folders given as "~/..." are taken in the home folder.
  static SortOptions fromJson(const QByteArray& json);
  // Reads a settings file; a missing file gives the defaults.
  static SortOptions fromFile(const QString& path);
};

// A folder as a run compares it: absolute, cleaned and with its links
// resolved; one that does not exist is only made absolute and cleaned.
QString normalisedLocation(const QString& location);

// The input locations a run walks: normalised, each place once, and none
// inside another, since its files are walked with the other's.
struct InputLocations {
  QStringList walked;
  QStringList dropped;  // each followed by why, for the report
};
InputLocations normaliseInputLocations(const QStringList& locations);

}  // namespace tw
