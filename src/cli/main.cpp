#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tapewright-cli"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TAPEWRIGHT_VERSION));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("ZX Tapewright: identify, name and file ZX Spectrum software collections."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.process(app);
  parser.showHelp(0);
}
