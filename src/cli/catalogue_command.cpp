/*
 * Turns the arguments into tw::CatalogueBuildOptions, runs tw::buildCatalogue and maps how it
 * ended to an exit status. Missing arguments and an invalid filter are refused before the build
 * starts. During the build a callback both draws the ProgressLine and answers whether to go on,
 * which is how an interrupt reaches the builder. Progress, errors and skipped inputs go to
 * standard error, the summary and the help to standard output.
 */
#include "catalogue_command.h"

#include "diagnostics_elsewhere.h"
#include "interrupt_guard.h"

#include <unistd.h>

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTextStream>
#include <csignal>
#include <cstdio>
#include <optional>

#include "classes/catalogue/catalogue_builder.h"
#include "classes/catalogue/dat_reader.h"

namespace {

constexpr int EXIT_BUILT = 0;
constexpr int EXIT_FAILED = 1;
// command_support.h declares EXIT_UNUSABLE and EXIT_INTERRUPTED at global scope; including it here
// would make both names ambiguous with these.
constexpr int EXIT_UNUSABLE = 2;
// 128 plus 2, the number of SIGINT, as shells report a program ended by that signal.
constexpr int EXIT_INTERRUPTED = 130;

// Progress on one line that rewrites itself on a terminal; elsewhere (a build
// log) one line per phase.
class ProgressLine {
 public:
  ProgressLine() : err_(stderr), terminal_(isatty(fileno(stderr)) != 0) {}

  // Returns false once an interrupt has been noted, on a terminal or not, and the build callback
  // passes that on as the sign to stop. `item` shows only on a terminal, cut to what follows its
  // last slash.
  bool show(const QString& phase, int done, int total, const QString& item) {
    if (terminal_) {
      QString line = phase % QLatin1Char(' ') % QString::number(done) % QLatin1Char('/') %
                     QString::number(total);
      if (!item.isEmpty()) line += QStringLiteral(": ") % item.section(QLatin1Char('/'), -1);
      // Padding to the widest line drawn so far wipes the tail of a longer one: after a line of 80
      // characters, one of 30 is filled up to 80. The cut at 100 bounds both the text and width_.
      err_ << '\r' << line.left(100).leftJustified(width_) << Qt::flush;
      width_ = std::max(width_, std::min(100, static_cast<int>(line.size())));
    } else if (phase != phase_) {
      err_ << phase << "..." << Qt::endl;
    }
    phase_ = phase;
    return !InterruptGuard::interrupted();
  }

  void finish() {
    // Blanks the line and returns to its start, so that the next message begins in the first
    // column. With width_ back at 0, a second call writes nothing more.
    if (terminal_ && width_ > 0) err_ << '\r' << QString(width_, QLatin1Char(' ')) << '\r';
    err_ << Qt::flush;
    width_ = 0;
  }

 private:
  // Buffered apart from the stream runCatalogueCommand writes errors to, so both must be flushed
  // after writing to keep their output in order.
  QTextStream err_;
  bool terminal_;
  int width_ = 0;
  QString phase_;
};

void printSummary(const tw::CatalogueBuildSummary& summary, const QString& output,
                  qint64 milliseconds) {
  QTextStream out(stdout);
  out << "DATs read: " << summary.dats << " (malformed, skipped: " << summary.malformed_dats
      << "; of other machines, passed over: " << summary.other_dats << ")\n"
      << "Entries: " << summary.entries
      << " (not a game format, skipped: " << summary.skipped_entries
      << "; without MD5: " << summary.entries_without_md5
      << "; filtered out: " << summary.filtered_entries << ")\n"
      << "Games: " << summary.games << "\n"
      << "Releases: " << summary.releases << "\n"
      << "Files: " << summary.files << "\n"
      << "Written " << output << " in " << QString::number(milliseconds / 1000.0, 'f', 1) << " s\n";
}

}  // namespace

int runCatalogueCommand(const QStringList& args) {
  QTextStream err(stderr);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Builds a catalogue from TOSEC DATs (Logiqx XML or clrmamepro text).\n"
      "An INPUT is a DAT file, a folder of DATs or a zip archive of DATs; in folders\n"
      "and archives only the DATs whose names begin with \"Sinclair ZX Spectrum\" are read."));
  parser.addHelpOption();
  const QCommandLineOption output_option(QStringLiteral("output"),
                                         QStringLiteral("The catalogue file to write."),
                                         QStringLiteral("DB"));
  const QCommandLineOption pokes_option(
      QStringLiteral("pokes"),
      QStringLiteral("A folder of collected .pok files to take cheats from."),
      QStringLiteral("DIR"));
  const QCommandLineOption publisher_option(
      QStringLiteral("publisher-aliases"),
      QStringLiteral("Publisher alias table (default: publisher_aliases.csv here)."),
      QStringLiteral("CSV"));
  const QCommandLineOption game_name_option(
      QStringLiteral("game-name-aliases"),
      QStringLiteral("Title alias table (default: game_name_aliases.csv here)."),
      QStringLiteral("CSV"));
  const QCommandLineOption filter_option(
      QStringLiteral("filter"),
      QStringLiteral("Only entries whose file names match this regular expression."),
      QStringLiteral("REGEX"));
  const QCommandLineOption quiet_option(QStringLiteral("quiet"),
                                        QStringLiteral("Show nothing but errors."));
  parser.addOptions({output_option, pokes_option, publisher_option, game_name_option, filter_option,
                     quiet_option});
  parser.addPositionalArgument(QStringLiteral("build"), QStringLiteral("The action: build."));
  parser.addPositionalArgument(QStringLiteral("INPUT"), QStringLiteral("DATs to read."),
                               QStringLiteral("INPUT..."));

  // parse() takes the first element for the program's name and skips it; without this prefix the
  // word "build" would be lost.
  const QStringList command_line = QStringList{QStringLiteral("tapewright-cli catalogue")} + args;
  // parse() only reports, where process() would itself end the program on an error or on --help;
  // the exit status stays this function's to choose.
  if (!parser.parse(command_line)) {
    err << parser.errorText() << Qt::endl;
    return EXIT_UNUSABLE;
  }
  if (parser.isSet(QStringLiteral("help"))) {
    QTextStream(stdout) << parser.helpText().replace(
        QStringLiteral("tapewright-cli catalogue [options] build"),
        QStringLiteral("tapewright-cli catalogue build [options]"));
    return EXIT_BUILT;
  }
  QStringList positional = parser.positionalArguments();
  // The empty check must come first, as takeFirst() needs an element. It also removes the action,
  // so "build a.dat b.zip" leaves a.dat and b.zip as the inputs.
  if (positional.isEmpty() || positional.takeFirst() != QLatin1String("build")) {
    err << "Usage: tapewright-cli catalogue build --output DB [options] INPUT..." << Qt::endl;
    return EXIT_UNUSABLE;
  }
  if (!parser.isSet(output_option) || positional.isEmpty()) {
    err << "catalogue build needs --output DB and at least one INPUT" << Qt::endl;
    return EXIT_UNUSABLE;
  }

  tw::CatalogueBuildOptions options;
  options.inputs = positional;
  options.output = parser.value(output_option);
  options.pokes_folder = parser.value(pokes_option);
  options.publisher_aliases_path = parser.value(publisher_option);
  options.game_name_aliases_path = parser.value(game_name_option);
  if (parser.isSet(filter_option)) {
    options.entry_filter = QRegularExpression(parser.value(filter_option));
    if (!options.entry_filter.isValid()) {
      err << "Invalid --filter: " << options.entry_filter.errorString() << Qt::endl;
      return EXIT_UNUSABLE;
    }
  }

  InterruptGuard interrupt_guard;
  ProgressLine progress;
  const bool quiet = parser.isSet(quiet_option);
  // Standard output is diverted from the moment the object is constructed, hence the optional,
  // filled only for --quiet. Errors still show, since they go to standard error.
  std::optional<DiagnosticsElsewhere> silence;
  if (quiet) silence.emplace(DiagnosticsElsewhere::To::Nowhere);
  QElapsedTimer timer;
  timer.start();
  int status = EXIT_BUILT;
  try {
    const tw::CatalogueBuildSummary summary = tw::buildCatalogue(
        options, [&](const QString& phase, int done, int total, const QString& item) {
          // A quiet build draws nothing but still asks about the interrupt, so it can be cancelled
          // too.
          return quiet ? !InterruptGuard::interrupted() : progress.show(phase, done, total, item);
        });
    progress.finish();
    for (const QString& problem : summary.problems) err << "Skipped: " << problem << Qt::endl;
    if (!quiet) printSummary(summary, options.output, timer.elapsed());
  } catch (const tw::NothingToCatalogue& error) {
    progress.finish();
    for (const QString& problem : error.problems()) err << "Skipped: " << problem << Qt::endl;
    err << error.message() << "; " << options.output << " left as it was" << Qt::endl;
    status = EXIT_UNUSABLE;
  } catch (const tw::BuildCancelled& error) {
    progress.finish();
    err << error.message() << "; " << options.output << " left as it was" << Qt::endl;
    status = EXIT_INTERRUPTED;
  } catch (const tw::UnusableOutput& error) {
    progress.finish();
    err << error.message() << "; nothing was changed" << Qt::endl;
    status = EXIT_UNUSABLE;
  } catch (const tw::DatError& error) {
    progress.finish();
    err << error.message() << Qt::endl;
    status = EXIT_UNUSABLE;
  } catch (const tw::Error& error) {
    progress.finish();
    err << error.kind() << ": " << error.message() << Qt::endl;
    status = EXIT_FAILED;
  } catch (const std::exception& error) {
    // Caught so that the stack unwinds and the partial catalogue goes.
    progress.finish();
    err << "The build failed: " << tw::messageOf(error) << Qt::endl;
    status = EXIT_FAILED;
  }
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  return status;
}
