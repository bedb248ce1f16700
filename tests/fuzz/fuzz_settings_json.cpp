// Settings: any text gives options or is refused with the program's own
// ValueError, never another exception.
#include "classes/base/errors.h"
#include "classes/sort/sort_options.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    tw::SortOptions::fromJson(fuzz::bytes(data, size));
  } catch (const tw::ValueError&) {
  }
  return 0;
}
