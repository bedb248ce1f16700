#include <QApplication>
#include <QDialog>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ZX Tapewright"));
  QApplication::setApplicationVersion(QStringLiteral(TAPEWRIGHT_VERSION));
  QDialog window;
  window.setWindowTitle(QStringLiteral("ZX Tapewright"));
  window.show();
  return app.exec();
}
