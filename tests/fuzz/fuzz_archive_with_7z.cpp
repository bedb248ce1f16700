// Archive members read by every reader, 7z among them, as the engine
// chooses between them.
#include "fuzz_archive_members.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz::runArchive(data, size);
}
