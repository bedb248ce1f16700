/*
 * Passes the fields of every entry in a parsed DAT through check(), which aborts on the first
 * broken rule, so a fuzz target that calls this only has to catch the reader's own DatError.
 */
#pragma once

#include <QRegularExpression>

#include "classes/catalogue/dat_reader.h"
#include "fuzz_support.h"

namespace fuzz {

// What the DAT reader promises of every entry it gives.
inline void checkDat(const tw::Dat& dat) {
  // The optional group lets an empty hash through, since a DAT need not give all three, while a
  // shortened or upper-case one fails.
  static const QRegularExpression crc(QStringLiteral("^([0-9a-f]{8})?$"));
  static const QRegularExpression md5(QStringLiteral("^([0-9a-f]{32})?$"));
  static const QRegularExpression sha1(QStringLiteral("^([0-9a-f]{40})?$"));
  for (const tw::DatEntry& entry : dat.entries) {
    check(!entry.name.trimmed().isEmpty(), "an entry has a name");
    check(entry.size >= 0, "a size is not negative");
    check(crc.match(entry.crc32).hasMatch(), "a CRC-32 has eight lower-case digits", entry.crc32);
    check(md5.match(entry.md5).hasMatch(), "an MD5 has 32 lower-case digits", entry.md5);
    check(sha1.match(entry.sha1).hasMatch(), "a SHA-1 has 40 lower-case digits", entry.sha1);
    check(entry.line >= 1, "an entry has a line");
  }
}

}  // namespace fuzz
