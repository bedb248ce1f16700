// 7z's technical listing: member names (one per line of the input) written as
// 7z lists them are parsed back into the same members; any other text is
// parsed or refused with an ArchiveError.
#include "classes/archives/archive_handler.h"
#include "classes/base/errors.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString input = fuzz::text(data, size);
  const tw::Archive archive(QStringLiteral("fuzz.7z"));
  try {
    archive.parseSevenZipListing(input, input);
  } catch (const tw::ArchiveError&) {
  }

  // A name with a line end cannot be listed; 7z lists no empty name.
  QStringList names;
  for (const QString& name : input.split(QLatin1Char('\n'))) {
    if (!name.isEmpty() && !name.contains(QLatin1Char('\r'))) names << name;
  }
  QString listing = QStringLiteral(
      "\n7-Zip [64] 16.02\n\nScanning the drive for archives:\n1 file, 1 bytes (1 KiB)\n\n"
      "Listing archive: fuzz.7z\n\n--\nPath = fuzz.7z\nType = 7z\nPhysical Size = 1\n"
      "Headers Size = 1\nMethod = LZMA2:12\nSolid = +\nBlocks = 1\n\n----------\n");
  const auto crcOf = [](int i) {
    return QStringLiteral("%1").arg(static_cast<uint>(i) * 2654435761u, 8, 16, QLatin1Char('0'));
  };
  for (int i = 0; i < names.size(); ++i) {
    // One pass of arg(): a "%3" in a name stays as it is.
    listing += QStringLiteral(
                   "Path = %1\nSize = %2\nPacked Size = \nModified = 2026-12-15 10:00:00\n"
                   "Attributes = A -rw-r--r--\nCRC = %3\nEncrypted = -\nMethod = LZMA2:12\n"
                   "Block = 0\n\n")
                   .arg(names[i], QString::number(i), crcOf(i));
  }
  QList<tw::ArchivedFile> members;
  try {
    members = archive.parseSevenZipListing(listing);
  } catch (const tw::ArchiveError& error) {
    fuzz::check(false, "a listing without errors is read", error.message());
  }
  fuzz::check(members.size() == names.size(), "one member per name", listing);
  for (int i = 0; i < members.size(); ++i) {
    fuzz::check(members[i].path == names[i], "the member's name", names[i]);
    fuzz::check(members[i].size == i, "the member's size", names[i]);
    fuzz::check(members[i].crc32 == crcOf(i), "the member's CRC-32", names[i]);
  }
  return 0;
}
