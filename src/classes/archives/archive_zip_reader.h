#pragma once

#include <QList>
#include <QString>
#include <functional>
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

enum class ReadResult {
  Read,     // every byte went to the sink
  Damaged,  // the member's data cannot be decoded or fails its CRC-32
  Unknown,  // no zip this reader opens, or a method or encryption it lacks
};

std::optional<QList<ZipEntry>> listEntries(const QString& archive);
// Hands the member's content to `sink` chunk by chunk; what `sink` throws
// passes through. Only the bytes libzip decoded reach it: the caller checks
// them against the listing.
ReadResult read(const QString& archive, const ZipEntry& member,
                const std::function<void(const char* data, qint64 length)>& sink);
// Deletes the members in one rewrite of the archive, and the archive file
// once no entry is left. False when the zip reader cannot open the archive;
// throws ArchiveError when it opened it but could not delete them all.
bool remove(const QString& archive, const std::vector<ZipEntry>& members);

}  // namespace tw::zip_reader
