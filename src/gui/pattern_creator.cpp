#include "pattern_creator.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>
#include <iterator>

#include "classes/base/errors.h"
#include "classes/catalogue/database.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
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
  static const QRegularExpression bracketed(QStringLiteral("\\((.*?)\\)"));
  return bracketed.match(label).captured(1);
}

QString joinPath(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  if (folder.endsWith(SEPARATOR)) return folder + name;
  return folder + SEPARATOR + name;
}

}  // namespace

PatternCreatorDialog::PatternCreatorDialog(QWidget* parent, const QString& catalogue,
                                           const QString& folder_pattern,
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

  database_ = std::make_unique<Database>(catalogue);
  pickExamples();
  rebuildExamples();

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
  for (QLineEdit* field : {ui->txtOutputFolderStructure, ui->txtOutputFileNameStructure}) {
    field->deselect();
    field->end(false);
  }
}

void PatternCreatorDialog::insertComponent(const QPushButton* button) {
  const QString text = componentText(button->text());
  QLineEdit* folder = ui->txtOutputFolderStructure;
  QLineEdit* file = ui->txtOutputFileNameStructure;
  if (folder->hasFocus()) {
    // The selection goes first, so that the separator rule judges the text
    // that the component will follow.
    if (folder->hasSelectedText()) folder->del();
    const QString current = folder->text();
    // The separator button brings its own separator.
    if (folder->cursorPosition() == current.size() && !current.isEmpty() &&
        !current.endsWith(SEPARATOR) && !text.startsWith(SEPARATOR)) {
      folder->insert(SEPARATOR);
    }
    folder->insert(text);
  } else if (file->hasFocus()) {
    file->insert(text);
  }
}

GameFile* PatternCreatorDialog::catalogueFile(const QString& md5) {
  Game* game = database_->getGameByFileMD5(md5);
  return game ? game->findFileByMD5(md5) : nullptr;
}

void PatternCreatorDialog::pickExamples() {
  QStringList picked;
  const auto pick = [&](GameFile* file, const QString& source) {
    file->src = source;
    examples_.push_back(file);
    picked << file->md5;
  };
  for (const Example& example : EXAMPLES) {
    if (GameFile* file = catalogueFile(QString::fromLatin1(example.md5)))
      pick(file, QString::fromUtf8(example.source));
  }
  // A catalogue of the user's own may lack them; its own files stand in,
  // from games spread across it, each with its catalogue name as source.
  const std::size_t wanted = std::size(EXAMPLES) - examples_.size();
  if (wanted > 0) {
    const std::vector<SqlRow> rows = database_->execute(QStringLiteral(
        "SELECT MIN(md5) FROM game_file GROUP BY game_zxdb_id ORDER BY game_zxdb_id"));
    for (std::size_t i = 0; i < wanted && i < rows.size(); ++i) {
      const QString md5 = rows[i * rows.size() / wanted].cell(0).toString();
      GameFile* file = picked.contains(md5) ? nullptr : catalogueFile(md5);
      if (file) pick(file, file->tosec_path.isEmpty() ? file->wos_path : file->tosec_path);
    }
  }
  // Without a file in the catalogue the pattern is still shown at work.
  if (examples_.empty()) {
    pick(database_->arena().make<GameFile>(QStringLiteral("Tujad (1986)(Ariolasoft UK).tap"), 0,
                                           nullptr, nullptr, QStringLiteral("tosec")),
         QString::fromUtf8(EXAMPLES[0].source));
    example_is_made_up_ = true;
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
      example_is_valid = true;
    } catch (const Error& failure) {
      example_is_valid = false;
      ui->lblExample->setText(failure.message());
      return;
    }
  }
  if (example_is_made_up_)
    paths.prepend(tr("The catalogue holds no files; a made-up one shows the pattern:"));
  ui->lblExample->setText(paths.join(QStringLiteral("\r\n")));
}

}  // namespace tw
