// The name helpers, with the promises they make of any text.
#include "classes/sort/file_bundler.h"
#include "functions/game_name_functions.h"
#include "fuzz_support.h"

namespace {

// Counts code points, not UTF-16 units: a character outside the basic plane is two QChars but
// counts as one here, so eight of them still meet a limit of eight.
int characterCount(const QString& text) {
  return static_cast<int>(text.toUcs4().size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString name = fuzz::text(data, size);

  const QString friendly = tw::getFileSystemFriendlyName(name);
  for (const QChar unit : friendly) {
    fuzz::check(!QStringLiteral("*?:|\"<>/").contains(unit),
                "a file-system-friendly name holds no unsafe character", friendly);
  }
  // The empty case comes first because front() and back() may not be called on an empty string.
  fuzz::check(friendly.isEmpty() || (!friendly.front().isSpace() && !friendly.back().isSpace()),
              "a file-system-friendly name has no outer blanks", friendly);

  const QString eight = tw::getMeaningfulEightLetterName(name);
  fuzz::check(characterCount(eight) <= 8, "an eight-letter name has at most eight letters", eight);

  const QString search = tw::getSearchStringFromGameName(name);
  // Goes by code points, as half of a surrogate pair is no letter by itself.
  for (const uint c : search.toUcs4()) {
    fuzz::check(QChar::isLetterOrNumber(c), "a search string holds letters and digits only",
                search);
  }

  const QString subfolder = tw::getWosSubfolder(name);
  fuzz::check(subfolder == QLatin1String("123") || characterCount(subfolder) == 1,
              "a subfolder is one letter or 123", subfolder);

  const QString key = tw::bundleKey(name, 3);
  fuzz::check(characterCount(key) <= 3, "a bundle key has at most the letters asked for", key);

  // From here on no result is checked: the calls only have to return for any text, the last three
  // working in turn on one copy.
  tw::putPrefixToEnd(name);
  tw::replaceRomanNumbers(name);
  QString brackets = name;
  tw::removeBrackets(brackets);
  tw::removeSquareBrackets(brackets);
  tw::removeFilepathCharacters(brackets);
  return 0;
}
