#include "classes/sort/audit.h"

#include <QDate>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamWriter>
#include <algorithm>
#include <limits>
#include <utility>

#include "classes/archives/archive_handler.h"
#include "classes/base/errors.h"
#include "classes/base/full_write.h"
#include "classes/base/progress_sink.h"
#include "classes/base/stop_request.h"
#include "classes/catalogue/catalogue_builder.h"
#include "classes/catalogue/database.h"
#include "classes/files/hash_cache.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "classes/sort/sort_options.h"
#include "classes/sort/sorter.h"

namespace tw {

namespace {

// The name of a fixdat whose files come from several DATs.
QString mixedFixdatName() {
  return TOSEC_DAT_NAME_PREFIX + QStringLiteral(" - Missing files");
}

QString lastComponent(const QString& path) {
  const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

// The levels of a TOSEC path before its file name; the path joins them by
// "\" where the DAT's name has " - ".
QStringList datLevels(const QString& tosec_path) {
  QStringList levels = tosec_path.split(QLatin1Char('\\'));
  levels.removeLast();
  return levels;
}

QString datNameOf(const GameFile& file) {
  return datLevels(file.tosec_path).join(QStringLiteral(" - "));
}

// An alternate dump: the DAT names it with "[a]" or "[a" and a number.
bool isAlternateDump(const GameFile& file) {
  static const QRegularExpression alternate(QStringLiteral("\\[a[0-9]*\\]"));
  return alternate.match(lastComponent(file.tosec_path)).hasMatch();
}

bool categoryMatches(const QString& category, const QString& wanted) {
  return category.compare(wanted, Qt::CaseInsensitive) == 0 ||
         category.startsWith(wanted + QStringLiteral(" - "), Qt::CaseInsensitive);
}

// A copy of a catalogue file to name: naming may change a record, and the
// catalogue's own records are shared with every later lookup.
GameFile* namingCopyOf(RecordArena& arena, const GameFile& catalogue_file) {
  GameFile* copy = arena.make<GameFile>();
  copy->game = catalogue_file.game;
  copy->release = catalogue_file.release;
  copy->release_seq = catalogue_file.release_seq;
  copy->wos_name = catalogue_file.wos_name;
  copy->wos_path = catalogue_file.wos_path;
  copy->importCredentialsFromFile(catalogue_file, true);
  copy->md5 = catalogue_file.md5;
  copy->crc32 = catalogue_file.crc32;
  copy->sha1 = catalogue_file.sha1;
  return copy;
}

// The file name the sort gives a catalogued file under "{TOSECName}".
QString catalogueName(GameFile& file) {
  return file.getOutputName(QStringLiteral("{TOSECName}"));
}

// A cell that begins like a formula gets a leading quote, so that a
// spreadsheet shows a file name as text instead of running it.
QString csvField(QString text) {
  static const QString formula_starts = QStringLiteral("=+-@\t\r");
  if (!text.isEmpty() && formula_starts.contains(text.front())) text.prepend(QLatin1Char('\''));
  static const QRegularExpression needs_quotes(QStringLiteral("[\",\r\n]"));
  if (!needs_quotes.match(text).hasMatch()) return text;
  return QLatin1Char('"') + text.replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
         QLatin1Char('"');
}

void commitOrThrow(QSaveFile& file, const QString& path) {
  if (!file.commit())
    throw Error(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}

}  // namespace

QString auditKindName(AuditKind kind) {
  switch (kind) {
    case AuditKind::Have:
      return QStringLiteral("Have");
    case AuditKind::Misnamed:
      return QStringLiteral("Misnamed");
    case AuditKind::Damaged:
      return QStringLiteral("Damaged");
    case AuditKind::Missing:
      return QStringLiteral("Missing");
    case AuditKind::Unknown:
      return QStringLiteral("Unknown");
    case AuditKind::OutsideScope:
      return QStringLiteral("Outside the scope");
  }
  return {};
}

QString auditCategoryOf(const GameFile& file) {
  if (file.tosec_path.isEmpty()) return file.getType();
  QStringList levels = datLevels(file.tosec_path);
  if (!levels.isEmpty() && levels.first() == TOSEC_DAT_NAME_PREFIX) levels.removeFirst();
  if (!levels.isEmpty() && levels.last().startsWith(QLatin1Char('['))) levels.removeLast();
  return levels.join(QStringLiteral(" - "));
}

Audit::Audit(Database& database, AuditOptions options)
    : database_(database), options_(std::move(options)) {
  SortOptions sort;
  sort.input_locations = options_.folders;
  if (!options_.scope.formats.isEmpty()) {
    sort.include_filter_on = true;
    sort.include_only = options_.scope.formats;
  }
  // An archive left unopened has its files reported missing: the audit
  // names it (archivesNotOpened).
  sort.max_archive_size = options_.max_archive_size;
  sort.gui = options_.progress;
  sort.dry_run = true;
  run_ = std::make_unique<Sorter>(database_, sort);
  // Judged by the names the catalogue gives, never by where a sort puts them.
  run_->name_destinations = false;
}

Audit::~Audit() = default;

void Audit::cancel() {
  run_->cancel();
}

bool Audit::cancelled() const {
  return run_->should_cancel;
}

bool Audit::catalogueFailed() const {
  return run_->cacheLoadFailed();
}

const QString& Audit::errors() const {
  return run_->errors;
}

int Audit::skipped() const {
  return run_->files_skipped;
}

void Audit::run() {
  entries_.clear();
  archives_not_opened_.clear();
  categories_.clear();
  found_md5s_.clear();
  run_->input_files = run_->getInputFiles();
  entries_.reserve(static_cast<std::size_t>(run_->input_files.size()));
  run_->examineFiles(run_->input_files,
                     [this](const QString& path, const std::vector<GameFile*>& game_files) {
                       for (GameFile* game_file : game_files) judge(game_file, path);
                       return true;
                     });
  // The window keeps an audit for its results: the cache is left as a run
  // leaves it.
  HashCache::finishRun();
  const QString over_limit =
      QStringLiteral("archive over %1 MB, not examined").arg(options_.max_archive_size);
  for (const FileOutcome& outcome : run_->outcomes) {
    if (outcome.kind == FileOutcome::PassedOver && outcome.reason == over_limit)
      archives_not_opened_ << outcome.source;
  }
  // Missing files of a walk that stopped early would be no finding.
  if (cancelled()) return;
  addMissing();
}

bool Audit::inScope(const GameFile& file) const {
  const AuditScope& scope = options_.scope;
  if (!scope.formats.isEmpty() && !scope.formats.contains(file.format.toLower())) return false;
  if (!scope.categories.isEmpty()) {
    const QString category = auditCategoryOf(file);
    if (std::none_of(scope.categories.cbegin(), scope.categories.cend(),
                     [&](const QString& wanted) { return categoryMatches(category, wanted); }))
      return false;
  }
  if (!scope.languages.isEmpty() && !scope.languages.contains(file.getLanguage())) return false;
  if (!scope.include_alternate && isAlternateDump(file)) return false;
  if (!scope.include_hacks && file.isHack()) return false;
  if (!scope.include_bad_dumps && file.isBadDump()) return false;
  if (!scope.include_xrated && file.isXRated()) return false;
  if (!scope.include_rereleases && file.game) {
    // As the sort has it: a release after the game's first one with files.
    int first = std::numeric_limits<int>::max();
    for (const GameFile* other : file.game->getFiles())
      first = std::min(first, other->getReleaseSeq());
    if (file.getReleaseSeq() > first) return false;
  }
  return true;
}

void Audit::judge(GameFile* game_file, const QString& path) {
  AuditEntry entry;
  entry.file = path;
  QString actual_name = lastComponent(path);
  if (game_file->file_in_archive) {
    entry.file += QLatin1Char('#') + game_file->file_in_archive->path;
    actual_name = game_file->file_in_archive->getFileName();
  }
  Game* game = game_file->game;
  // A file the catalogue knows by its name only has content it does not know.
  const GameFile* catalogue_file = game && game->zxdb_id != 0 && !game_file->md5.isEmpty()
                                       ? game->findFileByMD5(game_file->md5)
                                       : nullptr;
  if (!catalogue_file) {
    entry.kind = AuditKind::Unknown;
    entry.size =
        game_file->file_in_archive ? game_file->file_in_archive->size : QFileInfo(path).size();
    entry.crc32 = game_file->crc32;
    entry.md5 = game_file->md5;
    entries_.push_back(std::move(entry));
    return;
  }
  fillFromCatalogue(entry, *catalogue_file);
  entry.name = catalogueName(*game_file);
  // What the collector lost to damage stays missing, and so in the fixdat.
  const bool intact =
      !game_file->file_in_archive || memberIsIntact(*game_file, *catalogue_file, entry.file);
  if (intact) found_md5s_.insert(catalogue_file->md5);
  if (!inScope(*catalogue_file)) {
    entry.kind = AuditKind::OutsideScope;
  } else if (!intact) {
    entry.kind = AuditKind::Damaged;
  } else if (actual_name == entry.name) {
    entry.kind = AuditKind::Have;
    ++categoryFor(entry.category).have;
  } else {
    entry.kind = AuditKind::Misnamed;
    ++categoryFor(entry.category).misnamed;
  }
  entries_.push_back(std::move(entry));
}

bool Audit::memberIsIntact(const GameFile& member, const GameFile& catalogue_file,
                           const QString& file) {
  try {
    // The listed CRC-32 that identified the member says nothing of its data.
    return member.file_in_archive->getMD5hash() == catalogue_file.md5;
  } catch (const StopRequested&) {
    throw;
  } catch (const Error& failure) {
    run_->errors += QStringLiteral("Error while reading ") + file + QLatin1Char('\n') +
                    failure.message() + QLatin1Char('\n');
    return false;
  }
}

void Audit::fillFromCatalogue(AuditEntry& entry, const GameFile& catalogue_file) {
  const QString& tosec_path = catalogue_file.tosec_path;
  if (tosec_path.isEmpty()) {
    entry.category = auditCategoryOf(catalogue_file);
  } else {
    const int cut = std::max(0, static_cast<int>(tosec_path.lastIndexOf(QLatin1Char('\\'))));
    // Looked up without a copy of the folder's name; kept with one.
    const QString folder = QString::fromRawData(tosec_path.constData(), cut);
    auto found = dat_folders_.find(folder);
    if (found == dat_folders_.end()) {
      found = dat_folders_.insert(QString(folder.constData(), folder.size()),
                                  {auditCategoryOf(catalogue_file), datNameOf(catalogue_file)});
    }
    entry.category = found->category;
    entry.dat_name = found->dat_name;
  }
  entry.size = catalogue_file.size;
  entry.crc32 = catalogue_file.crc32;
  entry.md5 = catalogue_file.md5;
  entry.sha1 = catalogue_file.sha1;
}

AuditCategory& Audit::categoryFor(const QString& name) {
  AuditCategory& category = categories_[name];
  category.name = name;
  return category;
}

void Audit::addMissing() {
  if (options_.progress)
    options_.progress->updateProgressBar(0, 0, QStringLiteral("Looking for missing files..."));
  for (const Game* game : database_.getCachedGames()) {
    for (const GameRelease* release : game->releases) {
      for (const GameFile* catalogue_file : release->files) {
        if (!inScope(*catalogue_file)) continue;
        AuditEntry entry;
        fillFromCatalogue(entry, *catalogue_file);
        AuditCategory& category = categoryFor(entry.category);
        ++category.catalogue_files;
        if (found_md5s_.contains(catalogue_file->md5)) continue;
        ++category.missing;
        entry.kind = AuditKind::Missing;
        // The DAT's own name, where the catalogue knows it, is what other
        // tools look for.
        entry.name = catalogue_file->tosec_path.isEmpty()
                         ? catalogueName(*namingCopyOf(arena_, *catalogue_file))
                         : lastComponent(catalogue_file->tosec_path);
        entries_.push_back(std::move(entry));
      }
    }
  }
}

int Audit::count(AuditKind kind) const {
  return static_cast<int>(std::count_if(entries_.cbegin(), entries_.cend(),
                                        [kind](const AuditEntry& e) { return e.kind == kind; }));
}

std::vector<AuditCategory> Audit::categories() const {
  std::vector<AuditCategory> result;
  for (const AuditCategory& category : categories_) result.push_back(category);
  return result;
}

QString Audit::fixdatName() const {
  // Named after the one DAT its files come from, a fixdat built into a
  // catalogue gives them the TOSEC paths they had.
  QString name;
  for (const AuditEntry& entry : entries_) {
    if (entry.kind != AuditKind::Missing) continue;
    if (entry.dat_name.isEmpty() || (!name.isEmpty() && name != entry.dat_name))
      return mixedFixdatName();
    name = entry.dat_name;
  }
  return name.isEmpty() ? mixedFixdatName() : name;
}

void Audit::writeFixdat(const QString& path) const {
  const QString dat_name = fixdatName();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw Error(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
  QXmlStreamWriter xml(&file);
  xml.setAutoFormatting(true);
  xml.setAutoFormattingIndent(-1);
  xml.writeStartDocument();
  xml.writeDTD(
      QStringLiteral("<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management "
                     "Datafile//EN\" \"http://www.logiqx.com/Dats/datafile.dtd\">"));
  xml.writeStartElement(QStringLiteral("datafile"));
  xml.writeStartElement(QStringLiteral("header"));
  xml.writeTextElement(QStringLiteral("name"), dat_name);
  xml.writeTextElement(
      QStringLiteral("description"),
      dat_name + QStringLiteral(" (missing files: %1)").arg(count(AuditKind::Missing)));
  xml.writeTextElement(QStringLiteral("version"), QDate::currentDate().toString(Qt::ISODate));
  xml.writeEndElement();
  for (const AuditEntry& entry : entries_) {
    if (entry.kind != AuditKind::Missing) continue;
    const int dot = entry.name.lastIndexOf(QLatin1Char('.'));
    const QString set = dot > 0 ? entry.name.left(dot) : entry.name;
    xml.writeStartElement(QStringLiteral("game"));
    xml.writeAttribute(QStringLiteral("name"), set);
    xml.writeTextElement(QStringLiteral("description"), set);
    xml.writeEmptyElement(QStringLiteral("rom"));
    xml.writeAttribute(QStringLiteral("name"), entry.name);
    xml.writeAttribute(QStringLiteral("size"), QString::number(entry.size));
    // A digest the catalogue lacks is left out: an empty one is no digest,
    // and a DAT reader refuses it.
    for (const auto& [attribute, digest] : {std::pair{QStringLiteral("crc"), entry.crc32},
                                            std::pair{QStringLiteral("md5"), entry.md5},
                                            std::pair{QStringLiteral("sha1"), entry.sha1}}) {
      if (!digest.isEmpty()) xml.writeAttribute(attribute, digest);
    }
    xml.writeEndElement();
  }
  xml.writeEndDocument();
  commitOrThrow(file, path);
}

void Audit::writeCsv(const QString& path) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    throw Error(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
  QString text = QStringLiteral("kind,file,name,category,size,crc32,md5,sha1\r\n");
  for (const AuditEntry& entry : entries_) {
    const QString size = entry.size > 0 ? QString::number(entry.size) : QString();
    const QStringList fields{auditKindName(entry.kind),
                             entry.file,
                             entry.name,
                             entry.category,
                             size,
                             entry.crc32,
                             entry.md5,
                             entry.sha1};
    for (int i = 0; i < fields.size(); ++i) {
      if (i > 0) text += QLatin1Char(',');
      text += csvField(fields.at(i));
    }
    text += QStringLiteral("\r\n");
  }
  // A write cut short would otherwise leave the table short without a word.
  if (!writeAll(file, text.toUtf8()))
    throw Error(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
  commitOrThrow(file, path);
}

}  // namespace tw
