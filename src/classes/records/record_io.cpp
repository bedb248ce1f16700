/*
 * Wraps a zip archive opened for reading and adds small helpers for CRC text, file names and
 * console lines. The archive stays open for the lifetime of the GameFileZip, and libzip failures
 * surface as ArchiveError, those after opening by way of fail.
 */
#include "classes/records/record_io.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <limits>

#include "classes/base/errors.h"

namespace tw::records {

GameFileZip::GameFileZip(const QString& path) : path_(path) {
  int code = 0;
  zip_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
  if (!zip_) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text belongs to the error object, so it is copied before zip_error_fini releases it.
    const QString reason = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    throw ArchiveError(QStringLiteral("Cannot open zip archive %1: %2").arg(path, reason));
  }
}

GameFileZip::~GameFileZip() {
  zip_discard(zip_);
}

zip_int64_t GameFileZip::count() const {
  return zip_get_num_entries(zip_, 0);
}

QString GameFileZip::name(zip_int64_t index) const {
  const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(index), 0);
  if (!name) fail();
  return QString::fromUtf8(name);
}

zip_uint64_t GameFileZip::size(zip_int64_t index) const {
  return stat(index).size;
}

QString GameFileZip::crc32(zip_int64_t index) const {
  return crc32Text(stat(index).crc);
}

QByteArray GameFileZip::read(zip_int64_t index) const {
  const zip_uint64_t expected = size(index);
  // QByteArray is resized with an int, so a larger size must be refused before the cast.
  if (expected > static_cast<zip_uint64_t>(std::numeric_limits<int>::max()))
    throw ArchiveError(
        QStringLiteral("Member too large to read in %1: %2").arg(path_, name(index)));
  zip_file_t* member = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
  if (!member) fail();
  QByteArray content;
  content.resize(static_cast<int>(expected));
  const zip_int64_t got = zip_fread(member, content.data(), expected);
  // Closed before the result is checked, because fail throws and would leave the member open.
  zip_fclose(member);
  if (got < 0 || static_cast<zip_uint64_t>(got) != expected) fail();
  return content;
}

zip_stat_t GameFileZip::stat(zip_int64_t index) const {
  zip_stat_t st;
  if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0) fail();
  return st;
}

void GameFileZip::fail() const {
  throw ArchiveError(QStringLiteral("Cannot read zip archive %1: %2")
                         .arg(path_, QString::fromUtf8(zip_strerror(zip_))));
}

QString crc32Text(quint32 crc) {
  // Padded to eight lower-case hex digits: 0x1A2B gives 00001a2b.
  return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0'));
}

QString baseName(const QString& path) {
  // The later of the two separators wins; with neither, cut is -1 and the whole path is returned.
  const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

void printLine(const QString& line) {
  std::fputs(line.toLocal8Bit().constData(), stdout);
  std::fputc('\n', stdout);
  // Flushed per line so that output shows at once even when stdout is a pipe.
  std::fflush(stdout);
}

}  // namespace tw::records
