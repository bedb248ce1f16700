// TOSEC names: a file record read from any name, as the catalogue build reads
// DAT entries and a sort reads file names, and named again from it.
#include "classes/records/game_file.h"
#include "classes/records/record_arena.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString name = fuzz::text(data, size);
  tw::RecordArena arena;
  for (const QString& source : {QStringLiteral("tosec"), QString()}) {
    tw::GameFile* file = arena.make<tw::GameFile>(name, 1, nullptr, nullptr, source);
    file->getTOSECName();
    file->getOutputName();
    file->getTOSECName(30);
  }
  return 0;
}
