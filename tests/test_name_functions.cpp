/*
 * Checks the functions that turn game titles and publishers into short names, folder names, file
 * names and search keys. Each test but the last has a table of texts and expected results, filled
 * through one helper, and a short body that compares them. Many rows guard one rule that runs
 * through these functions: text is counted and cut in characters, not in the 16-bit units of a
 * QString. The last test fixes the shared tables and regular expressions themselves.
 */
#include <QtTest>

#include "functions/game_name_functions.h"

namespace {

// Characters outside the Basic Multilingual Plane: each takes two UTF-16
// units (a surrogate pair) in a QString.
const QString DESERET_CAPITAL_LONG_I = QString::fromUtf16(u"\U00010400");
// The small letter that belongs to the capital above, so the pair shows whether a change of case
// reaches beyond the first plane.
const QString DESERET_SMALL_LONG_I = QString::fromUtf16(u"\U00010428");
const QString FRAKTUR_CAPITAL_A = QString::fromUtf16(u"\U0001D504");
const QString GAME_CONTROLLER = QString::fromUtf16(u"\U0001F3AE");
// Counts as a digit in Unicode but is not one of "0" to "9".
const QString MATH_BOLD_DIGIT_SEVEN = QString::fromUtf16(u"\U0001D7D5");

// Adds one data row of texts to the current table.
template <typename... Texts>
void row(const char* tag, const Texts&... texts) {
  (QTest::newRow(tag) << ... << QString(texts));
}

}  // namespace

// The rows are the specification: a result that changes here changes the names, folders or search
// keys made from the same title.
class TestNameFunctions : public QObject {
  Q_OBJECT
 private slots:
  void eightLetterName_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    // Two words share the eight places as five and three: MANIC and MIN.
    row("two words", "Manic Miner", "MANICMIN");
    row("three short words", "Jet Set Willy", "JETSETWI");
    // With three long words the shares are three, three and two: HEA, OVE, HE.
    row("three words", "Head over Heels", "HEAOVEHE");
    // "of" and "the" go first, and the two words left give four letters each.
    row("meaningless words dropped", "Lord of the Rings", "LORDRING");
    // "to" is kept, unlike "the", so the parts are BACK, TO and FU.
    row("short third word", "Back to the Future", "BACKTOFU");
    // The closing digit keeps its place and the first word gives way: CHUC, EGG, 2.
    row("digit word", "Chuckie Egg 2", "CHUCEGG2");
    // The numeral becomes a digit before the cut, so it takes one place instead of three.
    row("roman numeral", "Rambo III", "RAMBO3");
    row("roman IV", "Rocky IV", "ROCKY4");
    row("roman II", "Rocky II", "ROCKY2");
    // The sign goes without splitting the word: "CoinOp" counts as one and is cut to five letters,
    // COINO.
    row("signs dropped", "Coin-Op Hits", "COINOHIT");
    row("long second word cut at eight", "A Wonderful Day", "AWONDERF");
    row("long second word after a short first", "ZX Spectrum+inderas TV", "ZXSPECTR");
    row("fourth word fills", "Go To My Big House", "GOTOMYBI");
    row("one long word", "Antidisestablishment", "ANTIDISE");
    row("empty", "", "");
    // Nothing is left of such titles, so callers have to be ready for an empty result.
    row("only meaningless word", "The", "");
    row("only meaningless words", "Of The", "");
    row("only signs", "!?-", "");
    row("article after comma cut", "Hobbit, The", "HOBBIT");
    row("short part before comma", "It, The", "IT");
    row("runs of spaces", "Manic   Miner", "MANICMIN");
    row("cyrillic", "Война миров", "ВОЙНАМИР");
    row("accented latin", "Élite Ñu", "ÉLITEÑU");
    // Eight characters, not eight UTF-16 units: a surrogate pair is never cut.
    row("outside the BMP", QString(DESERET_SMALL_LONG_I).repeated(10),
        QString(DESERET_CAPITAL_LONG_I).repeated(8));
    // Six characters and two more make eight, although they fill fourteen units.
    row("outside the BMP, two words", DESERET_SMALL_LONG_I.repeated(6) + " Ab",
        DESERET_CAPITAL_LONG_I.repeated(6) + "AB");
    row("emoji dropped", GAME_CONTROLLER + " Quest", "QUEST");
    // Upper-cased before the cut: "ß" becomes "SS" and must not push past eight.
    row("letter growing in upper case", "Straßenfeger", "STRASSEN");
    // In upper case this is ABCDEFGSS, nine letters, and the second S is cut.
    row("growing letter at the cut", "Abcdefgß", "ABCDEFGS");
  }
  void eightLetterName() {
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(tw::getMeaningfulEightLetterName(title), expected);
  }

  void wosSubfolder_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    // A title that starts with a letter goes under that letter in lower case; all the others share
    // the folder "123".
    row("latin letter", "Manic Miner", "m");
    row("lower case letter", "zynaps", "z");
    row("digit", "3D Tank Duel", "123");
    row("sign", "'Allo 'Allo", "123");
    row("accented", "Élite", "é");
    row("cyrillic", "Война", "в");
    // The full lower case of this letter is "i" with a combining dot, two characters. The folder
    // is named by the first alone.
    row("dotted capital I stays one letter", "İstanbul", "i");
    row("letter outside the BMP", DESERET_CAPITAL_LONG_I + "xyz", DESERET_SMALL_LONG_I);
    row("emoji", GAME_CONTROLLER + "Quest", "123");
    // There is no first character to look at, so the empty title goes with the digits and signs.
    row("empty", "", "123");
  }
  void wosSubfolder() {
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(tw::getWosSubfolder(title), expected);
  }

  void fileSystemFriendlyName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    row("empty", "", "");
    // The colon becomes a blank and a dash, and the blank that followed it stays.
    row("colon", "Zorro: The Game", "Zorro - The Game");
    row("slash", "AC/DC", "AC-DC");
    row("forbidden characters", "\"Why?\" *Now* <a|b>", "Why Now ab");
    row("backslash kept", "A\\B", "A\\B");
    row("ends trimmed", "  Manic Miner?  ", "Manic Miner");
    row("space runs kept", "Manic  Miner", "Manic  Miner");
    row("tabs beside spaces trimmed", "Manic\t Miner", "Manic Miner");
    row("precomposed accent dropped", "Café", "Cafe");
    row("several accents", "Ñandú Pequeño", "Nandu Pequeno");
    // The accent is a character of its own here: five characters would fold to four, so the name
    // is left as it is.
    row("combining accent kept", "Cafe\xCC\x81", "Cafe\xCC\x81");
    row("cyrillic kept", "Война миров: Начало", "Война миров - Начало");
    row("letter without ascii base kept", "Øresund", "Øresund");
    // Folding is all or nothing. The Cyrillic word has no ASCII form, so the accent on the first
    // word stays too.
    row("mixed scripts kept", "Élite Война", "Élite Война");
    row("emoji kept", GAME_CONTROLLER + " Quest", GAME_CONTROLLER + " Quest");
    // One character outside the BMP with an ASCII compatibility form: the
    // counts agree in characters even though the UTF-16 lengths do not.
    row("fraktur letter folded", FRAKTUR_CAPITAL_A + "bc: II", "Abc - II");
    // What folding brings out still meets the filter.
    row("full-width colon folded then filtered", "\xEF\xBC\xA1\xEF\xBC\x9A\xEF\xBC\xA2", "A -B");
    row("full-width signs folded then dropped", "\xEF\xBC\x9FWhy\xEF\xBC\x8A", "Why");
    row("fraktur letter with emoji kept", FRAKTUR_CAPITAL_A + GAME_CONTROLLER,
        FRAKTUR_CAPITAL_A + GAME_CONTROLLER);
  }
  void fileSystemFriendlyName() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(tw::getFileSystemFriendlyName(name), expected);
  }

  void prefixToEnd_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    row("empty", "", "");
    row("the", "The Great Escape", "Great Escape, The");
    // The article moves from the start only; the second "a" stays inside the title.
    row("a", "A View to a Kill", "View to a Kill, A");
    row("apostrophe article", "L' Abbaye", "Abbaye, L'");
    row("two-part article", "D'Les Rois", "Rois, D'Les");
    row("last article in the table", "Das Boot", "Boot, Das");
    row("case-sensitive", "the Hobbit", "the Hobbit");
    // The article has to be followed by a blank, or "Theatre" would lose its first three letters.
    row("article without blank", "Theatre Europe", "Theatre Europe");
    // With nothing after it the article is the title, and it stays.
    row("article alone", "The", "The");
    row("no article", "Manic Miner", "Manic Miner");
    row("cyrillic after article", "La Война", "Война, La");
  }
  void prefixToEnd() {
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(tw::putPrefixToEnd(title), expected);
  }

  void searchString_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    row("empty", "", "");
    row("leading article", "The Great Escape", "greatescape");
    row("trailing article", "Great Escape, The", "greatescape");
    row("upper case", "GREAT ESCAPE", "greatescape");
    // "the" is deleted wherever it stands, even inside a word: "Breathe" leaves "brea". Titles and
    // searches go through the same change, so they still meet.
    row("the inside a word", "Breathe Easy", "breaeasy");
    row("issue deleted", "Your Magazine - Issue 12", "yourmagazine12");
    // Other articles go at the start or the end only; "del" in the middle is kept.
    row("other article at start", "La Abadia del Crimen", "abadiadelcrimen");
    row("other article at end", "Abadia del Crimen, La", "abadiadelcrimen");
    // Trailing articles are taken off one after another until none is left.
    row("two trailing articles", "Rey, El, Los", "rey");
    row("signs dropped", "Coin-Op Hits (Vol. 2)!", "coinophitsvol2");
    row("cyrillic", "Война Миров 2", "войнамиров2");
    row("accented", "Élite: Ñu", "éliteñu");
    // Digits of other scripts are kept as they are, not turned into ASCII ones.
    row("arabic-indic digit", "Game \xD9\xA3", "game\xD9\xA3");
    row("outside the BMP", DESERET_CAPITAL_LONG_I + "-" + MATH_BOLD_DIGIT_SEVEN + "!",
        DESERET_SMALL_LONG_I + MATH_BOLD_DIGIT_SEVEN);
    row("emoji dropped", GAME_CONTROLLER + " Quest", "quest");
  }
  void searchString() {
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(tw::getSearchStringFromGameName(title), expected);
  }

  void romanNumbers_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    row("II", "Rocky II", "Rocky 2");
    row("III", "Rocky III", "Rocky 3");
    row("IV", "Rocky IV", "Rocky 4");
    row("VI", "Rocky VI", "Rocky 6");
    // The longer numeral has to win: replacing the "II" inside it would leave "V2".
    row("VII", "Rocky VII", "Rocky 7");
    // A single V counts as a number only with a blank on both sides, so the next row keeps it at
    // the end of the title.
    row("V inside", "Rocky V The Return", "Rocky 5 The Return");
    row("final V", "Ultima V", "Ultima V");
    row("case-sensitive", "Rocky ii", "Rocky ii");
    row("several", "Part II and Part IV", "Part 2 and Part 4");
    row("no blank before", "RoboII", "RoboII");
    row("empty", "", "");
  }
  void romanNumbers() {
    QFETCH(QString, title);
    QFETCH(QString, expected);
    QCOMPARE(tw::replaceRomanNumbers(title), expected);
  }

  void publisherRegexStripsCompanyForms_data() {
    QTest::addColumn<QString>("publisher");
    QTest::addColumn<QString>("expected");
    row("software at end", "Ocean Software", "Ocean");
    // The word is a company form at the end only; at the start it is part of the name.
    row("software inside kept", "Software Projects", "Software Projects");
    row("gmbh", "Rainbow Arts GmbH", "Rainbow Arts");
    row("ltd, any case", "Firebird LTD", "Firebird");
    row("ltd with dot after a comma", "Firebird, Ltd.", "Firebird");
    // Removed as a whole; taking off just "Ltd" would leave an "a" behind.
    row("ltda", "Microdigital Ltda", "Microdigital");
    row("plc", "Mirrorsoft plc", "Mirrorsoft");
    row("s.a.", "Dro Soft S.A.", "Dro Soft");
    // Both endings go in one pass, the blanks before them included.
    row("two forms", "Ocean Software Ltd", "Ocean");
    row("s.a. inside a name kept", "E.S.A. Productions", "E.S.A. Productions");
    row("forms inside words kept", "Voltdale Zinc", "Voltdale Zinc");
    row("inc kept, a group's name", "Flash Inc.", "Flash Inc.");
  }
  void publisherRegexStripsCompanyForms() {
    QFETCH(QString, publisher);
    QFETCH(QString, expected);
    // Removing changes the text in place, so it is done on a copy.
    QCOMPARE(QString(publisher).remove(tw::publisher_regex()), expected);
  }

  void bracketRegexes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("without_brackets");
    QTest::addColumn<QString>("without_square_brackets");
    row("round", "Ocean (UK)", "Ocean ", "Ocean (UK)");
    // The first expression takes round and square brackets and pipes, the second square brackets
    // alone.
    row("square", "Ocean [aka Imagine]", "Ocean ", "Ocean ");
    row("pipes", "A |b| c", "A  c", "A |b| c");
    // The run goes from the first opening bracket to the last closing one, so the "B" between the
    // two groups is lost as well.
    row("longest run", "A (x) B (y) C", "A  C", "A (x) B (y) C");
    // Square groups are taken one by one, and what stands between them stays.
    row("two square groups", "A [x] B [y]", "A  B ", "A  B ");
    // The closing sign need not be of the same kind as the opening one.
    row("round group spans square", "A (x] B", "A  B", "A (x] B");
    row("unclosed", "A (x", "A (x", "A (x");
  }
  void bracketRegexes() {
    QFETCH(QString, text);
    QFETCH(QString, without_brackets);
    QFETCH(QString, without_square_brackets);
    QCOMPARE(QString(text).remove(tw::remove_brackets_regex()), without_brackets);
    QCOMPARE(QString(text).remove(tw::remove_square_brackets_regex()), without_square_brackets);
  }

  void tablesAndRegexesAreShared() {
    // The size with the first and last entry shows up an article added, lost or moved at either
    // end of the table.
    QCOMPARE(tw::GAME_PREFIXES.size(), 18);
    QCOMPARE(tw::GAME_PREFIXES.first(), QStringLiteral("A"));
    QCOMPARE(tw::GAME_PREFIXES.last(), QStringLiteral("Das"));
    QCOMPARE(tw::MEANINGLESS_WORDS.size(), 6);
    QVERIFY(tw::filepath_regex().isValid());
    QVERIFY(tw::publisher_regex().isValid());
    QVERIFY(tw::remove_brackets_regex().isValid());
    QVERIFY(tw::remove_square_brackets_regex().isValid());
    // The same address twice means that the expression is built once and shared, not compiled anew
    // at each call.
    QCOMPARE(&tw::filepath_regex(), &tw::filepath_regex());
  }
};

// These functions work on text alone, so no application object is created.
QTEST_APPLESS_MAIN(TestNameFunctions)
#include "test_name_functions.moc"
