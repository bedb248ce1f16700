#include <QApplication>

#include "functions/file_name_bytes.h"
#include "tapewright.h"

int main(int argc, char* argv[]) {
  // The window's form and icon live in a static library; its resources must
  // be registered by hand.
  Q_INIT_RESOURCE(tapewright);
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
  // Qt 6 scales for high-density screens by itself; Qt 5 only when asked.
  QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
  QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
#endif
  QApplication app(argc, argv);
  tw::keepFileNameBytes();
  QApplication::setApplicationName(QStringLiteral("ZX Tapewright"));
  QApplication::setApplicationVersion(QStringLiteral(TAPEWRIGHT_VERSION));
  return tw::runWindowProgram();
}
