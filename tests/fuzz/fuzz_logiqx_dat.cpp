// Logiqx DATs: any text is read or refused with a DatError, and what is read
// holds its values in their normal form.
#include "classes/catalogue/dat_reader.h"
#include "fuzz_dat_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    fuzz::checkDat(tw::readLogiqxDat(fuzz::bytes(data, size), QStringLiteral("fuzz.dat")));
  } catch (const tw::DatError&) {
  }
  return 0;
}
