/*
 * Turns a JSON settings text into a SortOptions object. A file's bytes go to the JSON parser, and
 * the resulting object is walked key by key, each recognised key handing its value to a small
 * reader that checks the JSON type before converting it. Reading starts from a default-constructed
 * object, so a key absent from the text leaves its option at the default. A value of the wrong
 * type stops the whole reading with a ValueError that names the key; a file that exists but cannot
 * be opened gives an Error instead.
 */
#include "classes/sort_options.h"

#include <QFile>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "classes/errors.h"
#include "settings.h"

namespace tw {

namespace {

using nlohmann::json;

QString keyName(const std::string& key) {
  return QString::fromStdString(key);
}

// Does not return, so the readers below can test the type on one line and convert on the next. The
// expected text completes a sentence: for the key cache it gives: Setting "cache" must be true or
// false.
[[noreturn]] void wrongType(const std::string& key, const char* expected) {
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
  // Read as a wider type first, so that the range can be tested before narrowing to int:
  // 2147483647 passes, 2147483648 is refused instead of wrapping.
  const auto number = value.get<long long>();
  if (number < 0 || number > std::numeric_limits<int>::max()) wrongType(key, "a whole number");
  return static_cast<int>(number);
}

QString readText(const json& value, const std::string& key) {
  if (!value.is_string()) wrongType(key, "a text");
  return QString::fromStdString(value.get<std::string>());
}

QStringList readTextList(const json& value, const std::string& key) {
  // An empty array is valid and gives an empty list, but a single item that is not a string
  // refuses the whole list.
  if (!value.is_array()) wrongType(key, "a list of texts");
  QStringList texts;
  for (const auto& item : value) {
    if (!item.is_string()) wrongType(key, "a list of texts");
    texts << QString::fromStdString(item.get<std::string>());
  }
  return texts;
}

}  // namespace

// fromJson starts from this constructor, so the pattern set here holds unless the settings give
// output_filename_structure.
SortOptions::SortOptions() : output_filename_structure(TOSEC_COMPLIANT_FILENAME_STRUCTURE) {}

SortOptions SortOptions::fromJson(const QByteArray& text) {
  json object;
  try {
    // Empty input is a parse error too, so an empty settings file is refused, unlike a missing
    // one.
    object = json::parse(text.constBegin(), text.constEnd());
  } catch (const json::parse_error& error) {
    throw ValueError(QStringLiteral("Settings are not valid JSON: ") +
                     QString::fromUtf8(error.what()));
  }
  if (!object.is_object()) throw ValueError(QStringLiteral("Settings are not a JSON object"));

  // Filled locally and returned at the end: when a reader throws, the caller gets no half-read
  // options.
  SortOptions options;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& key = it.key();
    const json& value = it.value();
    if (key == "input_locations") {
      options.input_locations = readTextList(value, key);
    } else if (key == "traverse_subdirectories") {
      options.traverse_subdirectories = readBool(value, key);
    } else if (key == "output_location") {
      options.output_location = readText(value, key);
    } else if (key == "include_filter_on") {
      options.include_filter_on = readBool(value, key);
    } else if (key == "include_only") {
      // Null and an empty list differ here: null leaves the option without a value, while [] sets
      // a list that has no items.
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
      // Null takes the value away; 0 is stored as a number like any other count.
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
      options.max_archive_size = readCount(value, key);
    } else if (key == "short_filenames") {
      options.short_filenames = readBool(value, key);
    } else if (key == "use_camel_case") {
      options.use_camel_case = readBool(value, key);
    } else if (key == "place_pok_files_in_pokes_subfolders") {
      options.place_pok_files_in_pokes_subfolders = readBool(value, key);
    } else if (key == "cache") {
      options.cache = readBool(value, key);
    }
  }
  return options;
}

SortOptions SortOptions::fromFile(const QString& path) {
  QFile file(path);
  // A missing file is no error and means the defaults. One that exists but cannot be opened must
  // fail, or a run would go ahead with defaults in place of the user's settings.
  if (!file.exists()) return SortOptions();
  if (!file.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
  return fromJson(file.readAll());
}

}  // namespace tw
