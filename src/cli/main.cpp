#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "sort_command.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tapewright-cli"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TAPEWRIGHT_VERSION));

  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() > 1 && arguments.at(1) == QStringLiteral("sort"))
    return runSortCommand(arguments.mid(2));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("ZX Tapewright: identify, name and file ZX Spectrum software collections.\n"
                     "Commands:\n  sort    sort a collection (tapewright-cli sort --help)"));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.process(app);
  parser.showHelp(0);
}
