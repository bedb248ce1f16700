#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "classes/base/errors.h"

namespace tw {

// One file listed by a DAT (a ROM entry of a set).
struct DatEntry {
  QString name;       // the file name, extension included
  QString game_name;  // the set it belongs to
  qint64 size = 0;
  QString crc32;  // 8 lower-case hexadecimal digits; empty when the DAT gives none
  QString md5;    // 32 lower-case hexadecimal digits; empty when the DAT gives none
  QString sha1;   // 40 lower-case hexadecimal digits; empty when the DAT gives none
  int line = 0;   // line of the DAT where the entry starts
};

// The contents of one DAT file.
struct Dat {
  QString name;  // the name its header gives; empty when it has none
  std::vector<DatEntry> entries;
};

// A DAT, or an input meant to hold DATs, that cannot be read. `line` is 0
// when the fault is not tied to a line.
class DatError : public Error {
 public:
  DatError(const QString& source, int line, const QString& reason);
  QString kind() const override { return QStringLiteral("DatError"); }
  QString source() const { return source_; }
  int line() const { return line_; }
  QString reason() const { return reason_; }

 private:
  QString source_;
  int line_;
  QString reason_;
};

// Reads a DAT in Logiqx XML or in the older clrmamepro text form, told apart
// by the first character that is not white space. `source` names the DAT in
// the errors raised.
Dat readDat(const QByteArray& content, const QString& source);
Dat readLogiqxDat(const QByteArray& content, const QString& source);
Dat readClrMameProDat(const QByteArray& content, const QString& source);

// Where one DAT file of the inputs lies: a file, or a member of a zip archive.
struct DatLocation {
  QString path;              // the file, or the zip archive
  QString member;            // the member's name inside the zip; empty for a plain file
  QString label() const;     // the location as shown to people
  QString baseName() const;  // the DAT's file name without folders and extension
};

// The DATs that the inputs name, in a fixed order: a file is taken as it is;
// a folder gives the DAT files below it, a zip archive its DAT members, each
// sorted by path. Inside folders and archives only files whose names end in
// ".dat" and begin with `name_prefix` count (so a full DAT pack yields the
// DATs of one machine); `passed_over` counts the other ".dat" files met there.
// An input that does not exist, or a zip that cannot be opened, raises
// DatError.
std::vector<DatLocation> findDatFiles(const QStringList& inputs, const QString& name_prefix,
                                      int* passed_over = nullptr);

// The largest DAT read, far above any DAT of a pack; a larger one (or a
// member that claims to be larger) raises DatError rather than exhaust memory.
constexpr int MAX_DAT_BYTES = 256 * 1024 * 1024;

// The raw bytes of a DAT; raises DatError when they cannot be read.
QByteArray readDatFile(const DatLocation& location);

}  // namespace tw
