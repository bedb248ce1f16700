#include <QtTest>

#include "functions/game_name_functions.h"

// Characters outside the Basic Multilingual Plane, written as UTF-16
// surrogate pairs so the sources stay plain ASCII.
static const QString DESERET_CAPITAL_LONG_I = QString::fromUtf16(u"\U00010400");
static const QString DESERET_SMALL_LONG_I = QString::fromUtf16(u"\U00010428");
static const QString FRAKTUR_CAPITAL_A = QString::fromUtf16(u"\U0001D504");
static const QString GAME_CONTROLLER = QString::fromUtf16(u"\U0001F3AE");
static const QString MATH_BOLD_DIGIT_SEVEN = QString::fromUtf16(u"\U0001D7D5");

class TestNameFunctions : public QObject {
  Q_OBJECT
 private slots:
  void eightLetterName_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two words") << "Manic Miner"
                               << "MANICMIN";
    QTest::newRow("three short words") << "Jet Set Willy"
                                       << "JETSETWI";
    QTest::newRow("three words") << "Head over Heels"
                                 << "HEAOVEHE";
    QTest::newRow("meaningless words dropped") << "Lord of the Rings"
                                               << "LORDRING";
    QTest::newRow("short third word") << "Back to the Future"
                                      << "BACKTOFU";
    QTest::newRow("digit word") << "Chuckie Egg 2"
                                << "CHUCEGG2";
    QTest::newRow("roman numeral") << "Rambo III"
                                   << "RAMBO3";
    QTest::newRow("roman IV") << "Rocky IV"
                              << "ROCKY4";
    QTest::newRow("roman II") << "Rocky II"
                              << "ROCKY2";
    QTest::newRow("signs dropped") << "Coin-Op Hits"
                                   << "COINOHIT";
    QTest::newRow("long second word kept") << "A Wonderful Day"
                                           << "AWONDERFUL";
    QTest::newRow("fourth word fills") << "Go To My Big House"
                                       << "GOTOMYBI";
    QTest::newRow("one long word") << "Antidisestablishment"
                                   << "ANTIDISE";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("only meaningless word") << "The"
                                           << "";
    QTest::newRow("only meaningless words") << "Of The"
                                            << "";
    QTest::newRow("only signs") << "!?-"
                                << "";
    QTest::newRow("article after comma cut") << "Hobbit, The"
                                             << "HOBBIT";
    QTest::newRow("short part before comma") << "It, The"
                                             << "IT";
    QTest::newRow("runs of spaces") << "Manic   Miner"
                                    << "MANICMIN";
    QTest::newRow("cyrillic") << QString::fromUtf8("Война миров") << QString::fromUtf8("ВОЙНАМИР");
    QTest::newRow("accented latin")
        << QString::fromUtf8("Élite Ñu") << QString::fromUtf8("ÉLITEÑU");
    // Eight characters, not eight UTF-16 units: a surrogate pair is never cut.
    QTest::newRow("outside the BMP") << QString(DESERET_SMALL_LONG_I).repeated(10)
                                     << QString(DESERET_CAPITAL_LONG_I).repeated(8);
    QTest::newRow("outside the BMP, two words")
        << DESERET_SMALL_LONG_I.repeated(6) + " Ab" << DESERET_CAPITAL_LONG_I.repeated(6) + "AB";
    QTest::newRow("emoji dropped") << GAME_CONTROLLER + " Quest"
                                   << "QUEST";
  }
  void eightLetterName() {
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(tw::getMeaningfulEightLetterName(title), expected);
  }

  void wosSubfolder_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    QTest::newRow("latin letter") << "Manic Miner"
                                  << "m";
    QTest::newRow("lower case letter") << "zynaps"
                                       << "z";
    QTest::newRow("digit") << "3D Tank Duel"
                           << "123";
    QTest::newRow("sign") << "'Allo 'Allo"
                          << "123";
    QTest::newRow("accented") << QString::fromUtf8("Élite") << QString::fromUtf8("é");
    QTest::newRow("cyrillic") << QString::fromUtf8("Война") << QString::fromUtf8("в");
    QTest::newRow("letter outside the BMP")
        << DESERET_CAPITAL_LONG_I + "xyz" << DESERET_SMALL_LONG_I;
    QTest::newRow("emoji") << GAME_CONTROLLER + "Quest"
                           << "123";
    QTest::newRow("empty") << ""
                           << "123";
  }
  void wosSubfolder() {
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(tw::getWosSubfolder(title), expected);
  }

  void fileSystemFriendlyName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("colon") << "Zorro: The Game"
                           << "Zorro - The Game";
    QTest::newRow("slash") << "AC/DC"
                           << "AC-DC";
    QTest::newRow("forbidden characters") << "\"Why?\" *Now* <a|b>"
                                          << "Why Now ab";
    QTest::newRow("backslash kept") << "A\\B"
                                    << "A\\B";
    QTest::newRow("ends trimmed") << "  Manic Miner?  "
                                  << "Manic Miner";
    QTest::newRow("space runs kept") << "Manic  Miner"
                                     << "Manic  Miner";
    QTest::newRow("tabs beside spaces trimmed") << "Manic\t Miner"
                                                << "Manic Miner";
    QTest::newRow("precomposed accent dropped") << QString::fromUtf8("Café") << "Cafe";
    QTest::newRow("several accents") << QString::fromUtf8("Ñandú Pequeño") << "Nandu Pequeno";
    QTest::newRow("combining accent kept")
        << QString::fromUtf8("Cafe\xCC\x81") << QString::fromUtf8("Cafe\xCC\x81");
    QTest::newRow("cyrillic kept")
        << QString::fromUtf8("Война миров: Начало") << QString::fromUtf8("Война миров - Начало");
    QTest::newRow("letter without ascii base kept")
        << QString::fromUtf8("Øresund") << QString::fromUtf8("Øresund");
    QTest::newRow("mixed scripts kept")
        << QString::fromUtf8("Élite Война") << QString::fromUtf8("Élite Война");
    QTest::newRow("emoji kept") << GAME_CONTROLLER + " Quest" << GAME_CONTROLLER + " Quest";
    // One character outside the BMP with an ASCII compatibility form: the
    // counts agree in characters even though the UTF-16 lengths do not.
    QTest::newRow("fraktur letter folded") << FRAKTUR_CAPITAL_A + "bc: II"
                                           << "Abc - II";
    QTest::newRow("fraktur letter with emoji kept")
        << FRAKTUR_CAPITAL_A + GAME_CONTROLLER << FRAKTUR_CAPITAL_A + GAME_CONTROLLER;
  }
  void fileSystemFriendlyName() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(tw::getFileSystemFriendlyName(name), expected);
  }

  void prefixToEnd_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("the") << "The Great Escape"
                         << "Great Escape, The";
    QTest::newRow("a") << "A View to a Kill"
                       << "View to a Kill, A";
    QTest::newRow("apostrophe article") << "L' Abbaye"
                                        << "Abbaye, L'";
    QTest::newRow("two-part article") << "D'Les Rois"
                                      << "Rois, D'Les";
    QTest::newRow("last article in the table") << "Das Boot"
                                               << "Boot, Das";
    QTest::newRow("case-sensitive") << "the Hobbit"
                                    << "the Hobbit";
    QTest::newRow("article without blank") << "Theatre Europe"
                                           << "Theatre Europe";
    QTest::newRow("article alone") << "The"
                                   << "The";
    QTest::newRow("no article") << "Manic Miner"
                                << "Manic Miner";
    QTest::newRow("cyrillic after article")
        << QString::fromUtf8("La Война") << QString::fromUtf8("Война, La");
  }
  void prefixToEnd() {
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(tw::putPrefixToEnd(title), expected);
  }

  void searchString_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("leading article") << "The Great Escape"
                                     << "greatescape";
    QTest::newRow("trailing article") << "Great Escape, The"
                                      << "greatescape";
    QTest::newRow("upper case") << "GREAT ESCAPE"
                                << "greatescape";
    QTest::newRow("the inside a word") << "Breathe Easy"
                                       << "breaeasy";
    QTest::newRow("issue deleted") << "Your Magazine - Issue 12"
                                   << "yourmagazine12";
    QTest::newRow("other article at start") << "La Abadia del Crimen"
                                            << "abadiadelcrimen";
    QTest::newRow("other article at end") << "Abadia del Crimen, La"
                                          << "abadiadelcrimen";
    QTest::newRow("two trailing articles") << "Rey, El, Los"
                                           << "rey";
    QTest::newRow("signs dropped") << "Coin-Op Hits (Vol. 2)!"
                                   << "coinophitsvol2";
    QTest::newRow("cyrillic") << QString::fromUtf8("Война Миров 2")
                              << QString::fromUtf8("войнамиров2");
    QTest::newRow("accented") << QString::fromUtf8("Élite: Ñu") << QString::fromUtf8("éliteñu");
    QTest::newRow("arabic-indic digit")
        << QString::fromUtf8("Game \xD9\xA3") << QString::fromUtf8("game\xD9\xA3");
    QTest::newRow("outside the BMP") << DESERET_CAPITAL_LONG_I + "-" + MATH_BOLD_DIGIT_SEVEN + "!"
                                     << DESERET_SMALL_LONG_I + MATH_BOLD_DIGIT_SEVEN;
    QTest::newRow("emoji dropped") << GAME_CONTROLLER + " Quest"
                                   << "quest";
  }
  void searchString() {
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(tw::getSearchStringFromGameName(title), expected);
  }

  void romanNumbers_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    QTest::newRow("II") << "Rocky II"
                        << "Rocky 2";
    QTest::newRow("III") << "Rocky III"
                         << "Rocky 3";
    QTest::newRow("IV") << "Rocky IV"
                        << "Rocky 4";
    QTest::newRow("VI") << "Rocky VI"
                        << "Rocky 6";
    QTest::newRow("VII") << "Rocky VII"
                         << "Rocky 7";
    QTest::newRow("V inside") << "Rocky V The Return"
                              << "Rocky 5 The Return";
    QTest::newRow("final V") << "Ultima V"
                             << "Ultima V";
    QTest::newRow("case-sensitive") << "Rocky ii"
                                    << "Rocky ii";
    QTest::newRow("several") << "Part II and Part IV"
                             << "Part 2 and Part 4";
    QTest::newRow("no blank before") << "RoboII"
                                     << "RoboII";
    QTest::newRow("empty") << ""
                           << "";
  }
  void romanNumbers() {
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(tw::replaceRomanNumbers(title), expected);
  }

  void publisherRegexStripsCompanyForms_data() {
    QTest::addColumn<QString>("publisher");
    QTest::addColumn<QString>("expected");
    QTest::newRow("software at end") << "Ocean Software"
                                     << "Ocean";
    QTest::newRow("software inside kept") << "Software Projects"
                                          << "Software Projects";
    QTest::newRow("inc at end, any case") << "Epyx INC"
                                          << "Epyx";
    QTest::newRow("inc with dot") << "Epyx Inc."
                                  << "Epyx ";
    QTest::newRow("gmbh") << "Rainbow Arts GmbH"
                          << "Rainbow Arts";
    QTest::newRow("ltd") << "Firebird Ltd"
                         << "Firebird ";
    QTest::newRow("ltda") << "Microdigital Ltda"
                          << "Microdigital ";
    QTest::newRow("plc") << "Mirrorsoft plc"
                         << "Mirrorsoft ";
    QTest::newRow("s.a.") << "Dro Soft S.A."
                          << "Dro Soft ";
  }
  void publisherRegexStripsCompanyForms() {
    QFETCH(QString, publisher);
    QFETCH(QString, expected);
    QCOMPARE(QString(publisher).remove(tw::publisher_regex()), expected);
  }

  void bracketRegexes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("without_brackets");
    QTest::addColumn<QString>("without_square_brackets");
    QTest::newRow("round") << "Ocean (UK)"
                           << "Ocean "
                           << "Ocean (UK)";
    QTest::newRow("square") << "Ocean [aka Imagine]"
                            << "Ocean "
                            << "Ocean ";
    QTest::newRow("pipes") << "A |b| c"
                           << "A  c"
                           << "A |b| c";
    QTest::newRow("longest run") << "A (x) B (y) C"
                                 << "A  C"
                                 << "A (x) B (y) C";
    QTest::newRow("two square groups") << "A [x] B [y]"
                                       << "A  B "
                                       << "A  B ";
    QTest::newRow("round group spans square") << "A (x] B"
                                              << "A  B"
                                              << "A (x] B";
    QTest::newRow("unclosed") << "A (x"
                              << "A (x"
                              << "A (x";
  }
  void bracketRegexes() {
    QFETCH(QString, text);
    QFETCH(QString, without_brackets);
    QFETCH(QString, without_square_brackets);
    QCOMPARE(QString(text).remove(tw::remove_brackets_regex()), without_brackets);
    QCOMPARE(QString(text).remove(tw::remove_square_brackets_regex()), without_square_brackets);
  }

  void tablesAndRegexesAreShared() {
    QCOMPARE(tw::GAME_PREFIXES.size(), 18);
    QCOMPARE(tw::GAME_PREFIXES.first(), QStringLiteral("A"));
    QCOMPARE(tw::GAME_PREFIXES.last(), QStringLiteral("Das"));
    QCOMPARE(tw::MEANINGLESS_WORDS.size(), 6);
    QVERIFY(tw::filepath_regex().isValid());
    QVERIFY(tw::publisher_regex().isValid());
    QVERIFY(tw::remove_brackets_regex().isValid());
    QVERIFY(tw::remove_square_brackets_regex().isValid());
    QCOMPARE(&tw::filepath_regex(), &tw::filepath_regex());
  }
};

QTEST_APPLESS_MAIN(TestNameFunctions)
#include "test_name_functions.moc"
