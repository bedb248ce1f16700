#pragma once

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "classes/files/hash_cache.h"
#include "classes/files/write_queue.h"
#include "classes/records/record_arena.h"
#include "classes/sort/sort_options.h"

namespace tw {

// The shortest title tried when a destination is too long, and, on Windows,
// the longest destination allowed, in characters of its absolute form. Other
// systems allow what their own limits allow: 255 bytes a name and PATH_MAX.
constexpr int MIN_GAME_NAME_LENGTH = 30;
constexpr int MAX_DESTINATION_PATH_LENGTH = 240;

class ArchivedFile;
class ContentHasher;
class Database;
class GameFile;
class MemberBatches;
class MemberRemovals;
class ProgressSink;
class StagingFolder;

// A run's collection: game names in the order first met, each with its list
// of entries in the order added. An entry is a record of the run's own arena,
// or nullptr for an empty place left by a filter.
class CollectedFiles {
 public:
  using Entries = std::vector<GameFile*>;

  // The list for `name`, created empty when missing.
  Entries& operator[](const QString& name) {
    auto found = index_.constFind(name);
    if (found != index_.constEnd()) return lists_[*found].second;
    index_.insert(name, lists_.size());
    lists_.emplace_back(name, Entries{});
    return lists_.back().second;
  }
  bool contains(const QString& name) const { return index_.contains(name); }
  bool empty() const { return lists_.empty(); }
  auto begin() { return lists_.begin(); }
  auto end() { return lists_.end(); }
  auto begin() const { return lists_.begin(); }
  auto end() const { return lists_.end(); }

 private:
  std::vector<std::pair<QString, Entries>> lists_;
  QHash<QString, std::size_t> index_;
};

// What became of every game file a run met, a plain file or an archive
// member of a game format: each counts under exactly one heading, and each
// heading counts the lines of its section of the report.
struct RunCounts {
  int sorted = 0;            // catalogued files written into the output
  int already_in_place = 0;  // the output held the same content already
  int duplicates = 0;        // the same content as another file of the run
  int filtered = 0;          // left out by a filter, the format lists included
  int unknown_kept = 0;      // not in the catalogue, written into the output
  int failed = 0;            // could not be examined or written
  int not_examined = 0;      // passed over: the run stopped first, an archive too large
  int changed = 0;           // its source changed during the run and stays as it is
  int total() const {
    return sorted + already_in_place + duplicates + filtered + unknown_kept + failed +
           not_examined + changed;
  }
  // Sources deleted, each counted under one of the headings above as well.
  int deleted = 0;
};

// What became of one game file the run met.
struct FileOutcome {
  enum Kind { Sorted, InPlace, Duplicate, LeftOut, UnknownKept, Failed, PassedOver, Changed };
  Kind kind = Failed;
  QString source;        // the file, or the archive that holds it
  QString member;        // its path in the archive; empty for a plain file
  QString destination;   // where its content lies after the run; empty: nowhere
  QString md5;           // empty when the run did not learn it
  QString reason;        // the filter, the failure or why it was passed over
  bool deleted = false;  // the source is gone
  // "archive#member", or the plain file's path.
  QString sourceText() const {
    if (member.isEmpty()) return source;
    return source + QLatin1Char('#') + member;
  }
};

// One sort run: from the options to the sorted output tree and the report.
// Its behaviour is spread by concern over sorter.cpp (the run and its
// phases), sorter_destination.cpp (destination paths), sorter_filters.cpp
// (collection filters), sorter_bundling.cpp (bundle depth), sorter_cleanup.cpp
// (source deletion, supplementary and cheat files, data safety of the writes)
// and sorter_report.cpp (the report).
class Sorter {
 public:
  // With no options, "settings.json" in the working folder is read. The
  // catalogue is shared by every run of the process.
  Sorter(Database& database, std::optional<SortOptions> options = std::nullopt);
  Sorter(const Sorter&) = delete;
  Sorter& operator=(const Sorter&) = delete;
  ~Sorter();

  void sortFiles();
  void cancel() { should_cancel = true; }
  QStringList getInputFiles(const std::optional<QStringList>& locations = std::nullopt);
  std::vector<GameFile*> getGameFilesFromInputPath(const QString& path);
  // Examines the candidate paths in order, the plain files hashed ahead, and
  // hands each path's records to `take`. Stops when the run is cancelled or
  // `take` gives false; a path whose examination or `take` fails is noted in
  // `errors` and `files_skipped`. The sort collects the records, an audit
  // judges them.
  using RecordsTaker =
      std::function<bool(const QString& path, const std::vector<GameFile*>& game_files)>;
  void examineFiles(const QStringList& paths, const RecordsTaker& take);
  // How the examination knew a file: by the MD5 of its content, by the
  // CRC-32 its archive lists, by its name, or not at all.
  enum class Match { None, Md5, Crc32, Name };
  struct Examined {
    GameFile* file;
    Match match;
  };
  // The records getGameFilesFromInputPath gives, each with how it was known.
  std::vector<Examined> examineInputPath(const QString& path);
  CollectedFiles collectFiles(const QStringList& paths);
  // Adds one examined record to the collection: as a duplicate source of an
  // equal entry, or as a copy of its own with a further-dump name when its
  // name is given already or is the catalogue's name of other content.
  void addToCollection(CollectedFiles& collection, GameFile* game_file, bool tosec_compliant);
  void redistributeFiles();
  // The non-empty entries in the order the redistribution writes them: by
  // `dest`, entries of equal `dest` in collection order.
  std::vector<GameFile*> getRedistributionOrder() const;
  void copyFile(GameFile* game_file);
  // `batches`, when given, supplies the members of archives written in one
  // extraction per archive.
  void unpackFile(GameFile* game_file, MemberBatches* batches = nullptr);
  bool checkOutputPath();
  void renameOutputLocation();
  // Why the output, an input too, cannot be swapped with the folder
  // `temporary` it is sorted into: the two renames of the swap work only
  // within one file system, so a mount point, or a temporary folder on
  // another device, would be copied across and then fail. Empty when it can.
  static QString outputSwapProblem(const QString& output, const QString& temporary);
  // After a stopped run whose output is an input too, the temporary folder
  // holding what it sorted, which the next run finishes; empty otherwise.
  QString unfinishedSwapFolder() const;
  std::vector<GameFile*> getFilesArray() const;
  int getCollectedFilesCount() const;
  int getInputFilesCount() const { return input_files.size(); }

  // Destination paths.
  QString getDestination(GameFile* game_file, int game_name_length = -1);
  // Shortens the title of a destination the file system cannot take, and
  // notes the name in `shortened_names`. False when the destination stays too
  // long even at the shortest title.
  bool shortenGameFileDestination(GameFile* game_file);
  // Whether the file system takes `absolute_path`, the partial name it is
  // written under first included.
  static bool fitsFileSystem(const QString& absolute_path);
  static QString getCamelCasePath(const QString& path);

  // Collection filters.
  void filterCollectedFiles();
  std::vector<GameFile*> filterOutAlternateFormats(const std::vector<GameFile*>& files) const;
  GameFile* getBestCandidate(const std::vector<GameFile*>& files) const;
  // The filter that leaves `entry` out, in a collector's words; empty when
  // none does.
  QString leftOutBy(const GameFile& entry, int min_release_seq) const;

  // Bundling.
  int getBundleDepth() const;

  // Source clean-up, supplementary files and cheat files.
  // Keeps the state of a source as the examination found it, with the
  // listing that `listing` gives of an archive: a source is deleted only
  // while it is in that state, and one never noted is never deleted.
  void noteExamined(const QString& path, const QList<ArchivedFile>* listing = nullptr);
  // `with_own` off keeps the record's own source: only its duplicates go.
  // With archive members, only marks them: removeSourceMembers() deletes them.
  // A source that changed since it was examined stays, and is reported and
  // counted as changed during the run.
  void removeAllSourceFiles(GameFile* game_file, bool with_own = true);
  // Deletes the archive members whose content the run placed, each archive
  // rewritten once; a failure is reported and stops only its archive.
  void removeSourceMembers();
  void removeFile(const QString& path);
  // Removes the input folders that this run emptied, and then each parent
  // that this left empty; the input folders themselves stay.
  void removeEmptyDirs();
  void copySupplementaryFiles(GameFile* game_file);
  void extractPokFile(GameFile* game_file);

  // The report. A report that cannot be written leaves no file behind and
  // sets `report_error` instead of ending the run.
  void saveLog();

  const SortOptions& options() const { return options_; }
  // The run failed because its catalogue could not be loaded: nothing was
  // written.
  bool cacheLoadFailed() const { return cache_load_failed_; }
  RecordArena& arena() { return arena_; }

  ProgressSink* gui = nullptr;
  // The examination gives every record its destination; a caller that only
  // identifies files turns this off.
  bool name_destinations = true;
  QStringList input_files;
  CollectedFiles collected_files;
  std::vector<GameFile*> files_not_in_database;
  // Records of catalogued games whose content the catalogue does not hold:
  // known by their TOSEC-style names only.
  std::vector<GameFile*> files_known_by_name;
  // How many examined records were known each way, indexed by Match.
  std::array<int, 4> known_counts{};
  // What became of every game file met, in the order the run settled it.
  std::vector<FileOutcome> outcomes;
  // Destinations whose title was cut to fit the file system.
  struct ShortenedName {
    QString full;
    QString shortened;
  };
  std::vector<ShortenedName> shortened_names;
  QString errors;
  int files_sorted = 0;
  int files_skipped = 0;
  RunCounts counts;
  bool should_cancel = false;
  QString original_output_location;  // empty: absent
  QString backup_location_name;      // empty: absent
  QString log_path;
  // The report's machine-readable twin beside it: one JSON object a line.
  QString records_path;
  QString report_error;  // empty: the report was written, or none was needed
  // Input locations not walked on their own, each followed by why: their
  // files are walked with another location's.
  QStringList dropped_inputs;
  // Where a path of the output in force lies once the run has ended: a
  // swapped output's temporary folder takes the output's name.
  QString finalPath(const QString& path) const;

 private:
  Database& database_;
  SortOptions options_;
  RecordArena arena_;                      // the run's own records
  std::unique_ptr<ContentHasher> hasher_;  // during the examination only
  std::future<void> cache_loading_;        // valid until the catalogue is loaded
  // Where archive members pass on their way into the output, during the
  // redistribution; made at the first member.
  std::unique_ptr<StagingFolder> staging_;
  std::unique_ptr<MemberRemovals> member_removals_;
  QString stagingFolder();
  bool cache_load_failed_ = false;

  // Waits until the catalogue has loaded, and passes on a failure to load it.
  // Throws StopRequested when a stop comes first.
  void waitForCache();
  // The run is to end early: cancelled, or a stop was asked for.
  bool stopping();
  // Records a failure of one input path, or of one record it gave, in
  // `errors` and `files_skipped`.
  void noteExaminationFailure(const QString& path, const QString& description,
                              const GameFile* game_file = nullptr, const QString& member = {});
  // A name the walk takes: of a game format or an archive.
  static bool isCandidateName(const QString& name);
  // Lists `folder` with the system's own calls: a folder that cannot be read
  // is a failure, and so is a name of a subfolder or candidate that is not
  // UTF-8 and cannot keep its bytes; one that can is noted. False when the
  // folder cannot be read.
  bool checkFolderNames(const QString& folder);

  // The outcome of each game file. A record is found again by its source:
  // a plain file or an archive's only member by its path, any other member
  // by itself.
  std::size_t record(FileOutcome outcome, const GameFile* game_file = nullptr);
  // The entry, and every file of the same content met before it, end alike.
  void recordWithDuplicates(const GameFile* entry, FileOutcome::Kind kind, const QString& reason,
                            const QString& destination = {});
  void reclassify(std::size_t index, FileOutcome::Kind kind, const QString& reason,
                  const QString& destination);
  std::optional<std::size_t> outcomeOf(const GameFile* game_file) const;
  std::optional<std::size_t> outcomeOfPath(const QString& path) const;
  std::optional<std::size_t> outcomeOfMember(const ArchivedFile* member) const;
  void markDeleted(std::optional<std::size_t> index);
  QHash<QString, std::size_t> outcome_by_path_;
  QHash<const ArchivedFile*, std::size_t> outcome_by_member_;
  // The files of an entry's content met after it, by entry.
  QHash<const GameFile*, std::vector<const GameFile*>> duplicates_;
  // The output was put in the place of the original one.
  bool swapped_ = false;
  // One progress total for the whole run, which only grows: a step for each
  // candidate path examined, and one for each record it gave.
  qint64 progress_examined_ = 0;
  qint64 progress_records_ = 0;

  // A file of this extension is sorted: it is in the include list in force
  // and not in the exclude list in force.
  bool isSortedFormat(const QString& ext) const;

  // Placing files into an output that may hold files already
  // (sorter_placement.cpp). Nothing there is ever replaced: a file whose
  // content lies under one of its names is in place already; otherwise it
  // takes its name, or the next free further-dump name where another file
  // holds it.
  // Writes the entry's content to `partial`, through `handle` where it is
  // not -1, and gives the MD5 of the bytes written.
  using Writer = std::function<QString(const QString& partial, int handle)>;
  struct Placement {
    QString path;  // where the file lies now
    bool written = false;
  };
  void startRedistribution(const std::vector<GameFile*>& files);
  // Carries a supplementary or cheat file to `target`, or to the next
  // numbered name where a different file lies there; one that is moved goes
  // once its content is there.
  void carryFile(const QString& from, const QString& target, bool move);
  // Where the entry's cheat file goes.
  QString cheatFilePath(const GameFile* game_file) const;
  Placement placeEntry(GameFile* game_file, const Writer& write);
  // The first steps of placeEntry: where the entry's content lies already in
  // the output, or nothing; `planned_free` tells that its planned name was
  // free a moment ago.
  std::optional<Placement> findPlaced(GameFile* game_file, bool& planned_free);
  // The first name from the further-dump mark `number` on that is neither
  // taken nor another entry's; `number` becomes that name's mark.
  QString freeName(GameFile* game_file, int& number, bool planned_free = false);
  // Claims `target` and creates its folder, for a write to come.
  void prepareWrite(const QString& target);
  // Whether something lies at `path`, in a folder that is one of
  // new_folders_ when `in_new_folder`.
  bool isTaken(const QString& path, bool in_new_folder) const;
  // Writes the entry under `target` and the names after it, from the
  // further-dump mark `number` on.
  Placement writeFrom(GameFile* game_file, const Writer& write, QString target, int number);
  // A plain file whose copy goes on on the write queue's thread.
  struct PendingCopy {
    GameFile* game_file;
    QString target;
    int number;
  };
  // Places a plain file: at once when it is in place already, else by a copy
  // added to `copies`.
  void startCopy(GameFile* game_file, WriteQueue& copies, std::deque<PendingCopy>& pending);
  // The placement of the oldest copy of `copies`, once it has ended.
  void finishCopy(const PendingCopy& copy, const WriteQueue::Result& result);
  // The entry's file lies at `placement`: count it, follow its new name and
  // delete its sources when asked.
  void finishPlacement(GameFile* game_file, const Placement& placement);
  // The file's name with the further-dump mark `number` (0: none) that the
  // naming rules give, in the folder of its destination.
  QString furtherDumpName(GameFile* game_file, int number);
  // `path` is a regular file with the entry's content: the same size, then
  // the same MD5.
  bool holdsContent(const QString& path, GameFile* game_file);
  QString sourceMD5(GameFile* game_file);
  QString memberMD5(const ArchivedFile& member);
  // The content's MD5 of a duplicate source; for an archive, of its one member.
  QString wholeSourceMD5(const QString& path);
  // Before a source goes, its content is shown to be the one placed: sources
  // that are not stay, and are reported. False when the record's own source
  // is among them.
  bool keepUnprovenSources(GameFile* game_file, const QString& placed);
  bool tosecCompliantNames() const;
  // The destination of every entry and every path written in this run, so
  // that a renamed file keeps clear of names other entries are to take.
  QSet<QString> claimed_paths_;
  // Output folders looked at, and those known to exist.
  QSet<QString> visited_folders_;
  // Folders of cheat and supplementary files cleared of what ended runs left.
  QSet<QString> carry_folders_;
  QSet<QString> output_folders_;
  // Output folders that did not exist when the run first looked at them, and
  // every path the run has written or queued there: in such a folder only the
  // run's own files can lie, so a name it never wrote needs no look at the
  // disk. The no-replace rename still guards against another run's file.
  QSet<QString> new_folders_;
  QSet<QString> written_paths_;
  // Input folders that held no cheat file when the input was traversed: the
  // collector's own cheat files of their sources are not looked for.
  QSet<QString> folders_without_cheats_;
  void noteCheatFiles(const QString& folder, const QFileInfoList& files);
  // The collector's own cheat files of a source: beside it, or in the
  // "POKES" folder beside it.
  QStringList ownCheatFiles(const QString& source) const;
  // The state of each plain file whose digest the examination read, when
  // that state is sure to be the digest's, by path.
  QHash<QString, FileStamp> examined_stamps_;
  const FileStamp* examinedStamp(const GameFile* game_file) const;
  // The record examined of each entry of the collection, which is given the
  // place its file took.
  QHash<const GameFile*, GameFile*> examined_records_;
  // MD5s read from archive members, by member.
  QHash<const ArchivedFile*, QString> member_md5s_;

  // A source as examined. Its stamp alone tells that it is unchanged only
  // when its times are older than the examination by more than a timestamp
  // step: a file written within a step may change again without a change of
  // its times, and is then read again before it goes.
  struct SourceState {
    FileStamp stamp;
    bool recent = false;
    bool archive = false;
    QByteArray listing;  // a digest of an archive's entries as examined
  };
  QHash<QString, SourceState> source_states_;
  qint64 examination_start_ns_ = 0;
  // The source at `path` is as examined; a recent one still holds the
  // content `placed_md5` gives (a plain file), or the entries examined (an
  // archive).
  bool unchangedSinceExamined(const QString& path, const std::function<QString()>& placed_md5);
  // A source that stays because it changed during the run; `index` is its
  // outcome.
  void keepChanged(const QString& source, std::optional<std::size_t> index);
  // Input folders that this run deleted or moved a file from.
  QSet<QString> emptied_folders_;

  // Derived at construction.
  QStringList formats_;
  QStringList excluded_formats_;
  qint64 max_archive_size_bytes_ = 0;
  qint64 max_member_size_bytes_ = 0;
  int max_files_per_folder_ = 0;
  QString output_location_;  // the one in force (the "_temp" one during a swap)
};

}  // namespace tw
