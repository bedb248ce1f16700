// .pok text: cheats read from any text, written and read again, are the
// cheats first read, less those never written.
#include "classes/base/errors.h"
#include "classes/records/cheat.h"
#include "fuzz_support.h"

namespace {

// The cheats as a .pok text records them: a description is written with its
// blanks tidied.
QString describe(const std::vector<tw::Cheat>& cheats) {
  QString text;
  for (const tw::Cheat& cheat : cheats) {
    text += cheat.description.simplified().replace(QStringLiteral("] "), QStringLiteral("]")) +
            QLatin1Char('\n');
    for (const tw::Poke& poke : cheat.pokes) {
      text += QStringLiteral(" %1 %2 %3 %4\n")
                  .arg(poke.memory_bank)
                  .arg(poke.address)
                  .arg(poke.value)
                  .arg(poke.original_value);
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<tw::Cheat> read;
  try {
    read = tw::cheatsFromPokText(fuzz::text(data, size));
  } catch (const tw::ValueError&) {
    return 0;
  }
  // Cheats whose description begins with "--" are never written.
  std::vector<tw::Cheat> written;
  for (const tw::Cheat& cheat : read) {
    if (!cheat.description.startsWith(QLatin1String("--"))) written.push_back(cheat);
  }
  const QString text = tw::cheatsToPokText(read);
  std::vector<tw::Cheat> again;
  try {
    again = tw::cheatsFromPokText(text);
  } catch (const tw::ValueError& error) {
    fuzz::check(false, "written cheats read back", error.message() + QLatin1Char('\n') + text);
  }
  fuzz::check(describe(again) == describe(written), "same cheats after writing",
              describe(written) + QStringLiteral("---\n") + describe(again));
  return 0;
}
