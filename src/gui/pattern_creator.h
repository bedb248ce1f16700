#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

class QPushButton;

namespace Ui {
class OutputFolderStructureEditor;
}

namespace tw {

class Database;
class GameFile;

// Composes an output pattern (folder pattern and file-name pattern) from
// typed text and component buttons, and shows where three catalogued files
// would be filed under it. OK is refused while the pattern cannot be built.
class PatternCreatorDialog : public QDialog {
  Q_OBJECT

 public:
  // Builds the dialog with its examples from the catalogue at `catalogue`;
  // `exec()` runs it. Throws tw::DatabaseError when that is no catalogue.
  PatternCreatorDialog(QWidget* parent, const QString& catalogue,
                       const QString& folder_pattern = {}, const QString& file_pattern = {});
  ~PatternCreatorDialog() override;

  // The folder field's text and the file-name field's text.
  std::pair<QString, QString> getPattern() const;
  // The full pattern; an empty file-name pattern stands for "{TOSECName}".
  QString getJoinedPattern() const;
  bool exampleIsValid() const { return example_is_valid; }

  void accept() override;
  // Showing the dialog selects the focused field's whole text, so that the
  // first key pressed would replace it; the cursor goes to its end instead.
  void setVisible(bool visible) override;

 private:
  void insertComponent(const QPushButton* button);
  void rebuildExamples();
  // The three fixed files where the catalogue has them, its own files in
  // place of those it lacks, a made-up one when it holds none.
  void pickExamples();
  // The catalogue's file of that content; null when it has none.
  GameFile* catalogueFile(const QString& md5);

  std::unique_ptr<Ui::OutputFolderStructureEditor> ui;
  // The dialog's own catalogue connection; its caches stay empty.
  std::unique_ptr<Database> database_;
  std::vector<GameFile*> examples_;
  // The catalogue holds no file: the one example is made up.
  bool example_is_made_up_ = false;
  bool example_is_valid = false;
};

}  // namespace tw
