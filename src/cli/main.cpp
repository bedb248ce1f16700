/*
 * Looks up the first argument among the subcommands and hands the rest to the one that matches,
 * whose return value becomes the exit status. The loop that searches also gathers the help text,
 * which is used when no name matches.
 */
#include <QCommandLineParser>
#include <QCoreApplication>

#include "audit_command.h"
#include "catalogue_command.h"
#include "classes/base/program_folders.h"
#include "functions/file_name_bytes.h"
#include "identify_command.h"
#include "sort_command.h"

namespace {

// The subcommands: the word that names one, what it does, and what runs it
// with the arguments that follow the word.
struct Command {
  const char* name;
  const char* summary;
  int (*run)(const QStringList& args);
};

const Command COMMANDS[] = {
    {"audit", "tell what a collection has, misnames and misses", runAuditCommand},
    {"catalogue", "build a catalogue from TOSEC DATs", runCatalogueCommand},
    {"identify", "tell how the catalogue knows files", runIdentifyCommand},
    {"sort", "sort a collection", runSortCommand},
};

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  // Has to precede arguments() below, as Qt 5 decodes the command line with the locale's codec.
  tw::keepFileNameBytes();
  QCoreApplication::setApplicationName(QStringLiteral("tapewright-cli"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TAPEWRIGHT_VERSION));
  tw::setProgramFolders(tw::locateProgramFolders(QCoreApplication::applicationDirPath()));

  const QStringList arguments = QCoreApplication::arguments();
  QString description = QStringLiteral(
      "ZX Tapewright: identify, name and file ZX Spectrum software collections.\n"
      "Commands:");
  for (const Command& command : COMMANDS) {
    if (arguments.size() > 1 && arguments.at(1) == QLatin1String(command.name)) {
      // Drops the program name and the command word: "sort --quiet" passes on just "--quiet".
      return command.run(arguments.mid(2));
    }
    description += QStringLiteral("\n  ") + QString::fromLatin1(command.name).leftJustified(10) +
                   QString::fromLatin1(command.summary) + QStringLiteral(" (tapewright-cli ") +
                   QString::fromLatin1(command.name) + QStringLiteral(" --help)");
  }

  QCommandLineParser parser;
  parser.setApplicationDescription(description);
  parser.addHelpOption();
  parser.addVersionOption();
  parser.process(app);
  // process() has already exited for --help, --version or an unknown option. An unknown word such
  // as "foo" ends here with 2, no argument with 0.
  parser.showHelp(arguments.size() > 1 ? 2 : 0);
}
