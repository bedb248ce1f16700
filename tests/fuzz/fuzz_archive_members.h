#pragma once

// Shared by the archive targets: the input (after a first byte that chooses
// the archive's name, and so the reader tried first) is written as an
// archive file, listed, and every member hashed and written through the
// engine's own interface, alone and in batches. Each member written holds
// what its listing gives (size, CRC-32, MD5), a failed write leaves nothing,
// and nothing lands anywhere but under the names given; a zip then loses a
// member, which costs one rewrite in process.

#include <zlib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "classes/archives/archive_handler.h"
#include "classes/base/errors.h"
#include "classes/files/hash_cache.h"
#include "fuzz_support.h"

namespace fuzz {

// No member is decoded or written past this: inputs stay cheap.
constexpr qint64 MEMBER_LIMIT = 1024 * 1024;
// Members written of one input, at most.
constexpr int MEMBERS_WRITTEN = 16;

inline QStringList entriesBelow(const QString& root) {
  QStringList entries;
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) entries << QDir(root).relativeFilePath(it.next());
  entries.sort();
  return entries;
}

// The file at `path` is the member as listed, or the write failed and
// left nothing there.
inline void checkWritten(const tw::ArchivedFile& member, const QString& path, bool written,
                         const QString& md5) {
  if (!written) {
    check(!QFileInfo::exists(path) && !QFileInfo(path).isSymLink(), "a failed write leaves nothing",
          member.path);
    return;
  }
  QFile file(path);
  check(file.open(QIODevice::ReadOnly), "a written member can be read", path);
  const QByteArray content = file.readAll();
  check(content.size() == member.size, "a written member has its listed size", member.path);
  const auto crc = static_cast<quint32>(crc32(
      0, reinterpret_cast<const Bytef*>(content.constData()), static_cast<uInt>(content.size())));
  check(member.crc32.isEmpty() ||
            member.crc32 == QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')),
        "a written member has its listed CRC-32", member.path);
  check(md5.isEmpty() ||
            md5 == QString::fromLatin1(
                       QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()),
        "a written member has the MD5 it was hashed to", member.path);
}

inline int runArchive(const uint8_t* data, size_t size) {
  static const bool cache_off = [] {
    // A file rewritten within one timestamp step must not meet a digest of
    // the input before.
    tw::HashCache::setEnabled(false);
    return true;
  }();
  (void)cache_off;
  if (size < 1) return 0;
  static const char* const names[] = {"a.zip", "a.tar.gz", "a.7z", "a.bin", "Game.tap.bz2"};
  const QString name = QString::fromLatin1(names[data[0] % (sizeof names / sizeof *names)]);
  QTemporaryDir dir;
  if (!dir.isValid()) return 0;
  const QString archive_path = dir.filePath(QStringLiteral("in/") + name);
  QDir().mkpath(dir.filePath(QStringLiteral("in")));
  {
    QFile file(archive_path);
    if (!file.open(QIODevice::WriteOnly)) return 0;
    file.write(reinterpret_cast<const char*>(data + 1), static_cast<qint64>(size - 1));
  }
  const tw::Archive archive(archive_path);
  QList<tw::ArchivedFile> members;
  try {
    members = archive.listFiles(MEMBER_LIMIT);
  } catch (const tw::ArchiveError&) {
    return 0;
  }
  QStringList expected{QStringLiteral("in"), QStringLiteral("in/") + name};
  std::vector<const tw::ArchivedFile*> chosen;
  for (const tw::ArchivedFile& member : std::as_const(members)) {
    if (member.size <= MEMBER_LIMIT && !member.encrypted &&
        static_cast<int>(chosen.size()) < MEMBERS_WRITTEN)
      chosen.push_back(&member);
  }
  std::vector<QString> md5s;
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const tw::ArchivedFile& member = *chosen[i];
    QString md5;
    try {
      md5 = member.getMD5hash();
    } catch (const tw::ArchiveError&) {
    }
    md5s.push_back(md5);
    const QString relative = QStringLiteral("out/one/") + QString::number(i);
    bool written = false;
    try {
      member.extractTo(dir.filePath(relative));
      written = true;
    } catch (const tw::Error&) {
    }
    checkWritten(member, dir.filePath(relative), written, md5);
    if (written) expected << relative;
  }
  {
    tw::MemberBatches batches(chosen);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      const QString relative = QStringLiteral("out/batch/") + QString::number(i);
      bool written = false;
      try {
        batches.extractTo(*chosen[i], dir.filePath(relative), dir.filePath(QStringLiteral("out")));
        written = true;
      } catch (const tw::Error&) {
      }
      checkWritten(*chosen[i], dir.filePath(relative), written, md5s[i]);
      if (written) expected << relative;
    }
  }
  for (const QString& folder :
       {QStringLiteral("out"), QStringLiteral("out/one"), QStringLiteral("out/batch")}) {
    if (QFileInfo::exists(dir.filePath(folder))) expected << folder;
  }
  expected.sort();
  expected.removeDuplicates();
  check(entriesBelow(dir.path()) == expected, "nothing lands but under the names given",
        entriesBelow(dir.path()).join(QLatin1Char('\n')));
  if (archive.variant() == tw::Archive::Variant::ZipArchive && !members.isEmpty()) {
    try {
      members.first().remove();
    } catch (const tw::ArchiveError&) {
    }
  }
  return 0;
}

}  // namespace fuzz
