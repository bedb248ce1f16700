#pragma once

#include <QList>
#include <QString>
#include <optional>

// The in-process zip side of Archive. Each operation answers "absent" (or
// false) when the file is no zip this reader can handle, or the member uses a
// compression method it does not know; the caller then turns to 7z.
namespace tw::zip_reader {

struct ZipEntry {
  QString name;
  qint64 size = 0;
  quint32 crc = 0;
};

std::optional<QList<ZipEntry>> listEntries(const QString& archive);
std::optional<QString> md5(const QString& archive, const QString& member);
// Writes the content to `file`, which must not exist yet; nothing stays there
// when the answer is false.
bool extract(const QString& archive, const QString& member, const QString& file);
bool remove(const QString& archive, const QString& member);

}  // namespace tw::zip_reader
