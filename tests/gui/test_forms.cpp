/*
 * Checks two Qt Designer forms, the launcher and the output folder structure editor, in the state
 * setupUi() leaves them in, without the window classes that use them. Each test builds a fresh
 * AppliedForm, finds widgets by object name or through the ui members, and compares types,
 * defaults, texts, ranges and focus with fixed expectations. A function ending in _data fills a
 * table that Qt Test feeds, row by row, to the test of the same name, so its column names and
 * types must agree with the QFETCH lines there. No dialog is ever shown.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include "gui/tapewright_widgets.h"

#include "ui_OutputFolderStructureEditor.h"
#include "ui_SorterLauncher.h"

// Lets the enum be stored in a QVariant, which a test data column requires. The macro has to stand
// outside any namespace and before the first addColumn() or QFETCH that uses the type.
Q_DECLARE_METATYPE(QDialogButtonBox::StandardButton)

namespace {

// A form applied to a bare dialog, the way the window classes apply it.
template <typename Form>
struct AppliedForm {
  // Owns the widgets: setupUi() makes them its children, and ui holds plain pointers to them.
  // Those pointers are valid only as long as this struct lives.
  QDialog dialog;
  Form ui;
  AppliedForm() { ui.setupUi(&dialog); }

  // Gives null both for a name that is absent and for one used twice, so a single null test in the
  // caller also proves that the name is unique.
  QWidget* widget(const QString& name) {
    const QList<QWidget*> found = dialog.findChildren<QWidget*>(name);
    return found.size() == 1 ? found.first() : nullptr;
  }
};

using Launcher = AppliedForm<Ui::SorterLauncher>;
using Editor = AppliedForm<Ui::OutputFolderStructureEditor>;

// Object names in the order Tab moves through them, starting at `first`;
// widgets not named in `names` are skipped.
QStringList focusOrder(QWidget* first, const QStringList& names) {
  // The focus chain is a ring, so the walk ends when it is back at `first`. The test stands at the
  // end of the loop because the walk also begins there. With a chain A, B, C and the names A and
  // C, the result is A, C.
  QStringList order;
  QWidget* w = first;
  do {
    if (names.contains(w->objectName())) order << w->objectName();
    w = w->nextInFocusChain();
  } while (w != first);
  return order;
}

}  // namespace

class TestForms : public QObject {
  Q_OBJECT
 private slots:
  // Registers the compiled resources by hand, as a linker may drop them when they come from a
  // static library. Without them the icon test in launcherWindow() fails. The macro cannot be used
  // inside a namespace.
  void initTestCase() { Q_INIT_RESOURCE(tapewright); }

  // One row per named control: its exact class and whether it starts enabled. Renaming a widget in
  // the form means changing its row here, and its entries in the check box, spin box and tab order
  // tests where it has them.
  void launcherWidgetTypes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("enabled");

    // The object name doubles as the row's tag, so a failure names the widget. Controls count as
    // enabled unless a row says otherwise.
    const auto row = [](const char* name, const char* type, bool enabled = true) {
      QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(type) << enabled;
    };
    row("tabWidget", "QTabWidget");
    row("tabMainOptions", "QWidget");
    row("tabFileFiltering", "QWidget");
    row("tabAbout", "QWidget");
    row("btnLoadSettings", "QPushButton");
    row("btnSaveSettings", "QPushButton");
    row("btnSortFiles", "QPushButton");
    // A promoted widget: the form must create the program's own class, not a plain list. The name
    // includes the namespace because that is how the meta-object reports it.
    row("lstInputPaths", "tw::InputFolderList");
    row("btnAddPath", "QPushButton");
    row("btnRemovePaths", "QPushButton");
    row("chkTraverseSubdirectories", "QCheckBox");
    row("txtOutputPath", "QLineEdit");
    row("btnBrowseOutputPath", "QToolButton");
    row("cmbOutputPathStructure", "QComboBox");
    row("lblCatalogue", "QLabel");
    row("btnChooseCatalogue", "QPushButton");
    row("btnAddPattern", "QPushButton");
    row("btnEditPattern", "QPushButton");
    row("btnRemovePattern", "QPushButton");
    row("btnRestorePatterns", "QPushButton");
    row("chkMaxFilesPerFolder", "QCheckBox");
    // This field and the next start disabled, in step with chkMaxFilesPerFolder, which
    // launcherCheckBoxes_data() expects to be unticked.
    row("txtMaxFilesPerFolder", "QSpinBox", false);
    row("txtBundleKeyLength", "QSpinBox", false);
    row("chkCamelCase", "QCheckBox");
    row("chkShortFilenames", "QCheckBox");
    row("chkPlacePokFilesIntoPOKESSubfolders", "QCheckBox");
    row("chkIncludeExtensions", "QCheckBox");
    row("txtIncludeExtensions", "QLineEdit");
    row("chkExcludeExtensions", "QCheckBox");
    row("txtExcludeExtensions", "QLineEdit");
    row("lstLanguages", "QListWidget");
    row("txtMaxArchiveSize", "QSpinBox");
    row("chkIncludeAlternate", "QCheckBox");
    row("chkIncludeDemos", "QCheckBox");
    row("chkIncludeRereleases", "QCheckBox");
    row("chkIncludeAlternateFileFormats", "QCheckBox");
    row("chkIncludeHacked", "QCheckBox");
    row("chkIncludeXRated", "QCheckBox");
    row("chkIncludeBadDumps", "QCheckBox");
    row("chkIncludeSupplementaryFiles", "QCheckBox");
    row("chkIncludeUnknownFiles", "QCheckBox");
    row("chkSeparateUnknownFiles", "QCheckBox");
    row("chkRetainFoldersForUnknownFiles", "QCheckBox");
    row("chkDeleteSourceFiles", "QCheckBox");
    row("textBrowser", "QTextBrowser");
    row("btnReadme", "QPushButton");
    row("btnFacebook", "QPushButton");
    row("btnSourceForge", "QPushButton");
  }

  void launcherWidgetTypes() {
    QFETCH(QString, name);
    QFETCH(QString, type);
    QFETCH(bool, enabled);

    Launcher form;
    QWidget* w = form.widget(name);
    QVERIFY2(w, "missing or not unique");
    // Compares the class name itself, so a subclass or a base class fails, where qobject_cast
    // would accept a subclass.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), type);
    QCOMPARE(w->isEnabled(), enabled);
  }

  // The ticks of a freshly built form. Changing a default in the form means changing it here too.
  void launcherCheckBoxes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("checked");

    const auto row = [](const char* name, bool checked) {
      QTest::newRow(name) << QString::fromLatin1(name) << checked;
    };
    row("chkTraverseSubdirectories", true);
    row("chkMaxFilesPerFolder", false);
    row("chkCamelCase", false);
    row("chkShortFilenames", false);
    row("chkPlacePokFilesIntoPOKESSubfolders", true);
    row("chkIncludeExtensions", false);
    row("chkExcludeExtensions", false);
    row("chkIncludeAlternate", false);
    row("chkIncludeDemos", true);
    row("chkIncludeRereleases", true);
    row("chkIncludeAlternateFileFormats", true);
    row("chkIncludeHacked", true);
    row("chkIncludeXRated", true);
    row("chkIncludeBadDumps", false);
    row("chkIncludeSupplementaryFiles", true);
    row("chkIncludeUnknownFiles", true);
    row("chkSeparateUnknownFiles", true);
    row("chkRetainFoldersForUnknownFiles", false);
    row("chkDeleteSourceFiles", false);
  }

  void launcherCheckBoxes() {
    QFETCH(QString, name);
    QFETCH(bool, checked);

    Launcher form;
    // qobject_cast passes null on, so the next line catches a missing widget, a duplicate name and
    // a wrong type alike.
    auto* box = qobject_cast<QCheckBox*>(form.widget(name));
    QVERIFY(box);
    QCOMPARE(box->isChecked(), checked);
    // isChecked() is also true for a partly checked box, so a third state would go unnoticed by
    // the comparison above.
    QVERIFY(!box->isTristate());
  }

  void launcherSpinBoxes_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    // The enum is a column type of its own, so a failed comparison is made on focus policies, not
    // on bare numbers.
    QTest::addColumn<Qt::FocusPolicy>("focus");

    // The columns after the name are minimum, maximum, starting value and focus policy. The
    // starting value must lie within the range, as a spin box would otherwise clamp it: 255 lies
    // between 0 and 999999999.
    QTest::newRow("files per folder")
        << QStringLiteral("txtMaxFilesPerFolder") << 0 << 999999999 << 255 << Qt::StrongFocus;
    QTest::newRow("bundle key length")
        << QStringLiteral("txtBundleKeyLength") << 3 << 50 << 3 << Qt::StrongFocus;
    // WheelFocus is what a Qt spin box has by default. The two rows above expect StrongFocus, with
    // which turning the wheel over the field does not give it the focus.
    QTest::newRow("archive size") << QStringLiteral("txtMaxArchiveSize") << 1 << 10000 << 1
                                  << Qt::WheelFocus;
  }

  void launcherSpinBoxes() {
    QFETCH(QString, name);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(Qt::FocusPolicy, focus);

    Launcher form;
    auto* spin = qobject_cast<QSpinBox*>(form.widget(name));
    QVERIFY(spin);
    QCOMPARE(spin->minimum(), minimum);
    QCOMPARE(spin->maximum(), maximum);
    QCOMPARE(spin->value(), value);
    QCOMPARE(spin->focusPolicy(), focus);
  }

  void launcherWindow() {
    Launcher form;
    QCOMPARE(form.dialog.windowTitle(), QStringLiteral("ZX Tapewright"));
    QCOMPARE(form.dialog.minimumSize(), QSize(500, 550));
    // An icon built from a path that cannot be loaded need not be null itself, so the test asks it
    // for a pixmap.
    QVERIFY2(!form.dialog.windowIcon().pixmap(32).isNull(), "icon resource not linked");
    QCOMPARE(form.ui.tabWidget->currentWidget(), form.ui.tabMainOptions);
    // Object name and caption are joined, as in "tabAbout:Help", so one comparison covers the
    // number of pages, their order and their titles.
    QStringList pages;
    for (int i = 0; i < form.ui.tabWidget->count(); ++i)
      pages << form.ui.tabWidget->widget(i)->objectName() + QLatin1Char(':') +
                   form.ui.tabWidget->tabText(i);
    QCOMPARE(pages, (QStringList{QStringLiteral("tabMainOptions:Main options"),
                                 QStringLiteral("tabFileFiltering:File filtering"),
                                 QStringLiteral("tabAbout:Help")}));
    // The form brings no items of its own for the folders or the patterns; whatever appears there
    // has to be added by code.
    QCOMPARE(form.ui.lstInputPaths->count(), 0);
    QCOMPARE(form.ui.cmbOutputPathStructure->count(), 0);
    QVERIFY(!form.ui.cmbOutputPathStructure->isEditable());
    // The window opens the help text's links itself.
    QVERIFY(!form.ui.textBrowser->openLinks());
  }

  // Every control says what it does; a pointing collector needs no manual.
  void launcherToolTips() {
    Launcher form;
    // Names are collected instead of failing at the first, so that one run reports every control
    // without a tip.
    QStringList without;
    // The form's own controls, by the prefixes of their names.
    const QRegularExpression control(QStringLiteral("^(btn|chk|txt|lst|cmb)"));
    // The prefix is anchored and case-sensitive, which keeps out labels, tab pages and the unnamed
    // or "qt_" children that Qt creates inside its own widgets. A control named with another
    // prefix is not looked at.
    for (const QWidget* w : form.dialog.findChildren<QWidget*>(control)) {
      if (w->toolTip().isEmpty()) without << w->objectName();
    }
    QVERIFY2(without.isEmpty(), qPrintable(without.join(QLatin1Char(','))));
    QVERIFY(form.ui.lstLanguages->toolTip().contains(
        QStringLiteral("Leave all unticked to sort every language")));
  }

  // Each button of one page and of the bottom row has its own Alt key.
  void launcherMnemonics() {
    Launcher form;
    // Pages are never visible together, so a key may be used again on another page. The bottom row
    // is visible with each of them, so its three buttons are added to both lists.
    const QList<QWidget*> pages{form.ui.tabMainOptions, form.ui.tabAbout};
    for (QWidget* page : pages) {
      QList<QPushButton*> buttons = page->findChildren<QPushButton*>();
      buttons << form.ui.btnLoadSettings << form.ui.btnSaveSettings << form.ui.btnSortFiles;
      // Starts empty for each page, which is what allows the same key on two pages.
      QStringList keys;
      for (const QPushButton* button : buttons) {
        // An ampersand in the text marks the key: "&Add" would give Alt+A. A text without one
        // gives an empty sequence, which the next line rejects.
        const QKeySequence key = QKeySequence::mnemonic(button->text());
        QVERIFY2(!key.isEmpty(), qPrintable(button->objectName()));
        QVERIFY2(!keys.contains(key.toString()), qPrintable(button->objectName()));
        keys << key.toString();
      }
    }
  }

  // Every page in the order of its layout, then the row below the pages.
  void launcherTabOrder() {
    // Serves both as the filter for focusOrder() and as the expected result. A control left out
    // here is skipped without a failure, so a new one has to be added at its place; one that is
    // missing from the form makes the result shorter, and the comparison fails.
    const QStringList expected = {
        QStringLiteral("tabWidget"),
        QStringLiteral("lstInputPaths"),
        QStringLiteral("btnAddPath"),
        QStringLiteral("btnRemovePaths"),
        QStringLiteral("chkTraverseSubdirectories"),
        QStringLiteral("txtOutputPath"),
        QStringLiteral("btnBrowseOutputPath"),
        QStringLiteral("btnChooseCatalogue"),
        QStringLiteral("cmbOutputPathStructure"),
        QStringLiteral("btnAddPattern"),
        QStringLiteral("btnEditPattern"),
        QStringLiteral("btnRemovePattern"),
        QStringLiteral("btnRestorePatterns"),
        QStringLiteral("chkMaxFilesPerFolder"),
        QStringLiteral("txtMaxFilesPerFolder"),
        QStringLiteral("txtBundleKeyLength"),
        QStringLiteral("chkCamelCase"),
        QStringLiteral("chkShortFilenames"),
        QStringLiteral("chkPlacePokFilesIntoPOKESSubfolders"),
        QStringLiteral("chkIncludeExtensions"),
        QStringLiteral("txtIncludeExtensions"),
        QStringLiteral("chkExcludeExtensions"),
        QStringLiteral("txtExcludeExtensions"),
        QStringLiteral("lstLanguages"),
        QStringLiteral("txtMaxArchiveSize"),
        QStringLiteral("chkIncludeAlternate"),
        QStringLiteral("chkIncludeDemos"),
        QStringLiteral("chkIncludeRereleases"),
        QStringLiteral("chkIncludeAlternateFileFormats"),
        QStringLiteral("chkIncludeHacked"),
        QStringLiteral("chkIncludeXRated"),
        QStringLiteral("chkIncludeBadDumps"),
        QStringLiteral("chkIncludeSupplementaryFiles"),
        QStringLiteral("chkIncludeUnknownFiles"),
        QStringLiteral("chkSeparateUnknownFiles"),
        QStringLiteral("chkRetainFoldersForUnknownFiles"),
        QStringLiteral("chkDeleteSourceFiles"),
        QStringLiteral("textBrowser"),
        QStringLiteral("btnReadme"),
        QStringLiteral("btnFacebook"),
        QStringLiteral("btnSourceForge"),
        QStringLiteral("btnLoadSettings"),
        QStringLiteral("btnSaveSettings"),
        QStringLiteral("btnSortFiles"),
    };
    Launcher form;
    // The walk has to start at the first name in the list. From any other widget the ring would
    // give the same names rotated, which does not compare equal.
    QCOMPARE(focusOrder(form.ui.tabWidget, expected), expected);
  }

  // Pairs each component button with its exact label. The object name need not match the text:
  // btnNumberOfPlayers carries {MaxPlayers}.
  void editorComponentButtons_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");

    const auto row = [](const char* name, const char* label) {
      QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(label);
    };
    row("btnGameName", "{GameName}");
    row("btnOriginalName", "{OriginalName}");
    row("btnPublisher", "{Publisher}");
    row("btnZXDB_ID", "{ZXDB_ID}");
    row("btnYear", "{Year}");
    row("btnLanguage", "{Language}");
    row("btnCountry", "{Country}");
    row("btnAuthor", "{Author}");
    row("btnNumberOfPlayers", "{MaxPlayers}");
    row("btnModFlags", "{ModFlags}");
    row("btnNotes", "{Notes}");
    row("btnMedia", "{Media}");
    row("btnType", "{Type}");
    row("btnGenre", "{Genre}");
    row("btnFormat", "{Format}");
    row("btnMachineType", "{MachineType}");
    // The doubled backslash is C++ escaping; the label itself shows a single one.
    row("btnSlash", "Slash (\\)");
    row("btnHyphen", "Hyphen ( - )");
    row("btnUnderscore", "Underscore(_)");
    row("btnLetter", "{Letter}");
  }

  // The dialog derives the inserted text from the label, and a click must
  // leave the keyboard focus in the text field.
  void editorComponentButtons() {
    QFETCH(QString, name);
    QFETCH(QString, label);

    Editor form;
    auto* button = qobject_cast<QPushButton*>(form.widget(name));
    QVERIFY(button);
    QCOMPARE(button->text(), label);
    // With NoFocus neither a click nor Tab moves the focus to the button.
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
  }

  void editorFieldsAndFocus() {
    Editor form;
    QCOMPARE(form.dialog.windowTitle(), QStringLiteral("Edit output folder structure"));
    // In tab order, as the list is compared with the focus chain below as well as used for the
    // lookups.
    const QStringList fields = {QStringLiteral("txtOutputFolderStructure"),
                                QStringLiteral("txtOutputFileNameStructure")};
    for (const QString& name : fields) {
      auto* edit = qobject_cast<QLineEdit*>(form.widget(name));
      QVERIFY2(edit, qPrintable(name));
      QVERIFY(edit->text().isEmpty());
    }
    // Other widgets between the two fields are skipped, so this proves only that the folder field
    // comes before the file name field when the walk starts at the former.
    QCOMPARE(focusOrder(form.ui.txtOutputFolderStructure, fields), fields);
    QVERIFY(qobject_cast<QLabel*>(form.widget(QStringLiteral("lblExample"))));
    QVERIFY(form.ui.lblExample->text().isEmpty());
    QVERIFY(form.ui.lblExample->wordWrap());
    auto* box = qobject_cast<QDialogButtonBox*>(form.widget(QStringLiteral("buttonBox")));
    QVERIFY(box);
    // The whole set of flags is compared, so an additional button fails as well as a missing one.
    QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(box->focusPolicy(), Qt::NoFocus);
  }

  // The results are cast to int because that column is declared as int and QDialog's codes are an
  // enum.
  void editorButtonBoxEndsDialog_data() {
    QTest::addColumn<QDialogButtonBox::StandardButton>("button");
    QTest::addColumn<int>("result");

    QTest::newRow("OK") << QDialogButtonBox::Ok << int(QDialog::Accepted);
    QTest::newRow("Cancel") << QDialogButtonBox::Cancel << int(QDialog::Rejected);
  }

  void editorButtonBoxEndsDialog() {
    QFETCH(QDialogButtonBox::StandardButton, button);
    QFETCH(int, result);

    Editor form;
    // A new dialog's result is 0, the same value as Rejected. Without this reset the Cancel row
    // would pass even if the button did nothing.
    form.dialog.setResult(-1);
    // Changes the result only if the form itself connects the button box to the dialog's accept()
    // and reject(), as no window class is there to do it.
    form.ui.buttonBox->button(button)->click();
    QCOMPARE(form.dialog.result(), result);
  }
};

// Supplies a main() with the QApplication that widgets need, and runs the private slots. The moc
// include has to follow the class, whose Q_OBJECT code it defines.
QTEST_MAIN(TestForms)
#include "test_forms.moc"
