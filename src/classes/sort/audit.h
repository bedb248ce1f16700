#pragma once

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "classes/records/record_arena.h"
#include "classes/sort/sort_options.h"

namespace tw {

class Database;
class GameFile;
class ProgressSink;
class Sorter;

// What an audit finds a file to be. A damaged file is an archive member
// whose listed CRC-32 names a catalogue file but whose data is not that
// file's (or cannot be read). A file whose content the catalogue knows
// outside the scope counts as none of the others.
enum class AuditKind { Have, Misnamed, Damaged, Missing, Unknown, OutsideScope };

// The kind as the audit's lines and its CSV name it: "Have", "Misnamed"...
QString auditKindName(AuditKind kind);

// Which catalogue files an audit asks about. Empty lists take everything;
// the flags are the sort's filters, but all of them keep by default.
struct AuditScope {
  // Categories of the files' DATs (auditCategoryOf), matched whole or as
  // their first levels, in any case: "Compilations" takes "Compilations -
  // Games".
  QStringList categories;
  QStringList formats;  // lower-case extensions
  QStringList languages;
  bool include_alternate = true;
  bool include_rereleases = true;
  bool include_hacks = true;
  bool include_xrated = true;
  bool include_bad_dumps = true;
};

struct AuditOptions {
  QStringList folders;
  AuditScope scope;
  // Megabytes; a larger archive is not opened, as in a sort.
  int max_archive_size = SortOptions().max_archive_size;
  ProgressSink* progress = nullptr;
};

// One file of the folders, or one catalogue file missing from them.
struct AuditEntry {
  AuditKind kind = AuditKind::Unknown;
  QString file;      // the file, or "archive#member"; empty when missing
  QString name;      // the name the catalogue gives it; empty when unknown
  QString category;  // empty when unknown
  QString dat_name;  // of the DAT that lists it; empty when not known
  // Of the catalogue file; for an unknown file what the examination read.
  qint64 size = 0;
  QString crc32;
  QString md5;
  QString sha1;
};

// Have and missing of one category: files of the folders found as have or
// misnamed, and catalogue files in the scope with those found or missing.
struct AuditCategory {
  QString name;
  int have = 0;
  int misnamed = 0;
  int catalogue_files = 0;
  int missing = 0;
};

// The category of a catalogue file: the levels of its DAT's name between
// the machine and the format, such as "Games" or "Compilations - Games";
// without a DAT path, its type ("Games", "Applications"...).
QString auditCategoryOf(const GameFile& file);

// Compares folders with the catalogue. The folders are walked and their
// files, archive members included, examined as a sort run examines them; each
// file comes out as have (its content is catalogued and it bears the name the
// catalogue gives it), misnamed (content catalogued, name not), damaged, or
// unknown; then every catalogue file in the scope whose content no file had
// is missing. A member is counted as have or misnamed only once its data was
// read and found to be the catalogue file's.
class Audit {
 public:
  Audit(Database& database, AuditOptions options);
  ~Audit();
  Audit(const Audit&) = delete;
  Audit& operator=(const Audit&) = delete;

  // Failures of single files are noted in errors() and skipped(); a
  // catalogue that cannot be read throws.
  void run();
  // Stops the walk or the examination at the next file; may be called from
  // the progress sink.
  void cancel();
  bool cancelled() const;
  // run() failed because the catalogue could not be loaded.
  bool catalogueFailed() const;

  // The files of the folders in the order examined, then the missing ones in
  // catalogue order.
  const std::vector<AuditEntry>& entries() const { return entries_; }
  int count(AuditKind kind) const;
  // In order of their names.
  std::vector<AuditCategory> categories() const;
  const QString& errors() const;
  int skipped() const;
  // The archives over the size limit, which were not opened.
  const QStringList& archivesNotOpened() const { return archives_not_opened_; }

  // A Logiqx XML DAT of exactly the missing files, one game of one ROM each.
  void writeFixdat(const QString& path) const;
  // One row per entry with its kind.
  void writeCsv(const QString& path) const;

 private:
  bool inScope(const GameFile& catalogue_file) const;
  void judge(GameFile* game_file, const QString& path);
  // Whether the member's data is the catalogue file's, read through the
  // hash cache; a member that cannot be read is not, and says why in errors.
  bool memberIsIntact(const GameFile& member, const GameFile& catalogue_file, const QString& file);
  void addMissing();
  AuditCategory& categoryFor(const QString& name);
  QString fixdatName() const;
  // The catalogue's data of a found or missing file.
  void fillFromCatalogue(AuditEntry& entry, const GameFile& catalogue_file);

  // What a DAT folder of the catalogue gives its files: worked out once per
  // folder, which the catalogue's files share by the hundred.
  struct DatFolder {
    QString category;
    QString dat_name;
  };

  Database& database_;
  AuditOptions options_;
  std::unique_ptr<Sorter> run_;
  RecordArena arena_;  // copies of catalogue files, to name them
  std::vector<AuditEntry> entries_;
  QStringList archives_not_opened_;
  QMap<QString, AuditCategory> categories_;  // by name
  QSet<QString> found_md5s_;                 // of catalogue files whose content was found
  QHash<QString, DatFolder> dat_folders_;    // by the folder part of a TOSEC path
};

}  // namespace tw
