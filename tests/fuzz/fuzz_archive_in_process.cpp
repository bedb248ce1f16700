// Archive members read by the in-process readers alone (the zip reader and
// libarchive), as a system without 7z reads them.
#include "fuzz_archive_members.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool without_7z = [] {
    qputenv("PATH", "");
    return true;
  }();
  (void)without_7z;
  return fuzz::runArchive(data, size);
}
