#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "classes/base/errors.h"

namespace tw {

// The DATs whose names begin with this are read from folders and archives.
extern const QString TOSEC_DAT_NAME_PREFIX;
// Catalogue ids of games built from DATs start above this; lower ids are ZXDB's.
constexpr int FIRST_NON_ZXDB_ID = 9000000;

// A build stopped by its caller.
class BuildCancelled : public Error {
 public:
  BuildCancelled() : Error(QStringLiteral("Catalogue build interrupted")) {}
  QString kind() const override { return QStringLiteral("BuildCancelled"); }
};

// The DATs gave no file to catalogue: a build would write an empty catalogue
// over the one in place, so none is written.
class NothingToCatalogue : public Error {
 public:
  explicit NothingToCatalogue(const QStringList& problems)
      : Error(QStringLiteral("No file could be read from the DATs given")), problems_(problems) {}
  QString kind() const override { return QStringLiteral("NothingToCatalogue"); }
  // One line per malformed DAT or unreadable cheat file, as in the summary.
  const QStringList& problems() const { return problems_; }

 private:
  QStringList problems_;
};

// The output named would replace a file that is not a catalogue, or one of
// the build's own inputs: nothing is read or written.
class UnusableOutput : public Error {
 public:
  using Error::Error;
  QString kind() const override { return QStringLiteral("UnusableOutput"); }
};

struct CatalogueBuildOptions {
  QStringList inputs;               // DAT files, folders of DATs, zip archives of DATs
  QString output;                   // the catalogue file to write
  QString pokes_folder;             // collected .pok files; empty: no cheats
  QString publisher_aliases_path;   // empty: "publisher_aliases.csv" beside the program
  QString game_name_aliases_path;   // empty: "game_name_aliases.csv" beside the program
  QRegularExpression entry_filter;  // when valid and not empty, only matching file names
};

struct CatalogueBuildSummary {
  int dats = 0;             // DATs read
  int malformed_dats = 0;   // DATs that could not be read, skipped whole
  int other_dats = 0;       // DATs of other machines met in folders and archives
  int entries = 0;          // entries in the DATs read
  int skipped_entries = 0;  // entries whose extension is not a game format
  int entries_without_md5 = 0;
  int filtered_entries = 0;  // entries left out by the entry filter
  int games = 0;
  int releases = 0;
  int files = 0;         // files written (an MD5 listed twice in a release counts once)
  QStringList problems;  // one line per malformed DAT or unreadable cheat file
};

// Reports progress: the phase ("Reading", "Grouping", "Writing"), how far it
// is, of how much, and what is being worked on. Returning false cancels the
// build, which then raises BuildCancelled.
using BuildProgress =
    std::function<bool(const QString& phase, int done, int total, const QString& item)>;

// Builds a catalogue from TOSEC DATs. Every entry becomes a file record read
// from its TOSEC path; the files are grouped into one game per title and one
// release per publisher and year (parted further by country, translation and
// spelling of the title), and written in one transaction to a temporary file
// that replaces `output` only when the build has succeeded. An `output` that
// exists and is not a catalogue, or that is one of the inputs or of the DATs
// found in them, raises UnusableOutput before anything is read.
CatalogueBuildSummary buildCatalogue(const CatalogueBuildOptions& options,
                                     const BuildProgress& progress = {});

// The TOSEC path of an entry: the DAT's name with its " - " levels turned
// into folders, then the entry's file name, all joined by "\".
QString tosecPathForEntry(const QString& dat_name, const QString& entry_name);

}  // namespace tw
