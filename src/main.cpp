#include <QApplication>

#include "tapewright.h"

int main(int argc, char* argv[]) {
  // The window's form and icon live in a static library; its resources must
  // be registered by hand.
  Q_INIT_RESOURCE(tapewright);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("ZX Tapewright"));
  QApplication::setApplicationVersion(QStringLiteral(TAPEWRIGHT_VERSION));
  return tw::runWindowProgram();
}
