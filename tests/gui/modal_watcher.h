#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>

// Answers the modal windows that an action of a test opens, from inside
// their own event loops: message boxes are recorded and answered, other
// dialogs are handed to `on_dialog` once each, and `on_tick` runs on every
// turn of whatever event loop is running (also inside a run's progress calls).
class ModalWatcher : public QObject {
 public:
  struct Box {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons;     // their texts, as laid out
    QString default_button;  // empty: none
  };

  explicit ModalWatcher(QMessageBox::StandardButton answer = QMessageBox::Ok) : answer_(answer) {
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start();
  }

  QList<Box> boxes;
  // How long a message box stays open before it is answered.
  int answer_after_ms = 0;
  std::function<void(QDialog*)> on_dialog;
  std::function<void()> on_tick;

  QStringList texts() const {
    QStringList list;
    for (const Box& box : boxes) list << box.text;
    return list;
  }

 private:
  void poll() {
    if (on_tick) on_tick();
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
      if (!window->isVisible()) continue;
      if (auto* box = qobject_cast<QMessageBox*>(window)) {
        if (box != open_box_) {
          open_box_ = box;
          opened_.start();
        }
        if (opened_.elapsed() < answer_after_ms) return;
        open_box_ = nullptr;
        QStringList buttons;
        for (QAbstractButton* shown : box->buttons()) buttons << shown->text();
        boxes.append({box->windowTitle(), box->text(), box->icon(), buttons,
                      box->defaultButton() ? box->defaultButton()->text() : QString()});
        QAbstractButton* button = box->button(answer_);
        if (!button) button = box->button(QMessageBox::Ok);
        button->click();
        return;
      }
    }
    if (!on_dialog) return;
    for (QWidget* window : windows) {
      auto* dialog = qobject_cast<QDialog*>(window);
      if (!dialog || !dialog->isVisible() || !dialog->isModal()) continue;
      if (dialog == QApplication::activeModalWidget() && !seen_.contains(dialog)) {
        seen_.append(dialog);
        on_dialog(dialog);
        return;
      }
    }
  }

  QMessageBox::StandardButton answer_;
  QTimer timer_;
  QPointer<QMessageBox> open_box_;
  QElapsedTimer opened_;
  QList<QPointer<QDialog>> seen_;
};
