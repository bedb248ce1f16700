#pragma once

#include <QListWidget>
#include <QString>

namespace tw {

// The list of input folders: folders dropped on it are added, files are
// not; while it is empty it says how to fill it.
class InputFolderList : public QListWidget {
  Q_OBJECT

 public:
  explicit InputFolderList(QWidget* parent = nullptr);

  void setEmptyHint(const QString& hint);
  const QString& emptyHint() const { return empty_hint_; }

 signals:
  // A dropped folder was appended.
  void folderDropped(const QString& path);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString empty_hint_;
};

}  // namespace tw
