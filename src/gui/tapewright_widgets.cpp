/*
 * Accepts folders dropped on a list and draws a hint while the list is empty. The enter, move and
 * drop handlers share droppedFolders(), so a drag is accepted when it holds at least one existing
 * local folder; files dragged along with it are skipped.
 */
#include "tapewright_widgets.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

namespace tw {

namespace {

// The local folders among what is dragged.
QStringList droppedFolders(const QMimeData* data) {
  QStringList folders;
  if (!data || !data->hasUrls()) return folders;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = QDir::toNativeSeparators(url.toLocalFile());
    if (QFileInfo(path).isDir()) folders << path;
  }
  return folders;
}

}  // namespace

InputFolderList::InputFolderList(QWidget* parent) : QListWidget(parent) {
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  setDragDropMode(QAbstractItemView::DropOnly);
}

void InputFolderList::setEmptyHint(const QString& hint) {
  empty_hint_ = hint;
  viewport()->update();
}

void InputFolderList::dragEnterEvent(QDragEnterEvent* event) {
  if (droppedFolders(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  // Copy is forced whatever the source proposes: after a move the source may delete what it gave.
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void InputFolderList::dragMoveEvent(QDragMoveEvent* event) {
  if (droppedFolders(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void InputFolderList::dropEvent(QDropEvent* event) {
  const QStringList folders = droppedFolders(event->mimeData());
  if (folders.isEmpty()) {
    event->ignore();
    return;
  }
  // Each folder is in the list before its signal goes out, so a receiver finds it there.
  for (const QString& folder : folders) {
    addItem(folder);
    emit folderDropped(folder);
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void InputFolderList::paintEvent(QPaintEvent* event) {
  // The base class paints first, so that the hint lies on top of its background.
  QListWidget::paintEvent(event);
  if (count() != 0 || empty_hint_.isEmpty()) return;
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
  painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                   empty_hint_);
}

}  // namespace tw
