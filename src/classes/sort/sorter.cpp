#include "classes/sort/sorter.h"

#include <cxxabi.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <typeinfo>

#include "classes/archives/archive_handler.h"
#include "classes/base/errors.h"
#include "classes/base/program_folders.h"
#include "classes/base/progress_sink.h"
#include "classes/base/stop_request.h"
#include "classes/catalogue/database.h"
#include "classes/files/content_hasher.h"
#include "classes/files/file_writing.h"
#include "classes/files/hash_cache.h"
#include "classes/files/staging_folder.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "classes/sort/file_bundler.h"
#include "functions/file_name_bytes.h"
#include "settings.h"

namespace tw {

namespace {

// Candidate paths and entries between two progress reports.
constexpr int PROGRESS_STEP = 100;
// Copies of plain files under way at once, at most.
constexpr std::size_t COPIES_AHEAD = 32;

void say(const QString& line) {
  std::printf("%s\n", qUtf8Printable(line));
  std::fflush(stdout);
}

QString joinPath(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator())) return folder + name;
  return folder + QDir::separator() + name;
}

QString withoutTrailingSeparators(QString path) {
  while (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QDir::separator())))
    path.chop(1);
  return path;
}

QString lastComponent(const QString& path) {
  const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

// The text after the last dot of a name, lower-cased; dots that begin the name
// do not count, so ".tap" has no extension.
QString extensionOf(const QString& name) {
  int start = 0;
  while (start < name.size() && name.at(start) == QLatin1Char('.')) ++start;
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < start) return {};
  return name.mid(dot + 1).toLower();
}

// The kind of a failure and its message, ending with a line break.
QString describeFailure(const std::exception& failure) {
  if (const auto* error = dynamic_cast<const Error*>(&failure))
    return error->kind() + QStringLiteral(": ") + error->message() + QLatin1Char('\n');
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(typeid(failure).name(), nullptr, nullptr, &status), std::free);
  const QString kind = QString::fromUtf8(status == 0 ? name.get() : typeid(failure).name());
  return kind + QStringLiteral(": ") + QString::fromLocal8Bit(failure.what()) + QLatin1Char('\n');
}

// Every field of a file record, into a new record of `arena`.
GameFile* cloneRecord(RecordArena& arena, const GameFile& source) {
  GameFile* copy = arena.make<GameFile>();
  copy->path = source.path;
  copy->game = source.game;
  copy->release = source.release;
  copy->release_seq = source.release_seq;
  copy->wos_name = source.wos_name;
  copy->wos_zipped_name = source.wos_zipped_name;
  copy->wos_path = source.wos_path;
  copy->tosec_path = source.tosec_path;
  copy->content_desc = source.content_desc;
  copy->is_demo = source.is_demo;
  copy->release_date = source.release_date;
  copy->machine_type = source.machine_type;
  copy->language = source.language;
  copy->part = source.part;
  copy->side = source.side;
  copy->mod_flags = source.mod_flags;
  copy->alt_mod_flag = source.alt_mod_flag;
  copy->notes = source.notes;
  copy->format = source.format;
  copy->size = source.size;
  copy->md5 = source.md5;
  copy->crc32 = source.crc32;
  copy->sha1 = source.sha1;
  copy->src = source.src;
  copy->dest = source.dest;
  copy->alt_dest = source.alt_dest;
  copy->file_is_alone_in_archive = source.file_is_alone_in_archive;
  copy->file_in_archive = source.file_in_archive;
  copy->alt_src = source.alt_src;
  copy->alt_files_in_archives = source.alt_files_in_archives;
  copy->bundled_times = source.bundled_times;
  return copy;
}

// The run's own copy of a catalogue file record, attached to the catalogue's
// game and release, with nothing of a previous run in it.
GameFile* runCopyOf(RecordArena& arena, const GameFile& catalogue_file, Game* game) {
  GameFile* copy = cloneRecord(arena, catalogue_file);
  copy->game = game;
  const int seq = catalogue_file.release_seq;
  if (seq >= 0 && static_cast<std::size_t>(seq) < game->releases.size())
    copy->release = game->releases[seq];
  copy->src.clear();
  copy->dest.clear();
  copy->alt_dest.clear();
  copy->alt_mod_flag.clear();
  copy->bundled_times = 0;
  copy->alt_src.clear();
  copy->alt_files_in_archives.clear();
  copy->file_in_archive.reset();
  copy->file_is_alone_in_archive = false;
  return copy;
}

// The file system a path lies on: its device and, where the system tells,
// its mount, since a bind mount shares its device with the folder it shows.
struct FileSystemId {
  dev_t device;
  quint64 mount;
  bool operator!=(const FileSystemId& other) const {
    return device != other.device || mount != other.mount;
  }
};

std::optional<FileSystemId> fileSystemOf(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
#ifdef STATX_MNT_ID
  struct statx status {};
  if (::statx(AT_FDCWD, native.constData(), 0, STATX_MNT_ID, &status) != 0) return std::nullopt;
  const quint64 mount = (status.stx_mask & STATX_MNT_ID) != 0 ? status.stx_mnt_id : 0;
  return FileSystemId{makedev(status.stx_dev_major, status.stx_dev_minor), mount};
#else
  struct stat status {};
  if (::stat(native.constData(), &status) != 0) return std::nullopt;
  return FileSystemId{status.st_dev, 0};
#endif
}

}  // namespace

Sorter::Sorter(Database& database, std::optional<SortOptions> options)
    : database_(database),
      options_(options ? std::move(*options)
                       : SortOptions::fromFile(QStringLiteral("settings.json"))),
      member_removals_(std::make_unique<MemberRemovals>()) {
  gui = options_.gui;

  formats_ = options_.include_filter_on ? options_.include_only.value_or(GAME_EXTENSIONS)
                                        : GAME_EXTENSIONS;
  if (options_.exclude_filter_on) excluded_formats_ = options_.exclude;
  max_archive_size_bytes_ = qint64(options_.max_archive_size) * 1024 * 1024;
  max_member_size_bytes_ = qint64(options_.max_member_size) * 1024 * 1024;
  max_files_per_folder_ = options_.max_files_per_folder.value_or(0);
  // The "POKES" folder takes one place in every folder.
  if (options_.place_pok_files_in_pokes_subfolders && max_files_per_folder_ != 0)
    --max_files_per_folder_;
  // Overlapping inputs would make every file a duplicate of itself.
  const InputLocations inputs = normaliseInputLocations(options_.input_locations);
  options_.input_locations = inputs.walked;
  dropped_inputs = inputs.dropped;
  output_location_ = options_.output_location;
  const QString output = normalisedLocation(options_.output_location);
  if (options_.input_locations.contains(output)) {
    original_output_location = output;
    output_location_ =
        withoutTrailingSeparators(original_output_location) + QStringLiteral("_temp");
  }
  // The table names "dsk" twice, at its place of preference and again.
  QStringList shown_formats = formats_;
  shown_formats.removeDuplicates();
  say(QStringLiteral("Formats to sort: ") + shown_formats.join(QStringLiteral(", ")));
  say(QStringLiteral("Formats never sorted: ") + excluded_formats_.join(QStringLiteral(", ")));

  errors.clear();
  if (!original_output_location.isEmpty()) {
    errors = outputSwapProblem(original_output_location, output_location_);
    if (!errors.isEmpty()) return;
  }
  if (!checkOutputPath()) return;
  if (options_.cache) {
    if (gui) gui->updateProgressBar(0, 0, QStringLiteral("Loading database cache..."));
    // The catalogue loads on a second thread while the input is traversed and
    // its first files are hashed; nothing asks the catalogue before
    // waitForCache().
    cache_loading_ = std::async(std::launch::async, [this] { database_.loadCache(); });
  }
}

// A loading still running is waited for by the future's destructor.
Sorter::~Sorter() {
  HashCache::finishRun();
}

bool Sorter::stopping() {
  if (stopRequested()) should_cancel = true;
  return should_cancel;
}

void Sorter::waitForCache() {
  if (!cache_loading_.valid()) return;
  // A stop does not wait for the catalogue: it ends the run's loops.
  while (cache_loading_.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    throwIfStopRequested();
  try {
    cache_loading_.get();
  } catch (...) {
    cache_load_failed_ = true;
    throw;
  }
}

void Sorter::sortFiles() {
  if (input_files.isEmpty()) input_files = getInputFiles();
  collected_files = collectFiles(input_files);
  // Every filter option acts on its own, whatever the others say.
  filterCollectedFiles();
  if (max_files_per_folder_ != 0) {
    FileBundler bundler(max_files_per_folder_, getBundleDepth(), options_.bundle_key_length);
    bundler.bundleFilesInEqualFolders(collected_files);
  }
  if (options_.dry_run) return;
  redistributeFiles();
  // The report is written whatever fails from here on.
  const auto finishing = [this](const QString& what, const std::function<void()>& step) {
    try {
      step();
    } catch (const StopRequested&) {
      should_cancel = true;
    } catch (const std::exception& failure) {
      errors += QStringLiteral("Error while ") + what + QStringLiteral(":\n") +
                describeFailure(failure) + QLatin1Char('\n');
    }
  };
  // A run that stops leaves every archive whole: what it placed is found
  // already in place by the next run, which deletes it then.
  if (!stopping())
    finishing(QStringLiteral("removing sorted archive members"), [this] { removeSourceMembers(); });
  if (options_.delete_source_files)
    finishing(QStringLiteral("removing emptied folders"), [this] { removeEmptyDirs(); });
  // A stopped run leaves both folders as they are: what it sorted waits in
  // the temporary folder, which the next run fills further and then swaps.
  if (!original_output_location.isEmpty() && !stopping()) {
    finishing(QStringLiteral("swapping the output folder"), [this] {
      renameOutputLocation();
      swapped_ = true;
    });
  }
  for (FileOutcome& outcome : outcomes) outcome.destination = finalPath(outcome.destination);
  saveLog();
}

QStringList Sorter::getInputFiles(const std::optional<QStringList>& locations) {
  QStringList candidates;
  const QDir::Filters files_filter = QDir::Files | QDir::Hidden | QDir::System;
  const QDir::Filters folders_filter = QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden;
  for (const QString& location : locations.value_or(options_.input_locations)) {
    if (stopping()) break;
    if (gui) gui->updateProgressBar(0, 0, QStringLiteral("Traversing ") + location);
    // Top-down: a folder's own files, then each subfolder in turn.
    QStringList pending{location};
    while (!pending.isEmpty() && !stopping()) {
      const QString folder = pending.takeFirst();
      if (!checkFolderNames(folder)) continue;
      const QDir dir(folder);
      const QFileInfoList files = dir.entryInfoList(files_filter, QDir::NoSort);
      noteCheatFiles(withoutTrailingSeparators(folder), files);
      for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        if (!isCandidateName(name)) continue;
        const QString path = joinPath(folder, name);
        // A FIFO, socket or device (or a link to one, or to nothing) is
        // never opened: reading it could wait for ever or never end.
        if (file.isFile()) {
          candidates << path;
        } else {
          record({FileOutcome::PassedOver, path, {}, {}, {}, QStringLiteral("not a regular file")});
        }
      }
      if (!options_.traverse_subdirectories) continue;
      QStringList subfolders;
      for (const QString& name : dir.entryList(folders_filter, QDir::NoSort)) {
        const QString subfolder = joinPath(folder, name);
        // What a killed run was writing never counts as input; it goes,
        // unless this run is to change nothing.
        if (name.startsWith(STAGING_FOLDER_PREFIX)) {
          if (!options_.dry_run) removeAbandonedStagingFolder(subfolder);
          continue;
        }
        if (!QFileInfo(subfolder).isSymLink()) subfolders << subfolder;
      }
      pending = subfolders + pending;
    }
  }
  say(QStringLiteral("Candidate paths: %1").arg(candidates.size()));
  return candidates;
}

bool Sorter::isCandidateName(const QString& name) {
  const QString ext = extensionOf(name);
  return GAME_EXTENSIONS.contains(ext) || ARCHIVE_EXTENSIONS.contains(ext);
}

bool Sorter::checkFolderNames(const QString& folder) {
  // The folder is read by the system's own calls too: Qt's listing passes
  // over, in silence, a folder it cannot open and any name it cannot decode.
  const QByteArray native = QFile::encodeName(folder);
  DIR* listing = ::opendir(native.constData());
  if (!listing) {
    noteExaminationFailure(printableName(folder), QStringLiteral("Could not read the folder: ") +
                                                      QString::fromLocal8Bit(std::strerror(errno)) +
                                                      QLatin1Char('\n'));
    return false;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const QByteArray name(entry->d_name);
    if (isUtf8(name)) continue;
    const QByteArray path = native + '/' + name;
    struct stat status {};
    const bool is_folder = ::lstat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
    if (is_folder ? !options_.traverse_subdirectories : !isCandidateName(QFile::decodeName(name)))
      continue;
    const QString shown = printableName(path);
    if (QFile::encodeName(QFile::decodeName(name)) == name) {
      errors += QStringLiteral(
                    "Name not in UTF-8, read under its own bytes (each byte outside UTF-8 shown as "
                    "\\xNN): ") +
                shown + QLatin1Char('\n');
      say(QStringLiteral("Name not in UTF-8: ") + shown);
      continue;
    }
    noteExaminationFailure(
        shown,
        (is_folder ? QStringLiteral("The folder's name is not in UTF-8: nothing in it was read; ")
                   : QStringLiteral("The name is not in UTF-8: the file was not read; ")) +
            QStringLiteral("give it a UTF-8 name\n"));
  }
  ::closedir(listing);
  return true;
}

std::vector<GameFile*> Sorter::getGameFilesFromInputPath(const QString& path) {
  std::vector<GameFile*> files;
  for (const Examined& examined : examineInputPath(path)) files.push_back(examined.file);
  return files;
}

std::vector<Sorter::Examined> Sorter::examineInputPath(const QString& path) {
  waitForCache();
  const QString ext = extensionOf(lastComponent(path));
  if (isSortedFormat(ext)) {
    // A file that its MD5 identifies takes every field its name would give
    // from the catalogue, so the name is read only when the content is not
    // known, or when the game has several releases: the release found may
    // then take a missing year, publisher or country from the name.
    GameFile* game_file = arena_.make<GameFile>();
    game_file->path = path;
    game_file->format = game_file->getFormat(path);
    if (hasher_) {
      std::optional<FileStamp> examined;
      game_file->md5 = hasher_->take(path, &examined);
      if (examined) examined_stamps_.insert(path, *examined);
    }
    // The hashing was cut short: the content is not known.
    throwIfStopRequested();
    Game* game = database_.getGameByFileMD5(game_file->getMD5());
    if (!game || game->releases.size() != 1 || !game->findFileByMD5(game_file->md5)) {
      game_file->getGameFromFileName(path);
      game = database_.getGameByFile(*game_file);
    }
    Match match = Match::None;
    if (game && game->findFileByMD5(game_file->md5)) {
      game_file->importCredentialsFromGame(game, true);
      match = Match::Md5;
    } else if (game) {
      game_file->importCredentialsFromNameMatch(game);
      match = Match::Name;
    } else {
      files_not_in_database.push_back(game_file);
    }
    if (match == Match::Name) files_known_by_name.push_back(game_file);
    ++known_counts[static_cast<std::size_t>(match)];
    game_file->src = path;
    noteExamined(path);
    if (name_destinations) game_file->dest = getDestination(game_file);
    return {{game_file, match}};
  }
  // A game file that the format lists leave out is reported as such.
  const auto formatFilter = [this](const QString& format) {
    return excluded_formats_.contains(format) ? QStringLiteral("format excluded")
                                              : QStringLiteral("format not included");
  };
  if (GAME_EXTENSIONS.contains(ext)) {
    record({FileOutcome::LeftOut, path, {}, {}, {}, formatFilter(ext)});
    return {};
  }
  if (!ARCHIVE_EXTENSIONS.contains(ext)) return {};

  if (QFileInfo(path).size() > max_archive_size_bytes_) {
    record({FileOutcome::PassedOver,
            path,
            {},
            {},
            {},
            QStringLiteral("archive over %1 MB, not examined").arg(options_.max_archive_size)});
    return {};
  }
  const QList<ArchivedFile> entries = Archive(path).listFiles(max_member_size_bytes_);
  noteExamined(path, &entries);
  std::vector<Examined> game_files;
  for (const ArchivedFile& entry : entries) {
    const QString member_ext = extensionOf(lastComponent(entry.path));
    if (!isSortedFormat(member_ext)) {
      if (GAME_EXTENSIONS.contains(member_ext))
        record({FileOutcome::LeftOut, path, entry.path, {}, {}, formatFilter(member_ext)});
      continue;
    }
    // Neither hashed nor written: game files are a few megabytes at most.
    if (entry.size > max_member_size_bytes_) {
      record({FileOutcome::PassedOver,
              path,
              entry.path,
              {},
              {},
              QStringLiteral("member over %1 MB, not examined").arg(options_.max_member_size)});
      continue;
    }
    // Its content cannot be read, so it can be neither checked nor written.
    if (entry.encrypted) {
      noteExaminationFailure(path,
                             QStringLiteral("ArchiveError: ") + entry.path +
                                 QStringLiteral(" is encrypted and needs a password\n"),
                             nullptr, entry.path);
      continue;
    }
    const QString base = entry.path.left(entry.path.size() - member_ext.size() - 1);

    // Described from the archive's name, in the member's format: the record
    // made from the archive's path would read the archive for a format.
    GameFile* game_file = arena_.make<GameFile>();
    game_file->path = path;
    game_file->format = member_ext;
    game_file->crc32 = entry.crc32;

    // The listed CRC-32 identifies most members without reading them; the
    // content is hashed only when it is missing or matches several files.
    Game* game = nullptr;
    GameFile* catalogue_file = nullptr;
    Match match = Match::None;
    std::vector<Game*> games;
    if (!entry.crc32.isEmpty()) games = database_.getGamesByFileCRC32(entry.crc32);
    if (entry.crc32.isEmpty() || games.size() > 1) {
      const QString md5 = entry.getMD5hash();
      if (!md5.isEmpty()) game = database_.getGameByFileMD5(md5);
      if (game) catalogue_file = game->findFileByMD5(md5);
      match = Match::Md5;
    } else if (games.size() == 1) {
      game = games.front();
      catalogue_file = game->findFileByCRC32(entry.crc32);
      match = Match::Crc32;
    }

    if (catalogue_file) {
      game_file = runCopyOf(arena_, *catalogue_file, game);
    } else {
      // Only a member the catalogue does not know is named after its archive.
      game_file->getGameFromFileName(path);
      match = Match::None;
      files_not_in_database.push_back(game_file);
      const QString game_name = game_file->game ? game_file->game->name.toLower() : QString();
      const QString lower_base = base.toLower();
      if (!lower_base.contains(game_name) && !game_name.contains(lower_base))
        game_file->content_desc = QStringLiteral(" - ") + base;
    }
    game_file->file_in_archive = std::make_shared<ArchivedFile>(entry);
    game_file->file_is_alone_in_archive = entries.size() == 1;
    ++known_counts[static_cast<std::size_t>(match)];
    game_file->src = path;
    if (name_destinations) game_file->dest = getDestination(game_file);
    game_files.push_back({game_file, match});
  }
  return game_files;
}

bool Sorter::isSortedFormat(const QString& ext) const {
  return formats_.contains(ext) && !excluded_formats_.contains(ext);
}

void Sorter::examineFiles(const QStringList& paths, const RecordsTaker& take) {
  // Before any file is read: what changed after this moment is recent.
  examination_start_ns_ = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
  progress_examined_ = paths.size();
  progress_records_ = 0;
  if (gui) gui->updateProgressBar(0, paths.size(), QStringLiteral("Examining files..."));
  // The plain files' content is read and hashed ahead, on worker threads;
  // not a zip file, whose MD5 is that of a member.
  std::vector<QString> plain_files;
  for (const QString& path : paths) {
    if (isSortedFormat(extensionOf(lastComponent(path))) && !path.endsWith(QLatin1String(".zip")))
      plain_files.push_back(path);
  }
  // While the catalogue loads, the hashing may run as far ahead as it can.
  const std::size_t lookahead = plain_files.size();
  hasher_ = std::make_unique<ContentHasher>(std::move(plain_files), lookahead);
  try {
    waitForCache();
  } catch (const StopRequested&) {
    should_cancel = true;
  }
  int i = 0;
  for (; i < paths.size(); ++i) {
    if (stopping()) break;
    const QString& path = paths.at(i);
    if (gui && i % PROGRESS_STEP == 0) {
      gui->showCurrentFile(path);
      gui->updateProgressBar(i, paths.size() + progress_records_);
    }
    try {
      const std::vector<GameFile*> game_files = getGameFilesFromInputPath(path);
      // Each record is one more step for the redistribution to come.
      progress_records_ += static_cast<qint64>(game_files.size());
      if (!game_files.empty() && !take(path, game_files)) break;
    } catch (const StopRequested&) {
      should_cancel = true;
      break;
    } catch (const std::exception& failure) {
      noteExaminationFailure(path, describeFailure(failure));
    }
  }
  for (; i < paths.size(); ++i) {
    record({FileOutcome::PassedOver,
            paths.at(i),
            {},
            {},
            {},
            QStringLiteral("the run stopped before it was examined")});
  }
  hasher_.reset();
  say(QStringLiteral("Examination finished"));
}

CollectedFiles Sorter::collectFiles(const QStringList& paths) {
  CollectedFiles collection;
  const bool tosec_compliant = tosecCompliantNames();
  examineFiles(paths, [&](const QString& path, const std::vector<GameFile*>& game_files) {
    for (GameFile* game_file : game_files) {
      // A destination too long even when shortened keeps only its own file
      // out of the output.
      if (!options_.short_filenames && !shortenGameFileDestination(game_file)) {
        for (std::vector<GameFile*>* listed : {&files_not_in_database, &files_known_by_name})
          listed->erase(std::remove(listed->begin(), listed->end(), game_file), listed->end());
        noteExaminationFailure(
            path,
            QStringLiteral("Error: the destination is too long even when shortened: ") +
                game_file->getAbsoluteDestPath() + QLatin1Char('\n'),
            game_file);
        continue;
      }
      addToCollection(collection, game_file, tosec_compliant);
    }
    return true;
  });
  return collection;
}

void Sorter::noteExaminationFailure(const QString& path, const QString& description,
                                    const GameFile* game_file, const QString& member) {
  errors += QStringLiteral("Error while examining ") + path + QLatin1Char('\n') + description +
            QLatin1Char('\n');
  ++files_skipped;
  record({FileOutcome::Failed, path, member, {}, {}, description.trimmed()}, game_file);
  std::fputs(qUtf8Printable(description), stdout);
  std::fflush(stdout);
}

void Sorter::addToCollection(CollectedFiles& collection, GameFile* game_file,
                             bool tosec_compliant) {
  const QString game_name = game_file->getGameName(-1, false, options_.short_filenames);
  CollectedFiles::Entries& entries = collection[game_name];
  for (GameFile* entry : entries) {
    if (!entry || !(*game_file == *entry)) continue;
    if (game_file->file_in_archive && !game_file->file_is_alone_in_archive)
      entry->alt_files_in_archives.push_back(game_file->file_in_archive);
    else
      entry->alt_src << game_file->src;
    duplicates_[entry].push_back(game_file);
    return;
  }
  const bool catalogued = game_file->game && game_file->game->zxdb_id != 0;
  int count = catalogued ? game_file->countAlternateDumpsIn(entries)
                         : game_file->countFilesWithSameDestIn(entries);
  // A name of the catalogue's own is told apart from its alternates by the
  // catalogue: it takes a number only where the run has given it already
  // (below), not where a file known by name only was moved off it.
  if (!game_file->getDatName().isEmpty())
    count = 0;
  else if (!tosec_compliant)
    count = game_file->countFilesWithSameDestIn(entries);
  // A file known by name only keeps the further-dump mark its name gives.
  count = std::max(count, game_file->getOwnAlternateNumber());
  game_file->addAlternateModFlag(count, tosec_compliant, options_.short_filenames);
  // Files of different releases, or a name that carries its own number, can
  // still come out under a name the run has given already: the file takes
  // the next free number rather than be refused when it is written. Nor may
  // it bear a name the catalogue gives to other content.
  const auto unfit = [&](const QString& destination) {
    return game_file->bearsDatNameOfOtherContent(lastComponent(destination)) ||
           std::any_of(entries.cbegin(), entries.cend(), [&](const GameFile* entry) {
             return entry && entry->getDestPath() == destination;
           });
  };
  const std::size_t names = entries.size() + (catalogued ? game_file->game->getFiles().size() : 0);
  for (std::size_t tries = 0; tries < names && unfit(game_file->getDestPath()); ++tries)
    game_file->addAlternateModFlag(++count, tosec_compliant, options_.short_filenames);
  // The collection keeps a copy, so that filters and bundles leave the record
  // listed among the unknown files as it was examined.
  GameFile* entry = cloneRecord(arena_, *game_file);
  examined_records_.insert(entry, game_file);
  entries.push_back(entry);
}

std::vector<GameFile*> Sorter::getRedistributionOrder() const {
  std::vector<GameFile*> files = getFilesArray();
  std::stable_sort(files.begin(), files.end(),
                   [](const GameFile* a, const GameFile* b) { return a->dest < b->dest; });
  return files;
}

void Sorter::redistributeFiles() {
  const std::vector<GameFile*> files = getRedistributionOrder();
  // The progress goes on from the examination's: the records that are not
  // placed (duplicates, left out, failed) are done already.
  const qint64 progress_total = progress_examined_ + progress_records_;
  const qint64 progress_start = progress_total - static_cast<qint64>(files.size());
  if (gui)
    gui->updateProgressBar(progress_start, progress_total,
                           QStringLiteral("Redistributing files..."));
  // What a killed run left on its way into this output, or in the scratch
  // folder, goes first.
  removeAbandonedStagingFolders(output_location_);
  removeAbandonedStagingFolders(QDir::current().absoluteFilePath(programFolders().scratch_folder));
  startRedistribution(files);
  std::vector<const ArchivedFile*> members;
  for (const GameFile* game_file : files) {
    if (game_file->file_in_archive) members.push_back(game_file->file_in_archive.get());
  }
  MemberBatches batches(members);
  // A step on one entry; a failure is reported and the run goes on. False
  // when the run was stopped during the step.
  const QString stopped_first = QStringLiteral("the run stopped before it was written");
  const auto guarded = [&](const GameFile* game_file, const std::function<void()>& step) {
    try {
      step();
    } catch (const StopRequested&) {
      // The entry counts as placed when its file was written before the stop.
      should_cancel = true;
      if (!outcomeOf(game_file))
        recordWithDuplicates(game_file, FileOutcome::PassedOver, stopped_first);
      return false;
    } catch (const std::exception& failure) {
      const QString description = describeFailure(failure);
      errors += QStringLiteral("Error while redistributing ") + game_file->src +
                QStringLiteral(":\n") + description + QLatin1Char('\n');
      ++files_skipped;
      // A failure after the file itself was placed leaves it counted as such.
      // A source that changed before its copy is not in the output, and
      // stays as it is; the files of its content met after it are not either.
      if (!outcomeOf(game_file)) {
        if (dynamic_cast<const SourceChanged*>(&failure)) {
          record({FileOutcome::Changed, {}, {}, {}, {}, description.trimmed()}, game_file);
          for (const GameFile* duplicate : duplicates_.value(game_file))
            record({FileOutcome::Failed, {}, {}, {}, {}, description.trimmed()}, duplicate);
        } else {
          recordWithDuplicates(game_file, FileOutcome::Failed, description.trimmed());
        }
      }
    }
    return true;
  };
  const auto passOver = [&](std::size_t from) {
    for (std::size_t i = from; i < files.size(); ++i)
      recordWithDuplicates(files[i], FileOutcome::PassedOver, stopped_first);
  };
  // Plain files are copied on a second thread while the next entries are
  // placed; each is finished (counted, its cheat files placed) once its copy
  // has ended. Not when sources go: a source deleted as an entry finishes
  // can free the name of the next.
  WriteQueue copies;
  std::deque<PendingCopy> pending;
  const auto finishOldest = [&] {
    const PendingCopy copy = pending.front();
    pending.pop_front();
    const WriteQueue::Result result = copies.takeFront();
    if (!result.ran) {
      recordWithDuplicates(copy.game_file, FileOutcome::PassedOver, stopped_first);
      return;
    }
    guarded(copy.game_file, [&] { finishCopy(copy, result); });
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    while (!pending.empty() && (pending.size() >= COPIES_AHEAD || copies.frontReady()))
      finishOldest();
    if (stopping()) {
      passOver(i);
      break;
    }
    GameFile* game_file = files[i];
    if (gui && i % PROGRESS_STEP == 0) {
      gui->showCurrentFile(game_file->src);
      gui->updateProgressBar(progress_start + static_cast<qint64>(i));
    }
    const bool carried_on = guarded(game_file, [&] {
      if (!game_file->file_in_archive && !options_.delete_source_files) {
        startCopy(game_file, copies, pending);
        return;
      }
      if (game_file->file_in_archive)
        unpackFile(game_file, &batches);
      else
        copyFile(game_file);
      if (options_.include_supplementary_files) copySupplementaryFiles(game_file);
    });
    if (!carried_on) {
      passOver(i + 1);
      break;
    }
  }
  // A stopped run waits only for the copy under way.
  if (stopping()) copies.dropWaiting();
  while (!pending.empty()) finishOldest();
  staging_.reset();
}

QString Sorter::stagingFolder() {
  if (!staging_) {
    if (!QDir().mkpath(output_location_))
      throw Error(QStringLiteral("Could not create folder ") + output_location_);
    auto staging = std::make_unique<StagingFolder>(output_location_);
    if (!staging->isValid())
      throw Error(QStringLiteral("Could not create a folder in ") + output_location_);
    staging_ = std::move(staging);
  }
  return staging_->path();
}

void Sorter::copyFile(GameFile* game_file) {
  finishPlacement(game_file, placeEntry(game_file, [&](const QString& partial, int handle) {
                    return copyFileContent(game_file->src, partial, false, game_file->md5,
                                           examinedStamp(game_file), handle);
                  }));
}

void Sorter::unpackFile(GameFile* game_file, MemberBatches* batches) {
  // Each member goes straight into its own partial file; only a batch of
  // 7z's needs a scratch folder, one per archive inside the run's own.
  finishPlacement(game_file, placeEntry(game_file, [&](const QString& partial, int) {
                    return batches ? batches->extractTo(*game_file->file_in_archive, partial,
                                                        stagingFolder())
                                   : game_file->file_in_archive->extractTo(partial);
                  }));
}

void Sorter::renameOutputLocation() {
  const QString output = withoutTrailingSeparators(original_output_location);
  // Nothing was written: the output folder stays as it is.
  if (!QFileInfo::exists(output_location_)) return;
  QString backup = output + QStringLiteral("_old");
  for (int number = 2; QFileInfo::exists(backup) || QFileInfo(backup).isSymLink(); ++number)
    backup = output + QStringLiteral("_old_") + QString::number(number);
  QDir root;
  const bool had_output = QFileInfo::exists(output);
  const QString kept = QStringLiteral("; the sorted files are in ") + output_location_;
  if (had_output && !root.rename(output, backup))
    throw Error(QStringLiteral("Could not rename %1 to %2").arg(output, backup) + kept);
  if (!root.rename(output_location_, output)) {
    // The folder goes back under its own name, so that a rerun finds both.
    if (had_output) root.rename(backup, output);
    throw Error(QStringLiteral("Could not rename %1 to %2").arg(output_location_, output) + kept);
  }
  if (!had_output) return;
  backup_location_name = backup;
  if (QDir(backup).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
    root.rmdir(backup);
}

QString Sorter::unfinishedSwapFolder() const {
  if (!should_cancel || original_output_location.isEmpty() || !QFileInfo::exists(output_location_))
    return {};
  return output_location_;
}

QString Sorter::outputSwapProblem(const QString& output, const QString& temporary) {
  const std::optional<FileSystemId> output_system = fileSystemOf(output);
  if (!output_system) return {};
  const QString canonical = QFileInfo(output).canonicalFilePath();
  const std::optional<FileSystemId> parent_system = fileSystemOf(QFileInfo(canonical).path());
  const bool mount_point =
      canonical == QDir::rootPath() || (parent_system && *parent_system != *output_system);
  const QString advice = QStringLiteral(
                             "Nothing was sorted. Choose an output folder inside it, such as %1, "
                             "or one that is not an input folder.")
                             .arg(QDir(output).filePath(QStringLiteral("sorted")));
  if (mount_point) {
    return QStringLiteral(
               "The output folder %1 is also an input folder and the top of a file system (a "
               "drive, card or mount point): it cannot be swapped with a sorted copy. ")
               .arg(output) +
           advice;
  }
  std::optional<FileSystemId> temporary_system = fileSystemOf(temporary);
  if (!temporary_system) temporary_system = fileSystemOf(QFileInfo(temporary).absolutePath());
  if (temporary_system && *temporary_system != *output_system) {
    return QStringLiteral(
               "The output folder %1 is also an input folder, and the folder %2 it would be "
               "sorted into lies on another file system: it cannot be swapped with it. ")
               .arg(output, temporary) +
           advice;
  }
  return {};
}

bool Sorter::checkOutputPath() {
  // A catalogued test record fills both patterns.
  RecordArena scratch;
  GameFile* test_file = scratch.make<GameFile>(QStringLiteral("test.tap"));
  if (test_file->game) test_file->game->zxdb_id = 9999999;
  try {
    getDestination(test_file);
  } catch (const PlaceholderError& error) {
    errors = QStringLiteral("Invalid output path structure component: ") + error.key() +
             QLatin1Char('\n');
    return false;
  }
  return true;
}

std::vector<GameFile*> Sorter::getFilesArray() const {
  std::vector<GameFile*> files;
  for (const auto& [name, entries] : collected_files) {
    for (GameFile* entry : entries) {
      if (entry) files.push_back(entry);
    }
  }
  return files;
}

int Sorter::getCollectedFilesCount() const {
  std::size_t count = 0;
  for (const auto& [name, entries] : collected_files) count += entries.size();
  return static_cast<int>(count);
}

}  // namespace tw
