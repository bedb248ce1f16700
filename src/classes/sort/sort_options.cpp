/*
 * Turns the text of a settings file into the options of a sort run, and a list of input folders
 * into the ones a run walks. Reading starts from an object that holds the defaults and replaces a
 * field for each key it has a branch for. Small typed readers check the JSON type before they
 * convert, and throw an error naming the key, so a bad value ends the reading and the caller gets
 * no half-filled options. The folder functions first bring paths to one comparable form and then
 * compare them as text; Sorter uses the same form to see whether its output folder is also an
 * input.
 */
#include "classes/sort/sort_options.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "classes/base/errors.h"
#include "functions/folder_checks.h"
#include "settings.h"

namespace tw {

namespace {

using nlohmann::json;

QString keyName(const std::string& key) {
  return QString::fromStdString(key);
}

// Does not return, so the readers below can go straight from a failed check to the conversion
// without an else.
[[noreturn]] void wrongType(const std::string& key, const char* expected) {
  // Both texts go into one arg() call, which fills the places in a single pass: a key that itself
  // contains "%2" is shown as it is.
  throw ValueError(
      QStringLiteral("Setting \"%1\" must be %2").arg(keyName(key), QLatin1String(expected)));
}

bool readBool(const json& value, const std::string& key) {
  if (!value.is_boolean()) wrongType(key, "true or false");
  return value.get<bool>();
}

// Counts and sizes: a JSON integer that is not negative (a fraction or a
// boolean is refused rather than rounded or read as 0/1).
int readCount(const json& value, const std::string& key) {
  if (!value.is_number_integer()) wrongType(key, "a whole number");
  const auto number = value.get<long long>();
  // An unsigned value above the range of long long turns negative in the conversion, so the first
  // test catches it: 18446744073709551615 becomes -1. The second catches what long long holds but
  // int does not, such as 3000000000.
  if (number < 0 || number > std::numeric_limits<int>::max()) wrongType(key, "a whole number");
  return static_cast<int>(number);
}

QString readText(const json& value, const std::string& key) {
  if (!value.is_string()) wrongType(key, "a text");
  return QString::fromStdString(value.get<std::string>());
}

// One item of another type refuses the whole list. An empty array is accepted and gives an empty
// list.
QStringList readTextList(const json& value, const std::string& key) {
  if (!value.is_array()) wrongType(key, "a list of texts");
  QStringList texts;
  for (const auto& item : value) {
    if (!item.is_string()) wrongType(key, "a list of texts");
    texts << QString::fromStdString(item.get<std::string>());
  }
  return texts;
}

// Follows a parse to tell which top-level key the parser stopped in.
class KeyTracker : public nlohmann::json_sax<json> {
 public:
  std::string last_key;  // empty when the parser stopped outside any key

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool key(string_t& name) override {
    // Depth 1 is the inside of the outermost object, so keys of nested objects are passed over. In
    // {"a": [{"b": 1e400}]} the key "b" comes at depth 3, and "a" is the one reported.
    if (depth_ == 1) last_key = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    // Returning false ends the parse without an exception, which leaves last_key at the key whose
    // value could not be read.
    return false;
  }

 private:
  bool enter() {
    ++depth_;
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }
  // Counts open arrays as well as open objects.
  int depth_ = 0;
};

}  // namespace

SortOptions::SortOptions() : output_filename_structure(TOSEC_COMPLIANT_FILENAME_STRUCTURE) {}

// The match is exact, including case. fromJson asks this only after its own branches have failed,
// so being listed here merely keeps a key out of unknown_keys; to have an effect on a sort, a key
// needs a branch there.
bool SortOptions::knowsKey(const QString& key) {
  static const QStringList keys = {
      // The window's own.
      QStringLiteral("patterns"), QStringLiteral("catalogue"), QStringLiteral("window"),
      // A sort's.
      QStringLiteral("input_locations"), QStringLiteral("traverse_subdirectories"),
      QStringLiteral("output_location"), QStringLiteral("include_filter_on"),
      QStringLiteral("include_only"), QStringLiteral("exclude_filter_on"),
      QStringLiteral("exclude"), QStringLiteral("languages"),
      QStringLiteral("max_files_per_folder"), QStringLiteral("bundle_key_length"),
      QStringLiteral("output_folder_structure"), QStringLiteral("output_filename_structure"),
      QStringLiteral("include_alternate"), QStringLiteral("include_alternate_formats"),
      QStringLiteral("include_rereleases"), QStringLiteral("include_hacks"),
      QStringLiteral("include_xrated"), QStringLiteral("include_demos"),
      QStringLiteral("include_bad_dumps"), QStringLiteral("include_unknown_files"),
      QStringLiteral("separate_unknown_files"), QStringLiteral("retain_relative_structure"),
      QStringLiteral("include_supplementary_files"), QStringLiteral("delete_source_files"),
      QStringLiteral("max_archive_size"), QStringLiteral("short_filenames"),
      QStringLiteral("use_camel_case"), QStringLiteral("place_pok_files_in_pokes_subfolders"),
      QStringLiteral("cache")};
  return keys.contains(key);
}

SortOptions SortOptions::fromJson(const QByteArray& text) {
  json object;
  try {
    // Empty text is a parse error too. When a key occurs twice, the parser keeps the last value.
    object = json::parse(text.constBegin(), text.constEnd());
  } catch (const json::parse_error& error) {
    throw ValueError(QStringLiteral("Settings are not valid JSON: ") +
                     QString::fromUtf8(error.what()));
  } catch (const json::out_of_range&) {
    // A number beyond what any type holds, such as 1e400.
    KeyTracker tracker;
    // The exception does not say which setting was being read, so the text is parsed a second time
    // just to follow its keys.
    json::sax_parse(text.constBegin(), text.constEnd(), &tracker);
    // No key has been met when the number stands outside an object, as in [1e400].
    if (tracker.last_key.empty())
      throw ValueError(QStringLiteral("Settings hold a number too large to read"));
    throw ValueError(QStringLiteral("Setting \"%1\" holds a number too large to read")
                         .arg(keyName(tracker.last_key)));
  }
  // A lone number, a null or an array is valid JSON and gets past the parser, but has no keys to
  // read.
  if (!object.is_object()) throw ValueError(QStringLiteral("Settings are not a JSON object"));

  SortOptions options;
  // The parsed object is sorted by key, not kept in file order. With several bad values, the error
  // names the first in that order, and unknown_keys is filled in it too.
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    const json& value = it.value();
    if (key == "input_locations") {
      options.input_locations.clear();
      for (const QString& location : readTextList(value, key))
        options.input_locations << expandHome(location);
    } else if (key == "traverse_subdirectories") {
      options.traverse_subdirectories = readBool(value, key);
    } else if (key == "output_location") {
      options.output_location = expandHome(readText(value, key));
    } else if (key == "include_filter_on") {
      options.include_filter_on = readBool(value, key);
    } else if (key == "include_only") {
      // Null and [] differ: null brings back the full list of game extensions, while an empty
      // list, with the include filter on, leaves no format to sort.
      if (value.is_null())
        options.include_only.reset();
      else
        options.include_only = readTextList(value, key);
    } else if (key == "exclude_filter_on") {
      options.exclude_filter_on = readBool(value, key);
    } else if (key == "exclude") {
      options.exclude = readTextList(value, key);
    } else if (key == "languages") {
      options.languages = readTextList(value, key);
    } else if (key == "max_files_per_folder") {
      // Null means no limit. Sorter reads an absent value as 0 and makes no bundles at 0, so a 0
      // in the file has the same effect.
      if (value.is_null())
        options.max_files_per_folder.reset();
      else
        options.max_files_per_folder = readCount(value, key);
    } else if (key == "bundle_key_length") {
      options.bundle_key_length = readCount(value, key);
    } else if (key == "output_folder_structure") {
      options.output_folder_structure = readText(value, key);
    } else if (key == "output_filename_structure") {
      options.output_filename_structure = readText(value, key);
    } else if (key == "include_alternate") {
      options.include_alternate = readBool(value, key);
    } else if (key == "include_alternate_formats") {
      options.include_alternate_formats = readBool(value, key);
    } else if (key == "include_rereleases") {
      options.include_rereleases = readBool(value, key);
    } else if (key == "include_hacks") {
      options.include_hacks = readBool(value, key);
    } else if (key == "include_xrated") {
      options.include_xrated = readBool(value, key);
    } else if (key == "include_demos") {
      options.include_demos = readBool(value, key);
    } else if (key == "include_bad_dumps") {
      options.include_bad_dumps = readBool(value, key);
    } else if (key == "include_unknown_files") {
      options.include_unknown_files = readBool(value, key);
    } else if (key == "separate_unknown_files") {
      options.separate_unknown_files = readBool(value, key);
    } else if (key == "retain_relative_structure") {
      options.retain_relative_structure = readBool(value, key);
    } else if (key == "include_supplementary_files") {
      options.include_supplementary_files = readBool(value, key);
    } else if (key == "delete_source_files") {
      options.delete_source_files = readBool(value, key);
    } else if (key == "max_archive_size") {
      // Stays in megabytes here. Sorter widens it to 64 bits before multiplying by 1024 * 1024, so
      // even the largest int accepted does not overflow.
      options.max_archive_size = readCount(value, key);
    } else if (key == "max_member_size") {
      options.max_member_size = readCount(value, key);
    } else if (key == "short_filenames") {
      options.short_filenames = readBool(value, key);
    } else if (key == "use_camel_case") {
      options.use_camel_case = readBool(value, key);
    } else if (key == "place_pok_files_in_pokes_subfolders") {
      options.place_pok_files_in_pokes_subfolders = readBool(value, key);
    } else if (key == "cache") {
      options.cache = readBool(value, key);
    } else if (!knowsKey(keyName(key))) {
      // The value of such a key is not looked at, so it may be of any type.
      options.unknown_keys << keyName(key);
    }
  }
  return options;
}

SortOptions SortOptions::fromFile(const QString& path) {
  QFile file(path);
  // A link that points to nothing counts as missing as well. A file that exists but is empty does
  // not: its text goes to fromJson, which throws.
  if (!file.exists()) return SortOptions();
  if (!file.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
  return fromJson(file.readAll());
}

QString normalisedLocation(const QString& location) {
  const QFileInfo info(location);
  // Empty when the path does not exist, which selects the fallback below. There, links in the
  // existing part of the path stay unresolved: if "/a" links to "/b", a missing "/a/new" stays
  // "/a/new".
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

InputLocations normaliseInputLocations(const QStringList& locations) {
  QStringList normalised;
  // Every location is normalised before any is compared, because an enclosing folder may come
  // later in the list: of "/in/a" and "/in", the first is dropped. The indexes stay in step with
  // the given list, which the messages quote.
  for (const QString& location : locations) normalised << normalisedLocation(location);
  const auto inside = [](const QString& inner, const QString& outer) {
    // The separator at the end keeps "/in2" from counting as inside "/in", which a bare prefix
    // test would accept.
    const QString prefix = outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/');
    return inner.startsWith(prefix);
  };
  InputLocations result;
  for (int i = 0; i < normalised.size(); ++i) {
    const QString& location = normalised.at(i);
    const QString as_given = QDir::toNativeSeparators(locations.at(i));
    // Looks only at folders already accepted. A nested folder given twice is therefore reported
    // both times as inside another.
    if (result.walked.contains(location)) {
      result.dropped << as_given + QStringLiteral(" (given twice, walked once)");
      continue;
    }
    // Finds the first enclosing folder in the given order, which may be dropped itself. For
    // "/a/b/c", "/a/b" and "/a", the first is reported as inside "/a/b", the second as inside
    // "/a", and only "/a" is walked.
    const auto outer = std::find_if(normalised.cbegin(), normalised.cend(),
                                    [&](const QString& other) { return inside(location, other); });
    if (outer != normalised.cend()) {
      result.dropped << as_given + QStringLiteral(" (inside the input folder %1, walked with it)")
                                       .arg(QDir::toNativeSeparators(*outer));
      continue;
    }
    result.walked << location;
  }
  return result;
}

}  // namespace tw
