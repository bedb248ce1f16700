/*
 * Drives PatternCreatorDialog through its real widgets and checks the folder and file patterns it
 * builds, the example names it shows and whether OK accepts them. The suite first writes one
 * catalogue into a temporary folder and makes that folder current, and the tests open it by
 * relative name. Each test or data row builds its own dialog, so typed text never carries over.
 * Input goes in as field text or mouse clicks; results are read back from the fields, the example
 * label and the dialog's getters.
 */
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "gui/catalogue_fixture.h"
#include "gui/modal_watcher.h"
#include "gui/pattern_creator.h"

using tw::PatternCreatorDialog;

// QTest::addColumn and QFETCH carry values through QVariant, so the vector type must be declared
// here, at global scope and ahead of its first use as a column.
Q_DECLARE_METATYPE(std::vector<fixture::CatalogueGame>)

namespace {

// The pointers belong to the dialog they were looked up in and are valid only while it lives.
struct Fields {
  QLineEdit* folder;
  QLineEdit* file;
  QLabel* examples;
};

// Looks the widgets up by object name, which must match the names the dialog gives them; findChild
// returns null when nothing matches.
Fields fieldsOf(PatternCreatorDialog& dialog) {
  return {dialog.findChild<QLineEdit*>(QStringLiteral("txtOutputFolderStructure")),
          dialog.findChild<QLineEdit*>(QStringLiteral("txtOutputFileNameStructure")),
          dialog.findChild<QLabel*>(QStringLiteral("lblExample"))};
}

// The label holds one example per line, joined by CR LF. Splitting on a bare line feed would leave
// a carriage return on every line but the last and break the comparisons.
QStringList exampleLines(PatternCreatorDialog& dialog) {
  return fieldsOf(dialog).examples->text().split(QStringLiteral("\r\n"));
}

// The click is delivered synchronously, so the dialog's reaction, including any modal box, is over
// when this returns.
void clickOk(PatternCreatorDialog& dialog) {
  auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

// Relative on purpose: it resolves inside the temporary folder once initTestCase has changed the
// current directory.
const QString CATALOGUE = QStringLiteral("tapewright.db");

// Order matters, because the lists are compared element by element, and the first entry is reused
// alone in the row where only that game is in the catalogue.
const QStringList TOSEC_EXAMPLES = {
    QStringLiteral("Tujad (1986)(Ariolasoft UK).tap"),
    QStringLiteral("Coin-Op Hits (1990)(US Gold)(Tape 1 of 2 Side A).tzx"),
    QStringLiteral("Snare (demo) (1992)(Beyond Belief)(48K-128K)[cr].tzx")};

}  // namespace

// Qt Test runs the private slots in declaration order, with initTestCase before and
// cleanupTestCase after them. A slot named with the _data suffix supplies the rows for the slot of
// the same name, which then runs once per row.
class TestPatternCreator : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void cleanupTestCase();

  void emptyPatternShowsTosecNames();
  void everyComponentButtonInserts_data();
  void everyComponentButtonInserts();
  void insertionRules_data();
  void insertionRules();
  void invalidPatternBlocksOk_data();
  void invalidPatternBlocksOk();
  void editStartsFromGivenPatterns();
  void joinedPattern_data();
  void joinedPattern();
  void catalogueWithoutTheExamples_data();
  void catalogueWithoutTheExamples();

 private:
  // Deletes the folder and its contents when the test object is destroyed, which is after
  // cleanupTestCase has run.
  QTemporaryDir dir_;
  QString previous_folder_;
};

void TestPatternCreator::initTestCase() {
  // Registers the resources by hand, which Qt requires when they are linked in from a static
  // library. The macro has to be used outside any namespace.
  Q_INIT_RESOURCE(tapewright);
  QVERIFY(dir_.isValid());
  previous_folder_ = QDir::currentPath();
  QVERIFY(QDir::setCurrent(dir_.path()));
  // Must follow setCurrent, otherwise the relative name would put the catalogue in the folder the
  // test was started from.
  fixture::writeCatalogue(CATALOGUE);
}

void TestPatternCreator::cleanupTestCase() {
  // Leaves the temporary folder before dir_ removes it; some platforms refuse to delete a
  // process's current directory.
  QDir::setCurrent(previous_folder_);
}

void TestPatternCreator::emptyPatternShowsTosecNames() {
  PatternCreatorDialog dialog(nullptr, CATALOGUE);
  // Checked before show(), so the examples have to be worked out during construction.
  QVERIFY(dialog.exampleIsValid());
  QCOMPARE(exampleLines(dialog), TOSEC_EXAMPLES);
  QCOMPARE(dialog.getJoinedPattern(), QStringLiteral("{TOSECName}"));
  dialog.show();
  // Has to exist before the click, since it collects the boxes that the click brings up.
  ModalWatcher watcher;
  clickOk(dialog);
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QVERIFY(watcher.boxes.isEmpty());
}

void TestPatternCreator::everyComponentButtonInserts_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<QString>("inserted");

  for (const char* placeholder :
       {"GameName", "OriginalName", "Publisher", "ZXDB_ID", "Year", "Language", "Country", "Author",
        "ModFlags", "Notes", "Media", "Type", "Genre", "Format", "MachineType", "Letter"}) {
    const QString name = QString::fromLatin1(placeholder);
    // Button and placeholder share a name here: GameName gives the button btnGameName and the text
    // {GameName}. The rows after the loop are the buttons that break this pattern.
    QTest::newRow(placeholder) << QStringLiteral("btn") + name << "{" + name + "}";
  }
  QTest::newRow("NumberOfPlayers") << "btnNumberOfPlayers"
                                   << "{MaxPlayers}";
  QTest::newRow("Slash") << "btnSlash" << QString(QDir::separator());
  QTest::newRow("Hyphen") << "btnHyphen"
                          << " - ";
  QTest::newRow("Underscore") << "btnUnderscore"
                              << "_";
}

void TestPatternCreator::everyComponentButtonInserts() {
  QFETCH(QString, button);
  QFETCH(QString, inserted);

  PatternCreatorDialog dialog(nullptr, CATALOGUE);
  dialog.show();
  // A widget reports focus only while its window is active, and the buttons insert into the
  // focused field, so clicking earlier could insert nothing.
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  const Fields fields = fieldsOf(dialog);
  fields.file->setFocus();
  QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton);
  QCOMPARE(fields.file->text(), inserted);
  // The buttons take no focus, so typing goes on where it was.
  QVERIFY(fields.file->hasFocus());
}

void TestPatternCreator::insertionRules_data() {
  QTest::addColumn<QString>("field");  // "folder", "file" or "none"
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("cursor");    // -1: at the end
  QTest::addColumn<int>("selected");  // characters selected from the cursor on
  QTest::addColumn<QStringList>("buttons");
  QTest::addColumn<QString>("folder_after");
  QTest::addColumn<QString>("file_after");

  const QString sep = QString(QDir::separator());
  // The first click meets an empty field and adds no separator; the second finds the cursor after
  // {Genre}, so a separator goes in ahead of {Year}.
  QTest::newRow("Genre then Year into the empty folder field")
      << "folder"
      << "" << -1 << 0 << QStringList{"btnGenre", "btnYear"} << "{Genre}" + sep + "{Year}"
      << "";
  // {Genre} is 7 characters long, so cursor 7 sits between the two placeholders. The automatic
  // separator is added only at the end of the folder text.
  QTest::newRow("inside the folder text: no separator")
      << "folder"
      << "{Genre}{Year}" << 7 << 0 << QStringList{"btnPublisher"} << "{Genre}{Publisher}{Year}"
      << "";
  QTest::newRow("hyphen after folder text")
      << "folder"
      << "{Genre}" << -1 << 0 << QStringList{"btnHyphen"} << "{Genre}" + sep + " - "
      << "";
  QTest::newRow("after a separator")
      << "folder"
      << "{Genre}" + sep << -1 << 0 << QStringList{"btnYear"} << "{Genre}" + sep + "{Year}"
      << "";
  // The separator button must not trigger an automatic separator of its own, and {Year} then finds
  // one already in place, so the result holds exactly one.
  QTest::newRow("the separator button adds one separator")
      << "folder"
      << "{Genre}" << -1 << 0 << QStringList{"btnSlash", "btnYear"} << "{Genre}" + sep + "{Year}"
      << "";
  // {Genre} plus the separator takes 8 characters, so selecting 6 from there covers {Year}. The
  // separator before the selection is kept and not doubled.
  QTest::newRow("selection at the end is replaced")
      << "folder"
      << "{Genre}" + sep + "{Year}" << 8 << 6 << QStringList{"btnPublisher"}
      << "{Genre}" + sep + "{Publisher}"
      << "";
  QTest::newRow("everything selected is replaced")
      << "folder"
      << "{Genre}" << 0 << 7 << QStringList{"btnYear"} << "{Year}"
      << "";
  QTest::newRow("file field takes no separator")
      << "file"
      << "" << -1 << 0 << QStringList{"btnGameName", "btnYear"} << ""
      << "{GameName}{Year}";
  QTest::newRow("file field, inside the text")
      << "file"
      << "{GameName}{Year}" << 10 << 0 << QStringList{"btnUnderscore"} << ""
      << "{GameName}_{Year}";
  // Without a focused field the click has no target, and both fields must stay empty.
  QTest::newRow("no field focused") << "none"
                                    << "" << -1 << 0 << QStringList{"btnGenre"} << ""
                                    << "";
}

void TestPatternCreator::insertionRules() {
  QFETCH(QString, field);
  QFETCH(QString, text);
  QFETCH(int, cursor);
  QFETCH(int, selected);
  QFETCH(QStringList, buttons);
  QFETCH(QString, folder_after);
  QFETCH(QString, file_after);

  PatternCreatorDialog dialog(nullptr, CATALOGUE);
  dialog.show();
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  const Fields fields = fieldsOf(dialog);
  QLineEdit* target = field == QLatin1String("file") ? fields.file : fields.folder;
  target->setText(text);
  if (field == QLatin1String("none")) {
    // Takes the focus away from whichever field had it after show(); the next line confirms this,
    // as the row would prove nothing otherwise.
    dialog.setFocus();
    QVERIFY(!fields.folder->hasFocus() && !fields.file->hasFocus());
  } else {
    target->setFocus();
    target->setCursorPosition(cursor < 0 ? text.size() : cursor);
    // Extends the selection to the right, which leaves the cursor at its far end.
    if (selected > 0) target->cursorForward(true, selected);
  }
  for (const QString& button : buttons) {
    QTest::mouseClick(dialog.findChild<QPushButton*>(button), Qt::LeftButton);
  }
  QCOMPARE(fields.folder->text(), folder_after);
  QCOMPARE(fields.file->text(), file_after);
  QVERIFY(dialog.exampleIsValid());
}

void TestPatternCreator::invalidPatternBlocksOk_data() {
  QTest::addColumn<QString>("folder");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("message");

  // {TOSECName} is what an empty file pattern stands for, yet it is refused as part of a folder.
  QTest::newRow("file-name placeholder in the folder pattern")
      << "{TOSECName}"
      << ""
      << "Invalid output path structure component: TOSECName";
  // The message names only the component at fault, not the valid {GameName} before it.
  QTest::newRow("unknown placeholder in the file pattern")
      << ""
      << "{GameName} {Nope}"
      << "Invalid output path structure component: Nope";
  // Has no placeholder to reject: 300 characters in one path component exceed the 255 that common
  // file systems allow, so the failure comes from the path itself.
  QTest::newRow("name too long for the file system") << QString(300, QLatin1Char('x')) << ""
                                                     << "Invalid path";
}

void TestPatternCreator::invalidPatternBlocksOk() {
  QFETCH(QString, folder);
  QFETCH(QString, file);
  QFETCH(QString, message);

  PatternCreatorDialog dialog(nullptr, CATALOGUE);
  dialog.show();
  const Fields fields = fieldsOf(dialog);
  fields.folder->setText(folder);
  fields.file->setText(file);
  QVERIFY(!dialog.exampleIsValid());
  QCOMPARE(fields.examples->text(), message);

  ModalWatcher watcher;
  clickOk(dialog);
  // QCOMPARE leaves the test on a mismatch, so the index 0 below is reached only when a box was
  // recorded.
  QCOMPARE(watcher.boxes.size(), 1);
  QCOMPARE(watcher.boxes[0].title, QStringLiteral("ZX Tapewright"));
  QCOMPARE(watcher.boxes[0].text, QStringLiteral("Pattern is invalid."));
  QCOMPARE(watcher.boxes[0].icon, QMessageBox::Warning);
  QVERIFY(dialog.isVisible());

  // Corrected, the examples come back and OK is taken.
  fields.folder->setText(QStringLiteral("{Year}"));
  // An empty file pattern is valid, so clearing the field is enough to correct it.
  fields.file->clear();
  QVERIFY(dialog.exampleIsValid());
  QCOMPARE(exampleLines(dialog).size(), 3);
  clickOk(dialog);
  // The watcher keeps the earlier box in its list, so a count still at 1 means the second click
  // raised none.
  QCOMPARE(watcher.boxes.size(), 1);
  QVERIFY(!dialog.isVisible());
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestPatternCreator::editStartsFromGivenPatterns() {
  const QString sep = QString(QDir::separator());
  PatternCreatorDialog dialog(nullptr, CATALOGUE, "{Genre}" + sep + "{Year}",
                              QStringLiteral("{GameName} [{ZXDB_ID}] {OriginalName}"));
  const Fields fields = fieldsOf(dialog);
  QCOMPARE(fields.folder->text(), "{Genre}" + sep + "{Year}");
  QCOMPARE(fields.file->text(), QStringLiteral("{GameName} [{ZXDB_ID}] {OriginalName}"));
  // Literal text such as the brackets passes through, the ZXDB number appears with leading zeros
  // to seven digits, and the extension is appended although the pattern has none. {OriginalName}
  // differs from the TOSEC name, as the third line shows with 48-128K.
  QCOMPARE(exampleLines(dialog),
           (QStringList{"Arcade Game - Maze" + sep + "1986" + sep + "Tujad [0005404] Tujad.tap",
                        "Compilation - Games" + sep + "1990" + sep +
                            "Coin-Op Hits [0011246] Coin-Op Hits (1990)(US Gold)(Tape 1 of 2 "
                            "Side A)[Spy Hunter].tzx",
                        "Arcade Game - Maze" + sep + "1992" + sep +
                            "Snare (demo) [0004694] Snare (demo) (1992)(Beyond Belief - Sinclair "
                            "User)[cr][48-128K].tzx"}));
  QCOMPARE(dialog.getJoinedPattern(),
           "{Genre}" + sep + "{Year}" + sep + "{GameName} [{ZXDB_ID}] {OriginalName}");
  // Unlike the joined form, this keeps folder and file apart, in that order.
  QCOMPARE(dialog.getPattern(),
           std::make_pair(QString("{Genre}" + sep + "{Year}"),
                          QStringLiteral("{GameName} [{ZXDB_ID}] {OriginalName}")));
}

void TestPatternCreator::joinedPattern_data() {
  QTest::addColumn<QString>("folder");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("joined");

  const QString sep = QString(QDir::separator());
  QTest::newRow("both empty") << ""
                              << ""
                              << "{TOSECName}";
  // The empty file part is filled in with {TOSECName}, so the joined pattern always ends in a file
  // name.
  QTest::newRow("folder only") << "{Genre}"
                               << ""
                               << "{Genre}" + sep + "{TOSECName}";
  QTest::newRow("file only") << ""
                             << "{GameName}"
                             << "{GameName}";
  // The separator already typed is used as it is, not doubled.
  QTest::newRow("folder ending in a separator") << "{Genre}" + sep << "{GameName}"
                                                << "{Genre}" + sep + "{GameName}";
}

void TestPatternCreator::joinedPattern() {
  QFETCH(QString, folder);
  QFETCH(QString, file);
  QFETCH(QString, joined);

  PatternCreatorDialog dialog(nullptr, CATALOGUE);
  fieldsOf(dialog).folder->setText(folder);
  fieldsOf(dialog).file->setText(file);
  QCOMPARE(dialog.getJoinedPattern(), joined);
}

// A catalogue of the user's own, built from other DATs, may lack the three
// files: its own files, from games spread across it, stand in.
void TestPatternCreator::catalogueWithoutTheExamples_data() {
  QTest::addColumn<std::vector<fixture::CatalogueGame>>("games");
  QTest::addColumn<QString>("file_pattern");
  QTest::addColumn<QStringList>("examples");

  std::vector<fixture::CatalogueGame> five;
  for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta", "Echo"})
    five.push_back(fixture::oneFileGame(int(five.size()) + 1, QString::fromLatin1(name),
                                        QStringLiteral("1985"), QStringLiteral("Ace")));
  // The picks are the entries at indices 0, 1 and 3 of five, which equals i * 5 / 3 rounded down
  // for i = 0, 1, 2.
  QTest::newRow("none of them: three spread across the catalogue")
      << five << ""
      << QStringList{"Alpha (1985)(Ace).tap", "Bravo (1985)(Ace).tap", "Delta (1985)(Ace).tap"};
  QTest::newRow("original names are the catalogue's")
      << five << "{OriginalName}" << QStringList{"Alpha.tap", "Bravo.tap", "Delta.tap"};
  QTest::newRow("one of them, the others stand in")
      << std::vector<fixture::CatalogueGame>{fixture::exampleGames()[0], five[0], five[1]} << ""
      << QStringList{TOSEC_EXAMPLES[0], "Alpha (1985)(Ace).tap", "Bravo (1985)(Ace).tap"};
  // Fewer than three files give fewer lines; the one file is not repeated to fill up.
  QTest::newRow("a single file") << std::vector<fixture::CatalogueGame>{five[2]} << ""
                                 << QStringList{"Charlie (1985)(Ace).tap"};
  // The notice takes a line of its own, so two lines are expected for one example, and the pattern
  // still counts as valid.
  QTest::newRow("no file: a made-up one")
      << std::vector<fixture::CatalogueGame>{} << ""
      << QStringList{"The catalogue holds no files; a made-up one shows the pattern:",
                     "Tujad (1986)(Ariolasoft UK).tap"};
}

void TestPatternCreator::catalogueWithoutTheExamples() {
  QFETCH(std::vector<fixture::CatalogueGame>, games);
  QFETCH(QString, file_pattern);
  QFETCH(QStringList, examples);

  const QString own = dir_.filePath(QStringLiteral("own.db"));
  // Rows share this path, so the previous row's file is removed first; on the first row there is
  // none and the false result is ignored.
  QFile::remove(own);
  fixture::writeCatalogueOf(own, games);
  PatternCreatorDialog dialog(nullptr, own, {}, file_pattern);
  QVERIFY(dialog.exampleIsValid());
  QCOMPARE(exampleLines(dialog), examples);
  // A pattern is still judged on the examples shown.
  fieldsOf(dialog).folder->setText(QStringLiteral("{TOSECName}"));
  QVERIFY(!dialog.exampleIsValid());
}

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestPatternCreator)
#include "test_pattern_creator.moc"
