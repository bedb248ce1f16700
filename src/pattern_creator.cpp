/*
 * Lets the user compose an output pattern from a folder part and a file name part, and shows at
 * once what it makes of three catalogued files. A click on a component button inserts text into
 * the focused field; each change of either field runs rebuildExamples(), which fills the example
 * label and sets example_is_valid, and accept() lets the dialog close with success only while that
 * flag is true. The caller then fetches the result with getJoinedPattern().
 */
#include "pattern_creator.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>

#include "classes/database.h"
#include "classes/errors.h"
#include "classes/game.h"
#include "classes/game_file.h"
#include "classes/program_folders.h"
#include "functions/is_pathname_valid.h"
#include "settings.h"
#include "tapewright.h"
#include "ui_OutputFolderStructureEditor.h"

namespace tw {

namespace {

const QString SEPARATOR = QString(QDir::separator());

// Three catalogued files that show a pattern at work: a plain game, a
// compilation tape and a covertape demo. Each gets a source path of its own,
// which {OriginalName} reads.
struct Example {
  const char* md5;
  const char* source;
};
const Example EXAMPLES[] = {
    {"200c35cb8984a40257dd8b317263d752", "/pub/sinclair/games/Tujad"},
    {"93dfecdd9c7db7c39d0c10f2f155f938",
     "Sinclair ZX Spectrum\\Compilations\\Games\\[TZX]\\Coin-Op Hits (1990)(US Gold)(Tape 1 of 2 "
     "Side A)[Spy Hunter]"},
    {"a951bc3a62f00454eaeb6373395de185",
     "Sinclair ZX Spectrum\\Covertapes\\[TZX]\\Snare (demo) (1992)(Beyond Belief - Sinclair "
     "User)[cr][48-128K]"},
};

// What a component button inserts: a placeholder label itself, otherwise
// the text in the label's first pair of round brackets.
QString componentText(const QString& label) {
  if (label.startsWith(QLatin1Char('{'))) return label;
  // The lazy match stops at the first closing bracket: "Slash (/)" gives "/". A label without
  // brackets gives an empty text, so its button inserts nothing.
  static const QRegularExpression bracketed(QStringLiteral("\\((.*?)\\)"));
  return bracketed.match(label).captured(1);
}

QString joinPath(const QString& folder, const QString& name) {
  // An empty folder must not gain a separator, or a relative name would become a path from the
  // root. A folder that already ends in one gets no second.
  if (folder.isEmpty()) return name;
  if (folder.endsWith(SEPARATOR)) return folder + name;
  return folder + SEPARATOR + name;
}

}  // namespace

PatternCreatorDialog::PatternCreatorDialog(QWidget* parent, const QString& folder_pattern,
                                           const QString& file_pattern)
    : QDialog(parent), ui(std::make_unique<Ui::OutputFolderStructureEditor>()) {
  ui->setupUi(this);
  // Room for the three examples, each wrapped once, at any font size.
  ui->lblExample->setMinimumHeight(
      std::max(ui->lblExample->minimumHeight(), fontMetrics().lineSpacing() * 7));
  // The button inserts the path separator; say which one it is where that is
  // not the backslash of the form's label.
  if (QDir::separator() != QLatin1Char('\\')) {
    ui->btnSlash->setText(tr("Slash (%1)").arg(SEPARATOR));
  }

  // Buttons are found by object name, so a new component button in the form needs only a name that
  // starts with "btn" to work.
  const QList<QPushButton*> components =
      findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^btn")));
  for (QPushButton* button : components) {
    connect(button, &QPushButton::clicked, this, [this, button] {
      runGuarded(QStringLiteral("PatternCreatorDialog: insert a component"),
                 [this, button] { insertComponent(button); });
    });
  }
  for (QLineEdit* field : {ui->txtOutputFolderStructure, ui->txtOutputFileNameStructure}) {
    connect(field, &QLineEdit::textChanged, this, [this] {
      runGuarded(QStringLiteral("PatternCreatorDialog: show examples"),
                 [this] { rebuildExamples(); });
    });
  }

  // The dialog opens a Database of its own and keeps it as a member, because examples_ holds plain
  // pointers to files found through it.
  database_ = std::make_unique<Database>(programFolders().catalogue);
  for (const Example& example : EXAMPLES) {
    const QString md5 = QString::fromLatin1(example.md5);
    Game* game = database_->getGameByFileMD5(md5);
    GameFile* file = game ? game->findFileByMD5(md5) : nullptr;
    // A catalogue without one of the examples makes the constructor throw, so the dialog never
    // opens with fewer than three.
    if (!file) {
      throw DatabaseError(QStringLiteral("The catalogue %1 lacks the example file %2")
                              .arg(QDir::toNativeSeparators(database_->path()), md5));
    }
    file->src = QString::fromUtf8(example.source);
    examples_.push_back(file);
  }
  rebuildExamples();

  // Set only after the examples are loaded: setText() fires textChanged, and with it
  // rebuildExamples().
  if (!folder_pattern.isEmpty()) ui->txtOutputFolderStructure->setText(folder_pattern);
  if (!file_pattern.isEmpty()) ui->txtOutputFileNameStructure->setText(file_pattern);
  ui->txtOutputFolderStructure->setFocus();
}

PatternCreatorDialog::~PatternCreatorDialog() = default;

std::pair<QString, QString> PatternCreatorDialog::getPattern() const {
  return {ui->txtOutputFolderStructure->text(), ui->txtOutputFileNameStructure->text()};
}

QString PatternCreatorDialog::getJoinedPattern() const {
  const auto [folder, file] = getPattern();
  // An empty file field stands for the TOSEC name: folder "{Genre}" alone gives "{Genre}", a
  // separator and "{TOSECName}".
  return joinPath(folder, file.isEmpty() ? QStringLiteral("{TOSECName}") : file);
}

void PatternCreatorDialog::accept() {
  if (!example_is_valid) {
    QMessageBox::warning(this, MESSAGE_BOX_TITLE, tr("Pattern is invalid."));
    return;
  }
  QDialog::accept();
}

void PatternCreatorDialog::setVisible(bool visible) {
  QDialog::setVisible(visible);
  if (!visible) return;
  // A selection left in a field would be replaced by the first component inserted, and a cursor
  // away from the end would switch off the automatic separator in the folder field.
  for (QLineEdit* field : {ui->txtOutputFolderStructure, ui->txtOutputFileNameStructure}) {
    field->deselect();
    field->end(false);
  }
}

void PatternCreatorDialog::insertComponent(const QPushButton* button) {
  const QString text = componentText(button->text());
  QLineEdit* folder = ui->txtOutputFolderStructure;
  QLineEdit* file = ui->txtOutputFileNameStructure;
  // The buttons must leave the focus in the field they are to fill; when neither field has it,
  // nothing is inserted.
  if (folder->hasFocus()) {
    // The selection goes first, so that the separator rule judges the text
    // that the component will follow.
    if (folder->hasSelectedText()) folder->del();
    const QString current = folder->text();
    // The separator button brings its own separator.
    if (folder->cursorPosition() == current.size() && !current.isEmpty() &&
        !current.endsWith(SEPARATOR) && !text.startsWith(SEPARATOR)) {
      // With the cursor at the end of "{Genre}", the button for {Year} yields "{Genre}/{Year}"
      // where the separator is a slash. In the middle of the text no separator is added.
      folder->insert(SEPARATOR);
    }
    folder->insert(text);
  } else if (file->hasFocus()) {
    file->insert(text);
  }
}

void PatternCreatorDialog::rebuildExamples() {
  const auto [folder_pattern, file_pattern] = getPattern();
  QStringList paths;
  for (GameFile* example : examples_) {
    try {
      const QMap<QString, QString> values = example->getOutputPathFormatKwargs();
      const QString name = example->getOutputName(file_pattern);
      const QString path = joinPath(fillOutputPattern(folder_pattern, values), name);
      if (!is_pathname_valid(path)) throw Error(tr("Invalid path"));
      paths << path;
      // The flag ends up true only if every example passed, because the first failure clears it,
      // shows its message and returns.
      example_is_valid = true;
    } catch (const Error& failure) {
      example_is_valid = false;
      ui->lblExample->setText(failure.message());
      return;
    }
  }
  ui->lblExample->setText(paths.join(QStringLiteral("\r\n")));
}

}  // namespace tw
