#pragma once

#include <zip.h>

#include <QByteArray>
#include <QString>

// Helpers the record classes share for reading images and writing their
// diagnostic lines.
namespace tw::records {

// A zip archive opened for reading the images a record stands for. Every
// failure to open or read it is an ArchiveError.
class GameFileZip {
 public:
  explicit GameFileZip(const QString& path);
  ~GameFileZip();
  GameFileZip(const GameFileZip&) = delete;
  GameFileZip& operator=(const GameFileZip&) = delete;

  zip_int64_t count() const;
  QString name(zip_int64_t index) const;
  zip_uint64_t size(zip_int64_t index) const;
  // The CRC-32 the zip directory holds for the member, as 8 lower-case
  // hexadecimal digits.
  QString crc32(zip_int64_t index) const;
  QByteArray read(zip_int64_t index) const;

 private:
  zip_stat_t stat(zip_int64_t index) const;
  [[noreturn]] void fail() const;

  QString path_;
  zip_t* zip_ = nullptr;
};

// A CRC-32 as 8 lower-case hexadecimal digits, zero-padded.
QString crc32Text(quint32 crc);

// The last component of a stored path; "/" and "\\" both separate.
QString baseName(const QString& path);

// Writes one diagnostic line to standard output.
void printLine(const QString& line);

}  // namespace tw::records
