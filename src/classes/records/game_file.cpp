/*
 * Keeps the record of one image file: its source and destination paths, its format, its hashes and
 * the attributes it takes over from catalogued files. The constructor sorts a path into the right
 * field and settles the format, after which getLocalPath names the file on disk and getFileHandle
 * reads it, going into zip archives. The three hash getters work on demand through that same read
 * and keep their result in the record. The import methods then tie the record to a game and a
 * release, by equal MD5 or by the closest name. They read the md5 field as it stands, so getMD5
 * has to run before them for content to count.
 */
#include "classes/records/game_file.h"

#include <zlib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <type_traits>

#include "classes/base/errors.h"
#include "classes/files/hash_cache.h"
#include "classes/records/game.h"
#include "classes/records/game_release.h"
#include "classes/records/record_arena.h"
#include "classes/records/record_io.h"
#include "functions/game_name_functions.h"
#include "settings.h"

namespace tw {

using records::baseName;
using records::crc32Text;
using records::GameFileZip;
using records::printLine;

namespace {

// Gives the last component of what precedes the final separator, of either kind:
// "Games/[TZX]/a.zip" gives "[TZX]". A bare file name has no parent and gives an empty text.
QString parentFolderName(const QString& path) {
  const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return cut < 0 ? QString() : baseName(path.left(cut));
}

// The text after the last "." (the whole text when it has none), lower-cased.
QString lastExtension(const QString& name) {
  return name.mid(name.lastIndexOf(QLatin1Char('.')) + 1).toLower();
}

}  // namespace

GameFile::GameFile(RecordArena& arena, const QString& path, qint64 size, Game* game,
                   GameRelease* release, const QString& source)
    : arena_(&arena) {
  // A blank record keeps only its arena; size, game and release are ignored along with the path.
  if (path.isEmpty()) return;
  setSize(size);
  format = getFormat(path);
  this->game = game;
  this->release = release;
  // With a game given, the name is stored as a WoS name, and a zip counts as the wrapper of the
  // image, not as the image's own name. Without one, the game has to come from parsing the path.
  if (game) {
    const QString base = baseName(path);
    if (base.endsWith(QLatin1String(".zip"))) {
      wos_zipped_name = base;
      wos_path = path;
    } else {
      wos_name = base;
    }
  } else {
    getGameFromFileName(path);
  }
  if (source == QLatin1String("wos")) {
    wos_path = path;
  } else if (source == QLatin1String("tosec")) {
    getParamsFromTOSECPath(path);
  } else {
    this->path = path;
  }
}

GameFile::~GameFile() = default;

// Either test is enough: the same non-empty WoS name with equal size and format, or the same
// non-empty MD5. Two records with neither name nor hash are therefore unequal, even when a record
// is compared with itself.
bool GameFile::operator==(const GameFile& other) const {
  if (!wos_name.isEmpty() && wos_name == other.wos_name && size == other.size &&
      format == other.format)
    return true;
  return !md5.isEmpty() && md5 == other.md5;
}

QString GameFile::toString() const {
  return QStringLiteral("<GameFile: ") + getPath() + QStringLiteral(" md5:") + md5 +
         QStringLiteral(">");
}

// The first path that is set wins, destinations before sources, so the answer changes once a
// destination is assigned.
QString GameFile::getPath() const {
  for (const QString* candidate : {&alt_dest, &dest, &path, &wos_path, &tosec_path})
    if (!candidate->isEmpty()) return *candidate;
  return {};
}

QString GameFile::getDestPath() const {
  return alt_dest.isEmpty() ? dest : alt_dest;
}

QString GameFile::getAbsoluteDestPath() const {
  const QString destination = getDestPath();
  // An absolute path needs no working folder, and asking for it is a system
  // call. A leading ":" would make Qt take the path for a resource name.
  if (QDir::isAbsolutePath(destination) && !destination.startsWith(QLatin1Char(':')))
    return QDir::cleanPath(destination);
  // A relative destination is resolved against the working folder at the time of the call.
  return QDir::cleanPath(QDir::current().absoluteFilePath(destination));
}

QString GameFile::getSrcPathForLog() const {
  return src;
}

QString GameFile::getWosPath(const QString& root) const {
  return root + wos_path;
}

// Looks only at source paths, unlike getPath. A WoS path is taken as lying under LOCAL_FTP_ROOT
// and goes before the other two, which are returned unchanged.
QString GameFile::getLocalPath() const {
  if (!wos_path.isEmpty())
    return QDir::cleanPath(QDir::current().absoluteFilePath(getWosPath(LOCAL_FTP_ROOT)));
  if (!path.isEmpty()) return path;
  if (!tosec_path.isEmpty()) return tosec_path;
  return {};
}

void GameFile::setSize(qint64 size) {
  this->size = size;
}

// Accepts thousands separators and outer blanks: " 49,179 " gives 49179. Empty or non-numeric text
// throws ValueError and leaves the old size in place.
void GameFile::setSize(const QString& size) {
  bool ok = false;
  const qint64 value = QString(size).remove(QLatin1Char(',')).trimmed().toLongLong(&ok);
  if (!ok) throw ValueError(QStringLiteral("Size is not a whole number: ") + size);
  setSize(value);
}

// Tries the cheapest evidence first: the name, the parent folder, then the members of an existing
// zip. "Game.tap.zip" is cut to "Game.tap" and tested as "tap", so such a name never needs the
// archive opened.
QString GameFile::getFormat(const QString& path) const {
  const QString file_path = path.isEmpty() ? getPath() : path;
  const QString from_name = lastExtension(baseName(file_path).remove(QStringLiteral(".zip")));
  if (GAME_EXTENSIONS.contains(from_name)) return from_name;
  // TOSEC sets keep each format in a folder such as "[TZX]".
  const QString from_folder =
      parentFolderName(file_path).remove(QLatin1Char('[')).remove(QLatin1Char(']')).toLower();
  if (GAME_EXTENSIONS.contains(from_folder)) return from_folder;
  if (file_path.endsWith(QLatin1String(".zip")) && QFileInfo::exists(file_path)) {
    const GameFileZip zip(file_path);
    for (zip_int64_t i = 0; i < zip.count(); ++i) {
      const QString extension = lastExtension(zip.name(i));
      if (GAME_EXTENSIONS.contains(extension)) return extension;
    }
  }
  return {};
}

// Reading a zip can change the record: format, size and crc32 may be filled in from the chosen
// member. With `zipped` set, the archive's own bytes are returned instead. Nothing is returned
// when no member fits or the file cannot be opened.
std::optional<QByteArray> GameFile::getFileHandle(const QString& local_path, bool zipped) {
  if (local_path.endsWith(QLatin1String(".zip")) && !zipped) {
    const GameFileZip zip(local_path);
    for (zip_int64_t i = 0; i < zip.count(); ++i) {
      const QString member = zip.name(i);
      const QString extension = lastExtension(member);
      // The first member with a known game extension settles the format. With format empty,
      // "readme.txt" is passed over if "txt" is not in GAME_EXTENSIONS, and "game.tzx" sets the
      // format to "tzx" and is returned just below.
      if (extension != format && GAME_EXTENSIONS.contains(extension)) {
        if (!format.isEmpty())
          printLine(QStringLiteral("FORMAT MISMATCH: ") + toString() + QLatin1Char(' ') + member);
        format = extension;
      }
      // A member without extension must not pass for a file without format.
      if (!extension.isEmpty() && extension == format) {
        if (size == 0) size = static_cast<qint64>(zip.size(i));
        if (crc32.isEmpty()) crc32 = zip.crc32(i);
        return zip.read(i);
      }
    }
    return std::nullopt;
  }
  QFile file(local_path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

namespace {

// The content a hash is computed from, or nothing (with the diagnostic line)
// when there is no usable content.
std::optional<QByteArray> contentForHash(GameFile& file) {
  const QString local_path = file.getLocalPath();
  // An absent file is passed over silently; only one that exists but yields no bytes prints the
  // line below.
  if (local_path.isEmpty() || !QFileInfo::exists(local_path)) return std::nullopt;
  std::optional<QByteArray> content = file.getFileHandle(local_path);
  if (!content || content->isEmpty()) {
    printLine(file.toString() + QStringLiteral(" has no valid file handle!"));
    return std::nullopt;
  }
  return content;
}

}  // namespace

QString GameFile::getMD5() {
  // A failed attempt leaves md5 empty, so the next call tries again.
  if (md5.isEmpty()) {
    const auto compute = [this]() -> QString {
      const auto content = contentForHash(*this);
      if (!content) return {};
      return QString::fromLatin1(
          QCryptographicHash::hash(*content, QCryptographicHash::Md5).toHex());
    };
    // A zip file's digest is that of the member its format picks.
    const QString local_path = getLocalPath();
    md5 = local_path.endsWith(QLatin1String(".zip")) ? compute()
                                                     : HashCache::md5(local_path, {}, compute);
  }
  return md5;
}

QString GameFile::getCRC32() {
  if (crc32.isEmpty()) {
    if (const auto content = contentForHash(*this)) {
      // The leading :: is needed because the member crc32 hides zlib's function here. The call
      // with Z_NULL yields the starting value for the checksum.
      uLong crc = ::crc32(0L, Z_NULL, 0);
      crc = ::crc32(crc, reinterpret_cast<const Bytef*>(content->constData()),
                    static_cast<uInt>(content->size()));
      crc32 = crc32Text(static_cast<quint32>(crc));
    }
  }
  return crc32;
}

QString GameFile::getSHA1() {
  if (sha1.isEmpty()) {
    if (const auto content = contentForHash(*this))
      sha1 =
          QString::fromLatin1(QCryptographicHash::hash(*content, QCryptographicHash::Sha1).toHex());
  }
  return sha1;
}

// The copy goes through the constructor, so its format is worked out anew, and hashes, release and
// TOSEC attributes are not carried over.
GameFile* GameFile::copy(RecordArena& arena) const {
  return arena.make<GameFile>(wos_path, size, game);
}

void GameFile::importCredentialsFromGame(Game* game, bool overwrite) {
  // The game is taken even when no file in it matches; only the attributes and the release depend
  // on an equal MD5.
  this->game = game;
  if (!game || md5.isEmpty()) return;
  const GameFile* same_content = game->findFileByMD5(md5);
  if (!same_content) return;
  importCredentialsFromFile(*same_content, overwrite);
  if (GameRelease* found = game->findReleaseByFile(this)) {
    release = found;
    release_seq = found->release_seq;
  }
}

void GameFile::importCredentialsFromNameMatch(Game* matched) {
  // These are read before game and release are replaced below, while the getters still answer for
  // the file as it was described.
  const QString own_year = getYear(false);
  const QString own_publisher = getSearchStringFromGameName(getPublisher());
  const QString own_country = getCountry();
  GameRelease* best = nullptr;
  // Starting below zero lets the first release win with a score of 0, and the strict comparison
  // keeps the earlier one on a tie. The weights 4, 2 and 1 rank year over publisher over country:
  // a release matching only the year scores 4 and beats one matching both others with 3.
  int best_score = -1;
  for (GameRelease* candidate : matched->releases) {
    if (!candidate) continue;
    const int score =
        (candidate->getYear() == own_year ? 4 : 0) +
        (!own_publisher.isEmpty() &&
                 getSearchStringFromGameName(candidate->getPublisher()).contains(own_publisher)
             ? 2
             : 0) +
        (!own_country.isEmpty() && candidate->country == own_country ? 1 : 0);
    if (score > best_score) {
      best = candidate;
      best_score = score;
    }
  }
  // The release has to be in place before getYear is asked again below. An empty year keeps the
  // date, since every text starts with the empty one.
  game = matched;
  release = best;
  release_seq = best ? best->release_seq : 0;
  // A date of another year than the release's would contradict it.
  if (!release_date.startsWith(getYear(false))) release_date.clear();
  // The parser passes "[aka ...]" over, as the catalogue states its own.
  static const QRegularExpression aka(QStringLiteral("\\[(aka [^\\]]+)\\]"));
  // Each title becomes a note of its own, with its brackets put back: "[aka One][aka Two]" adds
  // two notes.
  auto titles = aka.globalMatch(lastPathComponent(tosec_path));
  while (titles.hasNext())
    addNotes(QLatin1Char('[') + titles.next().captured(1) + QLatin1Char(']'));
  setContentDesc(lastPathComponent(tosec_path));
}

// A record whose MD5 has not been computed yet also counts as known by name only.
bool GameFile::isKnownByNameOnly() const {
  return game && game->zxdb_id != 0 && (md5.isEmpty() || !game->findFileByMD5(md5));
}

// Format stands apart from the other fields: an empty one is never taken over, even with
// `overwrite`. Paths other than tosec_path, the hashes, game and release stay as they are.
void GameFile::importCredentialsFromFile(const GameFile& other, bool overwrite) {
  if (!other.format.isEmpty()) format = other.format;
  const auto take = [overwrite](auto& mine, const auto& theirs) {
    using Value = std::decay_t<decltype(theirs)>;
    // Value{} is the empty text, 0 or the like. A set value replaces this record's own in both
    // modes; `overwrite` matters for unset ones. With part 2 here and 0 there, part stays 2
    // without it and becomes 0 with it.
    if (overwrite || theirs != Value{}) mine = theirs;
  };
  take(tosec_path, other.tosec_path);
  take(content_desc, other.content_desc);
  take(is_demo, other.is_demo);
  take(release_date, other.release_date);
  take(size, other.size);
  take(language, other.language);
  take(machine_type, other.machine_type);
  take(part, other.part);
  take(side, other.side);
  take(mod_flags, other.mod_flags);
  take(notes, other.notes);
}

}  // namespace tw
