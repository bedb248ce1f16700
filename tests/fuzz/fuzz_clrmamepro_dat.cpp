// clrmamepro DATs, and the choice between the two forms: any text is read or
// refused with a DatError, and what is read holds its values in normal form.
#include "classes/catalogue/dat_reader.h"
#include "fuzz_dat_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray content = fuzz::bytes(data, size);
  try {
    fuzz::checkDat(tw::readClrMameProDat(content, QStringLiteral("fuzz.dat")));
  } catch (const tw::DatError&) {
  }
  try {
    fuzz::checkDat(tw::readDat(content, QStringLiteral("fuzz.dat")));
  } catch (const tw::DatError&) {
  }
  return 0;
}
