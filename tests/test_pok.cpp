/*
 * Checks the poke and cheat records, the POK text made from them and the files that hold it, as a
 * Qt Test class. A slot whose name ends in _data fills a table, and Qt runs the slot of the same
 * name once for each row, fetching the columns by name. Lists of cheats are flattened to one
 * string and failures to their message, so one comparison covers a whole result and a mismatch
 * prints readably. Tests share no state: lists are local, and tests that need files make their own
 * temporary directory.
 */
#include <QtTest>
#include <functional>

#include "classes/base/errors.h"
#include "classes/records/cheat.h"
#include "classes/records/poke.h"
#include "settings.h"

namespace {

// Each inner list must hold four numbers in the order address, value, bank, original; a shorter
// one would be indexed past its end. The order differs from that of describe, so {40000, 1, 0, 5}
// shows up as 0/40000/1/5. Pokes go through addPoke, so one that equals an earlier poke is
// dropped.
tw::Cheat makeCheat(const QString& description, const QVector<QVector<int>>& pokes) {
  tw::Cheat cheat(description);
  for (const QVector<int>& poke : pokes) cheat.addPoke(poke[0], poke[1], poke[2], poke[3]);
  return cheat;
}

// Every field of every poke, so that a lost bank or original value shows.
QString describe(const std::vector<tw::Cheat>& cheats) {
  // Cheats are joined by "|" and pokes by a blank. An empty list gives an empty string, while a
  // cheat without pokes still leaves its description and "=".
  QStringList forms;
  for (const tw::Cheat& cheat : cheats) {
    QStringList pokes;
    for (const tw::Poke& poke : cheat.pokes) {
      pokes.append(QStringLiteral("%1/%2/%3/%4")
                       .arg(poke.memory_bank)
                       .arg(poke.address)
                       .arg(poke.value)
                       .arg(poke.original_value));
    }
    forms.append(cheat.description + QLatin1Char('=') + pokes.join(QLatin1Char(' ')));
  }
  return forms.join(QLatin1Char('|'));
}

// Turns the outcome into text: the message of a ValueError, or "no failure" when the action
// returns. An action that wrongly succeeds therefore shows as a mismatch. Exceptions that are not
// a ValueError are not caught here and leave the test.
QString failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const tw::ValueError& failure) {
    return failure.message();
  }
  return QStringLiteral("no failure");
}

// Adds one data row of texts to the current table.
template <typename... Texts>
void row(const char* tag, const Texts&... texts) {
  (QTest::newRow(tag) << ... << QString(texts));
}

}  // namespace

// Qt Test stores table cells as meta types, so addColumn and QFETCH in the writing test need this
// declaration. It has to stand outside a namespace and before that first use.
Q_DECLARE_METATYPE(QVector<tw::Cheat>)

class TestPok : public QObject {
  Q_OBJECT
 private slots:
  // Rows sit on both sides of each limit: a value may be 0 to 256, a bank 0 to 8, an original
  // value 0 to 255. An empty failure text means that the poke must be accepted.
  void pokeRanges_data() {
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("bank");
    QTest::addColumn<int>("original");
    QTest::addColumn<QString>("failure");
    QTest::newRow("lowest address") << tw::MIN_POKE_ADDRESS << 0 << 8 << 0 << "";
    QTest::newRow("highest everything") << tw::MAX_POKE_ADDRESS << 256 << 8 << 255 << "";
    QTest::newRow("bank 0") << 40000 << 1 << 0 << 0 << "";
    QTest::newRow("address below") << 13383 << 0 << 8 << 0 << "Wrong address:13383";
    QTest::newRow("address above") << 65536 << 0 << 8 << 0 << "Wrong address:65536";
    QTest::newRow("negative value") << 40000 << -1 << 8 << 0 << "Wrong value:-1";
    QTest::newRow("value above") << 40000 << 257 << 8 << 0 << "Wrong value:257";
    QTest::newRow("bank above") << 40000 << 0 << 9 << 0 << "Wrong memory bank:9";
    QTest::newRow("negative bank") << 40000 << 0 << -1 << 0 << "Wrong memory bank:-1";
    QTest::newRow("original above") << 40000 << 0 << 8 << 256 << "Wrong original value:256";
    QTest::newRow("negative original") << 40000 << 0 << 8 << -1 << "Wrong original value:-1";
    // All four numbers are out of range here, yet the message names just the address: the first
    // failing check ends the construction. The next row makes the address valid and so shows that
    // the value is checked before the bank.
    QTest::newRow("address checked first") << 1 << 999 << 9 << 999 << "Wrong address:1";
    QTest::newRow("value before bank") << 40000 << 999 << 9 << 999 << "Wrong value:999";
  }
  void pokeRanges() {
    QFETCH(int, address);
    QFETCH(int, value);
    QFETCH(int, bank);
    QFETCH(int, original);
    QFETCH(QString, failure);
    // An empty cell is translated to the text failureOf gives for success, so one comparison
    // serves both good and bad rows.
    const QString expected = failure.isEmpty() ? QStringLiteral("no failure") : failure;
    QCOMPARE(failureOf([&] { tw::Poke(address, value, bank, original); }), expected);
  }

  // The expected column holds either bank/address/value/original or an error message. Which of
  // them applies is not marked, since the test compares whatever outcome it gets with this text.
  // Cells must follow the order of the addColumn calls.
  void pokeFromText_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("bank");
    QTest::addColumn<QString>("original");
    QTest::addColumn<QString>("expected");
    row("plain", "40000", "201", "0", "12", "0/40000/201/12");
    row("blanks and line ends", " 40000 ", "\t5\r\n", " 3", "7\n", "3/40000/5/7");
    // Leading zeros do not switch to octal: "08" is bank 8, though 8 is no octal digit.
    row("leading zeros", "040000", "007", "08", "000", "8/40000/7/0");
    // For the value field alone, "?", a negative number and an empty text become 256. The same
    // texts elsewhere fail: see the "?" bank and the empty original below. The numeric constructor
    // is stricter too, as it rejects a value of -1.
    row("question mark value", "40000", "?", "8", "0", "8/40000/256/0");
    row("signed value", "40000", "-3", "8", "0", "8/40000/256/0");
    row("empty value", "40000", "", "8", "0", "8/40000/256/0");
    row("lowest address", "13384", "0", "8", "0", "8/13384/0/0");
    row("address below", "13383", "0", "8", "0", "Wrong address:13383");
    row("value above", "40000", "257", "8", "0", "Wrong value:257");
    row("bank above", "40000", "0", "9", "0", "Wrong memory bank:9");
    row("original above", "40000", "0", "8", "256", "Wrong original value:256");
    row("plus sign", "+40000", "1", "+8", "0", "8/40000/1/0");
    // The last character is the letter O, not a zero. The message quotes the text, which keeps an
    // empty field visible as "".
    row("address not a number", "4000O", "1", "8", "0", "Not a whole number: \"4000O\"");
    row("bank not a number", "40000", "1", "x", "0", "Not a whole number: \"x\"");
    row("empty original", "40000", "1", "8", "", "Not a whole number: \"\"");
    // Conversion runs before the range checks.
    row("bad bank beats bad address", "1", "1", "?", "0", "Not a whole number: \"?\"");
    // The message shows the number and not the typed text: -00016384 loses its zeros and is
    // reported as -16384.
    row("negative address", "-00016384", "1", "8", "0", "Wrong address:-16384");
    row("address beyond 64 bits", "99999999999999999999999", "1", "8", "0",
        "Wrong address:99999999999999999999999");
    // This is 2^64 + 1. Arithmetic that wrapped at 64 bits would turn it into 1, a valid value,
    // and the mistake would pass unseen; the message must show the digits in full.
    row("value beyond 64 bits", "40000", "18446744073709551617", "8", "0",
        "Wrong value:18446744073709551617");
    row("negative bank beyond 64 bits", "40000", "1", "-99999999999999999999", "0",
        "Wrong memory bank:-99999999999999999999");
  }
  void pokeFromText() {
    QFETCH(QString, address);
    QFETCH(QString, value);
    QFETCH(QString, bank);
    QFETCH(QString, original);
    QFETCH(QString, expected);
    try {
      // A row that expects a message but does not throw fails at the comparison below, because the
      // formatted poke differs from the message.
      const tw::Poke poke = tw::Poke::fromText(address, value, bank, original);
      QCOMPARE(QStringLiteral("%1/%2/%3/%4")
                   .arg(poke.memory_bank)
                   .arg(poke.address)
                   .arg(poke.value)
                   .arg(poke.original_value),
               expected);
    } catch (const tw::ValueError& failure) {
      QCOMPARE(failure.message(), expected);
    }
  }

  // Two pokes are equal when address and value match; bank and original value do not count. Adding
  // pokes and comparing cheats build on this, so a change here also changes what is treated as a
  // duplicate.
  void pokeEqualityAndText() {
    const tw::Poke poke(40000, 5, 0, 1);
    QVERIFY(poke == tw::Poke(40000, 5, 8, 0));
    QVERIFY(poke != tw::Poke(40000, 6, 0, 1));
    QVERIFY(poke != tw::Poke(40001, 5, 0, 1));
    QCOMPARE(poke.toString(), QStringLiteral("40000,5"));
    // Leaving out the last two arguments gives bank 8 and original value 0, which the shorter
    // addPoke calls in the next tests depend on.
    const tw::Poke defaults(40000, 5);
    QCOMPARE(defaults.memory_bank, 8);
    QCOMPARE(defaults.original_value, 0);
  }

  void cheatDescription_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("stored");
    row("empty", "", "");
    row("blanks only", "   ", "");
    row("first letter raised", "infinite lives", "Infinite lives");
    row("trimmed", "  infinite lives \t", "Infinite lives");
    row("inner blank runs kept", "infinite  lives", "Infinite  lives");
    // Blanks right after the first letter vanish, while runs further on stay, as in "Infinite
    // lives" above. With a one-letter first word this joins two words: "a  lot" becomes "Alot".
    row("blank after one-letter word lost", "a  lot of lives", "Alot of lives");
    row("cyrillic", "бесконечные жизни", "Бесконечные жизни");
    // U+10428 takes two UTF-16 units, so raising the first unit alone would not give its capital
    // U+10400. The blank after it goes as well, since the pair counts as one first letter.
    row("letter outside the BMP", QString::fromUtf16(u"\U00010428 lives"),
        QString::fromUtf16(u"\U00010400lives"));
  }
  void cheatDescription() {
    QFETCH(QString, given);
    QFETCH(QString, stored);
    QCOMPARE(tw::Cheat(given).description, stored);
  }

  // The first of two equal pokes wins: 40000,2 keeps bank 0 and original 7, and the later 3 and 9
  // are discarded. Order of insertion is kept, without sorting by address.
  void cheatKeepsPokesUniqueAndInOrder() {
    tw::Cheat cheat(QStringLiteral("Lives"));
    cheat.addPoke(40002, 1);
    cheat.addPoke(40000, 2, 0, 7);
    cheat.addPoke(40000, 2, 3, 9);  // equal to the second: not added
    cheat.addPoke(tw::Poke(40000, 3));
    QCOMPARE(describe({cheat}), QStringLiteral("Lives=8/40002/1/0 0/40000/2/7 8/40000/3/0"));
    QCOMPARE(cheat.pokesToString(), QStringLiteral("40002,1:40000,2:40000,3"));
    QCOMPARE(cheat.toString(), QStringLiteral("<Cheat \"Lives\": 40002,1:40000,2:40000,3>"));
    QCOMPARE(failureOf([&] { cheat.addPoke(100, 1); }), QStringLiteral("Wrong address:100"));
    // The rejected address 100 must leave the list as it was, with its three pokes.
    QCOMPARE(cheat.pokes.size(), size_t(3));
  }

  // a == b asks whether each poke of a is also in b, ignoring descriptions. small holds 40000,1,
  // which large has despite another bank; large also holds 40001,2, which small lacks. The
  // operands must therefore not be swapped, and a cheat without pokes equals whatever stands on
  // the right.
  void cheatEqualityIsOneDirectional() {
    const tw::Cheat small = makeCheat("A", {{40000, 1, 8, 0}});
    const tw::Cheat large = makeCheat("B", {{40000, 1, 0, 5}, {40001, 2, 8, 0}});
    const tw::Cheat empty(QStringLiteral("C"));
    QVERIFY(small == large);
    QVERIFY(large != small);
    QVERIFY(empty == small);
    QVERIFY(small != empty);
    QVERIFY(large == large);
  }

  void addingCheats() {
    std::vector<tw::Cheat> cheats;
    tw::addCheatTo(cheats, makeCheat("Lives", {{40000, 1, 8, 0}, {40001, 2, 8, 0}}));
    tw::addCheatTo(cheats, makeCheat("Time", {{50000, 0, 8, 0}}));
    // Covered by the first cheat: not added, and without the flag nothing changes.
    tw::addCheatTo(cheats, makeCheat("Lives again", {{40001, 2, 8, 0}}));
    QCOMPARE(describe(cheats), QStringLiteral("Lives=8/40000/1/0 8/40001/2/0|Time=8/50000/0/0"));

    // With the flag, the listed cheats that equal the new one take its
    // description; "Lives" holds a poke the new cheat lacks, so it keeps its own.
    tw::addCheatTo(cheats, makeCheat("Lives again", {{40001, 2, 8, 0}}), true);
    QCOMPARE(describe(cheats), QStringLiteral("Lives=8/40000/1/0 8/40001/2/0|Time=8/50000/0/0"));
    // "Time" equals "Clock" in the direction listed to new, but 50001 is not in "Time", so the new
    // cheat is not covered. It is added, and no listed cheat is renamed even with the flag set.
    tw::addCheatTo(cheats, makeCheat("Clock", {{50000, 0, 8, 0}, {50001, 0, 8, 0}}), true);
    QCOMPARE(describe(cheats), QStringLiteral("Lives=8/40000/1/0 8/40001/2/0|Time=8/50000/0/0|"
                                              "Clock=8/50000/0/0 8/50001/0/0"));
    // 50000,0 is covered by "Time", so nothing is added and "Time" becomes "Timer". "Clock" also
    // covers it but holds 50001 besides, so it does not equal the new cheat and keeps its
    // description.
    tw::addCheatTo(cheats, makeCheat("Timer", {{50000, 0, 8, 0}}), true);
    QCOMPARE(describe(cheats), QStringLiteral("Lives=8/40000/1/0 8/40001/2/0|Timer=8/50000/0/0|"
                                              "Clock=8/50000/0/0 8/50001/0/0"));
  }

  // A cheat is written as an N line, then M lines for its pokes except the last, which gets Z; a
  // single Y closes the text without a line break after it. Poke fields come as bank, address,
  // value, original, so makeCheat's {40000, 1, 0, 2} becomes "M 0 40000 1 2".
  void writing_data() {
    QTest::addColumn<QVector<tw::Cheat>>("cheats");
    QTest::addColumn<QString>("text");
    QTest::newRow("no cheats") << QVector<tw::Cheat>{} << "";
    QTest::newRow("one poke") << QVector<tw::Cheat>{makeCheat("Infinite lives", {{65535, 0, 8, 0}})}
                              << "NInfinite lives\nZ 8 65535 0 0\nY";
    QTest::newRow("three pokes") << QVector<tw::Cheat>{makeCheat(
                                        "Lives",
                                        {{40000, 1, 0, 2}, {40001, 256, 3, 4}, {40002, 3, 8, 255}})}
                                 << "NLives\nM 0 40000 1 2\nM 3 40001 256 4\nZ 8 40002 3 255\nY";
    QTest::newRow("two cheats") << QVector<tw::Cheat>{makeCheat("Lives", {{40000, 1, 8, 0}}),
                                                      makeCheat("Time", {{50000, 0, 8, 0}})}
                                << "NLives\nZ 8 40000 1 0\nNTime\nZ 8 50000 0 0\nY";
    // Writing tidies more than the constructor does: runs of blanks shrink to one, and the blank
    // after "]" goes entirely.
    QTest::newRow("blanks tidied")
        << QVector<tw::Cheat>{makeCheat("Lives  and   energy [128K]  only", {{40000, 1, 8, 0}})}
        << "NLives and energy [128K]only\nZ 8 40000 1 0\nY";
    // A description that begins with "--" keeps the cheat and its pokes out of the text. When that
    // leaves nothing, Y is still written, as the next row shows.
    QTest::newRow("dashed cheat left out")
        << QVector<tw::Cheat>{makeCheat("--Broken", {{40000, 1, 8, 0}}),
                              makeCheat("Lives", {{40001, 1, 8, 0}})}
        << "NLives\nZ 8 40001 1 0\nY";
    QTest::newRow("only dashed cheats")
        << QVector<tw::Cheat>{makeCheat("-- Broken", {{40000, 1, 8, 0}})} << "Y";
    QTest::newRow("cheat without pokes") << QVector<tw::Cheat>{tw::Cheat("Note")} << "NNote\nY";
  }
  void writing() {
    QFETCH(QVector<tw::Cheat>, cheats);
    QFETCH(QString, text);
    // The table uses QVector, the declared meta type, while the writer gets a std::vector, hence
    // the copy.
    QCOMPARE(tw::cheatsToPokText(std::vector<tw::Cheat>(cheats.begin(), cheats.end())), text);
  }

  void descriptionWithLineBreakStaysOneLine() {
    tw::Cheat cheat = makeCheat("Lives", {{40000, 1, 8, 0}});
    // Set directly on the field, so the constructor has no chance to tidy it. Written as it is,
    // the second half would become a line of its own and be read back as a poke at 40001; the
    // break must turn into a blank.
    cheat.description = QStringLiteral("Lives\nZ 8 40001 1 0");
    QCOMPARE(cheat.asFileRecord(), QStringLiteral("NLives Z 8 40001 1 0\nZ 8 40000 1 0"));
  }

  void roundTrip() {
    const std::vector<tw::Cheat> written = {
        makeCheat("Infinite lives", {{40000, 0, 0, 3}, {40001, 256, 8, 255}, {65535, 201, 7, 0}}),
        makeCheat("--Crashes the game", {{50000, 0, 8, 0}}),
        makeCheat("Бесконечное время", {{13384, 0, 8, 0}}),
        makeCheat("Start at level [2]", {{40010, 2, 8, 1}}),
    };
    const std::vector<tw::Cheat> read = tw::cheatsFromPokText(tw::cheatsToPokText(written));
    // Index 1 is missing because its description starts with "--". The others must return with
    // bank, original value and the value 256 intact.
    QCOMPARE(describe(read), describe({written[0], written[2], written[3]}));
    QCOMPARE(tw::cheatsToPokText(read), tw::cheatsToPokText(written));
  }

  // Rows pin how lenient the reader is. A cheat joins the list at its Z line, so one with only M
  // lines is lost, and Y does not stop the reading.
  void reading_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cheats");
    row("empty text", "", "");
    row("question mark value", "NLives\nZ 8 40000 ? 0\nY", "Lives=8/40000/256/0");
    // Bank 0 and original 5 do not make the second poke different, so the second cheat is covered
    // by the first and is not added.
    row("same pokes twice", "NLives\nZ 8 40000 1 0\nNLives too\nZ 0 40000 1 5\nY",
        "Lives=8/40000/1/0");
    row("lines after Y", "NLives\nZ 8 40000 1 0\nY\nNTime\nZ 8 50000 0 0\nY",
        "Lives=8/40000/1/0|Time=8/50000/0/0");
    row("tabs", "NLives\nZ\t8\t40000 \t1\t0\nY", "Lives=8/40000/1/0");
    row("tab after N", "N\tlives\nZ 8 40000 1 0", "Lives=8/40000/1/0");
    // Through this path an indented Z line is still a poke line. Lines read from a file keep their
    // indentation and behave differently, as pokFileLinesKeepTheirBlanks shows.
    row("CR LF and blank lines", "NLives\r\n\r\n  Z 8 40000 1 0  \r\nY\r\n", "Lives=8/40000/1/0");
    row("unknown lines ignored", "XYZ\nNLives\n;note\nZ 8 40000 1 0\n", "Lives=8/40000/1/0");
    row("cheat without Z not added", "NLives\nM 8 40000 1 0\nY", "");
    // After Z the cheat is already listed, and later poke lines extend that listed cheat until the
    // next N.
    row("pokes after Z join the listed cheat",
        "NLives\nZ 8 40000 1 0\nM 8 40001 2 0\nZ 8 40002 3 0\nY",
        "Lives=8/40000/1/0 8/40001/2/0 8/40002/3/0");
    row("duplicate poke in one cheat", "NLives\nM 8 40000 1 0\nZ 0 40000 1 9", "Lives=8/40000/1/0");
    // Pokes that come before an N line are collected under a cheat with an empty description.
    row("pokes before any N", "Z 8 40000 1 0\nNTime\nZ 8 50000 0 0",
        "=8/40000/1/0|Time=8/50000/0/0");
    row("extra fields ignored", "NLives\nZ 8 40000 1 0 extra", "Lives=8/40000/1/0");
    row("empty description", "N\nZ 8 40000 1 0", "=8/40000/1/0");
  }
  void reading() {
    QFETCH(QString, text);
    QFETCH(QString, cheats);
    QCOMPARE(describe(tw::cheatsFromPokText(text)), cheats);
  }

  // A bad line ends the reading. Cheats listed before it stay, the one being built is dropped and
  // lines after it are not reached: in the second row "Lives" is valid but comes too late. The
  // kept column holds what must have been added by then.
  void readingFailures_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("kept");
    row("address out of range", "NLives\nZ 8 40000 1 0\nNTime\nZ 8 13383 0 0",
        "Wrong address:13383", "Lives=8/40000/1/0");
    row("bank out of range", "NTime\nZ 9 40000 0 0\nNLives\nZ 8 40001 1 0", "Wrong memory bank:9",
        "");
    row("original out of range", "NTime\nZ 8 40000 0 256", "Wrong original value:256", "");
    row("too few fields", "NLives\nZ 8 40000 1 0\nNTime\nZ 8 50000 0",
        "A poke line needs five fields: Z 8 50000 0", "Lives=8/40000/1/0");
    row("bare marker", "NTime\nM", "A poke line needs five fields: M", "");
    // "Z8" is one field: the others shift, and 1 is read as the address.
    row("marker glued to the bank", "NTime\nZ8 40000 1 0 9", "Wrong address:1", "");
    row("not a number", "NTime\nZ 8 5OOOO 0 0", "Not a whole number: \"5OOOO\"", "");
  }
  void readingFailures() {
    QFETCH(QString, text);
    QFETCH(QString, failure);
    QFETCH(QString, kept);
    // A cheat already in the list shows that a failure neither clears nor replaces what the caller
    // had.
    std::vector<tw::Cheat> cheats = {makeCheat("Existing", {{60000, 0, 8, 0}})};
    QCOMPARE(failureOf([&] {
               tw::addCheatsFromPokLines(cheats, tw::pokTextLines(text), QStringLiteral("32"));
             }),
             failure);
    QCOMPARE(describe(cheats), QStringLiteral("Existing=8/60000/0/0") +
                                   (kept.isEmpty() ? QString() : QLatin1Char('|') + kept));
  }

  void readingAddsToExistingCheats() {
    std::vector<tw::Cheat> cheats = {makeCheat("Lives", {{40000, 1, 8, 0}})};
    tw::addCheatsFromPokLines(
        cheats,
        tw::pokTextLines(QStringLiteral("NLives once more\nZ 8 40000 1 0\nNTime\nZ 8 50000 0 0")));
    // "Lives once more" is covered by the listed cheat, so it is not added, and the listed one
    // keeps its description.
    QCOMPARE(describe(cheats), QStringLiteral("Lives=8/40000/1/0|Time=8/50000/0/0"));
  }

  void pokFileRoundTrip() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("Manic Miner.pok"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // The old content is longer than the new text, which stays under 100 bytes. If the writer did
    // not truncate the file, the remaining x bytes would follow the final Y and break the
    // comparison.
    old.write(QByteArray(500, 'x'));
    old.close();

    const std::vector<tw::Cheat> cheats = {
        makeCheat("Бесконечные жизни", {{35136, 0, 8, 0}, {35137, 1, 8, 0}}),
        makeCheat("Time", {{36000, 0, 8, 0}})};
    tw::writePokFile(path, cheats);
    QFile written(path);
    // Opened without the Text flag, so Qt does not translate line ends and the comparison sees the
    // bytes on disk: CR LF on Windows, LF elsewhere, and UTF-8 for the Cyrillic description.
    QVERIFY(written.open(QIODevice::ReadOnly));
#ifdef Q_OS_WIN
    const QByteArray line_end("\r\n");
#else
    const QByteArray line_end("\n");
#endif
    QCOMPARE(written.readAll(), QByteArray("NБесконечные жизни") + line_end + "M 8 35136 0 0" +
                                    line_end + "Z 8 35137 1 0" + line_end + "NTime" + line_end +
                                    "Z 8 36000 0 0" + line_end + "Y");

    std::vector<tw::Cheat> read;
    tw::addCheatsFromPokLines(read, tw::readPokFileLines(path));
    QCOMPARE(describe(read), describe(cheats));
  }

  // Splitting removes the line end, CR LF or LF even when mixed in one file, and nothing else. The
  // blank after "NLives" and the one before the first Z survive in the lines.
  void pokFileLinesKeepTheirBlanks() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("crlf.pok"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("NLives \r\n Z 8 40000 1 0\r\nM 8 40001 1 0\nZ 8 40002 1 0\r\nY");
    file.close();
    QCOMPARE(tw::readPokFileLines(path),
             QStringList({"NLives ", " Z 8 40000 1 0", "M 8 40001 1 0", "Z 8 40002 1 0", "Y"}));
    std::vector<tw::Cheat> read;
    tw::addCheatsFromPokLines(read, tw::readPokFileLines(path));
    // The indented line does not begin with "Z", so it is no poke line.
    QCOMPARE(describe(read), QStringLiteral("Lives=8/40001/1/0 8/40002/1/0"));
  }

  void pokFileFailures() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The parent folder does not exist, so both opening for writing and for reading must fail. The
    // last check makes sure the failed write created nothing.
    const QString missing = dir.filePath(QStringLiteral("no such folder/game.pok"));
    QVERIFY_THROWS_EXCEPTION(tw::Error, tw::writePokFile(missing, {}));
    QVERIFY_THROWS_EXCEPTION(tw::Error, tw::readPokFileLines(missing));
    QVERIFY(!QFileInfo::exists(missing));
  }

  void findingCollectedPokFiles() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("AllTipshopPokes"));
    const QStringList files = {
        "M/Manic Miner (1983)(Bug-Byte).pok",
        "M/Manic Miner (1984)(Software Projects).pok",
        "M/Manic Miner (1984)(Software Projects).txt",
        "J/Jet Set Willy.pok",
        "J/Jet Set Willy II.pok",
        "S/Sabre [Wulf] (1984).pok",
        "S/Sabrewulf (1984).pok",
        "В/Война.pok",
    };
    // The files stay empty, since the search is judged by paths alone. Each folder has to exist
    // before the file can be opened for writing.
    for (const QString& file : files) {
      QVERIFY(QDir().mkpath(QFileInfo(root + '/' + file).path()));
      QFile created(root + '/' + file);
      QVERIFY(created.open(QIODevice::WriteOnly));
    }
    // Results are made relative to the root because the temporary directory has a different path
    // on each run. An empty string means that no file was chosen.
    const auto find = [&root](const char* name, const char* year, const char* publisher) {
      const QString found =
          tw::findCollectedPokFile(QString::fromUtf8(name), year, publisher, root);
      return found.isEmpty() ? QString() : QDir(root).relativeFilePath(found);
    };
    QCOMPARE(find("Manic Miner", "1984", "Software Projects"),
             QStringLiteral("M/Manic Miner (1984)(Software Projects).pok"));
    QCOMPARE(find("Manic Miner", "1983", "Bug-Byte"),
             QStringLiteral("M/Manic Miner (1983)(Bug-Byte).pok"));
    // Two .pok files fit the name and neither path holds 1985. The publisher fits one of them, but
    // that is not enough to choose it.
    QCOMPARE(find("Manic Miner", "1985", "Bug-Byte"), QString());
    // A single candidate is taken even though its path lacks the year.
    QCOMPARE(find("Jet Set Willy II", "19xx", "-"), QStringLiteral("J/Jet Set Willy II.pok"));
    // Two candidates, and neither path holds the year.
    QCOMPARE(find("Jet Set Willy", "19xx", "-"), QString());
    // Square brackets would mean a set of characters in a wildcard pattern; here they must match
    // themselves.
    QCOMPARE(find("Sabre [Wulf]", "19xx", "-"), QStringLiteral("S/Sabre [Wulf] (1984).pok"));
    QCOMPARE(find("Война", "19xx", "-"), QStringLiteral("В/Война.pok"));
    QCOMPARE(find("Zub", "19xx", "-"), QString());
    QCOMPARE(find("", "19xx", "-"), QString());
  }
};

// Runs the slots without creating an application object, so tests added here cannot count on one.
// The moc file included next is needed because the Q_OBJECT class is defined in a source file
// instead of a header.
QTEST_APPLESS_MAIN(TestPok)
#include "test_pok.moc"
