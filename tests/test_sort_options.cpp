/*
 * Checks how the settings of a run are read, from JSON text by fromJson() and from a file by
 * fromFile(). The slots begin with the defaults, go on to a text that sets nearly everything, and
 * then take the special cases: unknown keys, "~", null, UTF-8 and values of the wrong kind. An
 * unknown key is only listed, while a bad value has to throw a ValueError whose message names the
 * key. Each slot builds its own options and shares nothing with the others.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "classes/base/errors.h"
#include "classes/sort/sort_options.h"
#include "settings.h"

using tw::SortOptions;

class TestSortOptions : public QObject {
  Q_OBJECT
 private slots:
  // An object without keys leaves each field as SortOptions sets it up, so a changed default shows
  // here even if reading still works.
  void emptyObjectKeepsTheRunDefaults() {
    const SortOptions options = SortOptions::fromJson("{}");
    QVERIFY(options.input_locations.isEmpty());
    QVERIFY(options.traverse_subdirectories);
    QCOMPARE(options.output_location, QStringLiteral("sorted"));
    // No list differs from an empty one: the sorter's tests expect an empty include list that is
    // switched on to let nothing through.
    QVERIFY(!options.include_only.has_value());
    QVERIFY(!options.max_files_per_folder.has_value());
    QCOMPARE(options.bundle_key_length, 3);
    QCOMPARE(options.output_folder_structure, QString());
    QCOMPARE(options.output_filename_structure, tw::TOSEC_COMPLIANT_FILENAME_STRUCTURE);
    QVERIFY(!options.include_alternate);
    QVERIFY(options.include_alternate_formats);
    QVERIFY(!options.include_bad_dumps);
    QVERIFY(options.separate_unknown_files);
    QCOMPARE(options.max_archive_size, 1);
    QCOMPARE(options.max_member_size, 64);
    QVERIFY(options.place_pok_files_in_pokes_subfolders);
    QVERIFY(options.cache);
    QVERIFY(options.include_demos);
    QVERIFY(options.gui == nullptr);
  }

  // Each flag and number whose default is checked above gets a different value here, so a key that
  // is no longer read fails its check instead of passing by its default.
  void windowSettingsFileIsRead() {
    const QByteArray text = R"({
        "input_locations": ["in one", "in/two"],
        "traverse_subdirectories": false,
        "output_location": "out",
        "include_only": ["tzx", "tap"],
        "exclude": ["z80"],
        "include_filter_on": true,
        "exclude_filter_on": true,
        "languages": ["en", "de"],
        "output_folder_structure": "{Genre}/{Publisher}",
        "output_filename_structure": "{TOSECName}",
        "max_files_per_folder": 50,
        "bundle_key_length": 4,
        "include_alternate": true,
        "include_alternate_formats": false,
        "include_rereleases": false,
        "include_hacks": false,
        "include_xrated": false,
        "include_demos": false,
        "include_supplementary_files": true,
        "include_unknown_files": false,
        "separate_unknown_files": false,
        "retain_relative_structure": true,
        "max_archive_size": 8,
        "max_member_size": 3,
        "use_camel_case": true,
        "short_filenames": true,
        "delete_source_files": true,
        "place_pok_files_in_pokes_subfolders": false,
        "patterns": ["/{TOSECName}", 5],
        "include_bad_dumps": true,
        "cache": false,
        "catalogue": "mine.db",
        "window": {"tab": 1}
    })";
    const SortOptions o = SortOptions::fromJson(text);
    QCOMPARE(o.input_locations, (QStringList{"in one", "in/two"}));
    QVERIFY(!o.traverse_subdirectories);
    QCOMPARE(o.output_location, QStringLiteral("out"));
    QCOMPARE(*o.include_only, (QStringList{"tzx", "tap"}));
    QCOMPARE(o.exclude, QStringList{"z80"});
    QVERIFY(o.include_filter_on && o.exclude_filter_on);
    QCOMPARE(o.languages, (QStringList{"en", "de"}));
    QCOMPARE(o.output_folder_structure, QStringLiteral("{Genre}/{Publisher}"));
    QCOMPARE(o.output_filename_structure, QStringLiteral("{TOSECName}"));
    QCOMPARE(*o.max_files_per_folder, 50);
    QCOMPARE(o.bundle_key_length, 4);
    QVERIFY(o.include_alternate && !o.include_alternate_formats && !o.include_rereleases);
    QVERIFY(!o.include_hacks && !o.include_xrated && o.include_supplementary_files);
    QVERIFY(!o.include_demos);
    QVERIFY(!o.include_unknown_files && !o.separate_unknown_files && o.retain_relative_structure);
    QCOMPARE(o.max_archive_size, 8);
    QCOMPARE(o.max_member_size, 3);
    QVERIFY(o.use_camel_case && o.short_filenames && o.delete_source_files);
    QVERIFY(!o.place_pok_files_in_pokes_subfolders);
    QVERIFY(o.include_bad_dumps && !o.cache);
    // The text also holds "patterns", "catalogue" and "window", which no check above looks at.
    // They count as known keys, and neither the mixed list nor the nested object is refused.
    QCOMPARE(o.unknown_keys, QStringList());
  }

  // A misspelt key changes nothing and is named; the names come sorted.
  void unknownKeysAreNamed() {
    // Keys are matched with their case: "Cache" is unknown and leaves cache at true. An empty key
    // is named too, and capitals sort before small letters.
    const SortOptions o = SortOptions::fromJson(
        R"({"delete_sources": true, "input_locations": ["in"], "Cache": false, "": 1})");
    QCOMPARE(o.unknown_keys, (QStringList{"", "Cache", "delete_sources"}));
    QVERIFY(!o.delete_source_files);
    QVERIFY(o.cache);
  }

  // "~" names the home folder only as a whole first piece.
  void homeFolderInPaths() {
    const SortOptions o = SortOptions::fromJson(
        R"({"input_locations": ["~", "~/games", "a/~/b", "~user/x"], "output_location": "~/sorted"})");
    const QString home = QDir::homePath();
    QCOMPARE(o.input_locations, (QStringList{home, home + "/games", "a/~/b", "~user/x"}));
    QCOMPARE(o.output_location, home + QStringLiteral("/sorted"));
  }

  // For a value that may be absent, null reads like a missing key. A plain flag has no such state,
  // so "cache": null is refused further down.
  void nullMeansAbsentForOptionalValues() {
    const SortOptions o =
        SortOptions::fromJson(R"({"max_files_per_folder": null, "include_only": null})");
    QVERIFY(!o.max_files_per_folder.has_value());
    QVERIFY(!o.include_only.has_value());
  }

  void nonAsciiTextIsReadAsUtf8() {
    const SortOptions o = SortOptions::fromJson(R"({"output_location": "Spi\u00e8le/Caf)"
                                                "\xc3\xa9"
                                                R"("})");
    QCOMPARE(o.output_location, QStringLiteral("Spièle/Café"));
  }

  void badSettingsAreRefusedNamingTheKey_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("named");
    // This text and the next give no key to blame, so the message has to name what was expected
    // instead.
    QTest::newRow("not json") << QByteArray("{\"output_location\": ") << QString("JSON");
    QTest::newRow("not an object") << QByteArray("[1, 2]") << QString("object");
    QTest::newRow("text for a flag")
        << QByteArray(R"({"delete_source_files": "yes"})") << QString("delete_source_files");
    QTest::newRow("number for a flag")
        << QByteArray(R"({"include_hacks": 1})") << QString("include_hacks");
    QTest::newRow("fraction for a count")
        << QByteArray(R"({"max_archive_size": 1.5})") << QString("max_archive_size");
    QTest::newRow("negative limit")
        << QByteArray(R"({"max_files_per_folder": -2})") << QString("max_files_per_folder");
    QTest::newRow("flag for a count")
        << QByteArray(R"({"bundle_key_length": true})") << QString("bundle_key_length");
    QTest::newRow("text for a list")
        << QByteArray(R"({"input_locations": "in"})") << QString("input_locations");
    QTest::newRow("number in a list")
        << QByteArray(R"({"languages": ["en", 7]})") << QString("languages");
    QTest::newRow("list for a text")
        << QByteArray(R"({"output_location": ["a"]})") << QString("output_location");
    QTest::newRow("null flag") << QByteArray(R"({"cache": null})") << QString("cache");
    // 1e400 lies beyond the largest double, about 1.8e308. The message has to blame the key that
    // holds it and not "cache", which comes before it.
    QTest::newRow("number beyond any type")
        << QByteArray(R"({"cache": true, "max_archive_size": 1e400})")
        << QString("Setting \"max_archive_size\" holds a number too large");
    QTest::newRow("number beyond any type in a list")
        << QByteArray(R"({"languages": [-1e400]})") << QString("\"languages\"");
  }
  void badSettingsAreRefusedNamingTheKey() {
    QFETCH(QByteArray, text);
    QFETCH(QString, named);
    try {
      SortOptions::fromJson(text);
      // Reached only when fromJson() returned. QFAIL leaves the slot, so a row passes only by way
      // of the catch below.
      QFAIL("no failure");
    } catch (const tw::ValueError& error) {
      QVERIFY2(error.message().contains(named), qPrintable(error.message()));
    }
  }

  void fileMissingGivesDefaultsAndPresentIsRead() {
    QTemporaryDir dir;
    // The folder is new and the file not written yet: a missing settings file gives the defaults
    // and is no error.
    QCOMPARE(SortOptions::fromFile(dir.filePath("settings.json")).output_location,
             QStringLiteral("sorted"));
    QFile file(dir.filePath("settings.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"output_location": "elsewhere"})");
    // Closing writes out what QFile still buffers; without it fromFile() could read an empty file.
    file.close();
    QCOMPARE(SortOptions::fromFile(file.fileName()).output_location, QStringLiteral("elsewhere"));
  }
};

QTEST_APPLESS_MAIN(TestSortOptions)
#include "test_sort_options.moc"
