#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <vector>

// The in-process zip side of Archive. Each operation answers "absent" (or
// false) when the file is no zip this reader can handle, or the member uses a
// compression method it does not know; the caller then turns to 7z.
//
// Members are addressed by their place in the central directory, since one
// zip may hold two members of one name. An archive stays open between
// operations (a few at a time, reopened when the file changes), so reading
// every member of a zip costs one reading of its directory, not one per member.
// Reading a member throws StopRequested when a stop is asked for.
namespace tw::zip_reader {

struct ZipEntry {
  QString name;
  qint64 size = 0;
  quint32 crc = 0;
  qint64 index = 0;  // place in the central directory
  bool encrypted = false;
};

std::optional<QList<ZipEntry>> listEntries(const QString& archive);
std::optional<QString> md5(const QString& archive, const ZipEntry& member);
// Writes the content to `file`, which must not exist yet; nothing stays there
// when the answer is false.
bool extract(const QString& archive, const ZipEntry& member, const QString& file);
// Deletes the members in one rewrite of the archive, and the archive file
// once no entry is left. False when the zip reader cannot open the archive;
// throws ArchiveError when it opened it but could not delete them all.
bool remove(const QString& archive, const std::vector<ZipEntry>& members);

}  // namespace tw::zip_reader
