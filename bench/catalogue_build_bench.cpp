// Builds a catalogue from a DAT pack (such as the one in data/), times the
// build, and measures name fidelity: the share of catalogued files whose TOSEC
// name, as the catalogue would write it, equals the DAT entry's own file name
// without its "[a]"/"[aN]" flags. Prints the kinds of mismatch with examples.
//
//   catalogue_build_bench [DAT-PACK-OR-FOLDER...]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

#include "classes/catalogue_builder.h"
#include "classes/database.h"
#include "classes/game.h"
#include "classes/game_file.h"
#include "classes/game_release.h"

namespace {

QString entryName(const QString& tosec_path) {
  static const QRegularExpression alternate(QStringLiteral("\\[a[0-9]*\\]"));
  return tosec_path.section(QLatin1Char('\\'), -1).remove(alternate);
}

// A name cut into what the kinds of mismatch are told by.
struct NameParts {
  QString title;
  QStringList date_publisher;  // the first two round groups
  QStringList other_round;
  QStringList square;
  QString extension;
};

NameParts split(const QString& name) {
  static const QRegularExpression round(QStringLiteral("\\([^)]*\\)"));
  static const QRegularExpression square(QStringLiteral("\\[[^\\]]*\\]"));
  NameParts parts;
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  const QString base = dot < 0 ? name : name.left(dot);
  parts.extension = dot < 0 ? QString() : name.mid(dot);
  int title_end = base.size();
  for (const QChar bracket : {QLatin1Char('('), QLatin1Char('[')}) {
    const int at = base.indexOf(bracket);
    if (at >= 0) title_end = std::min(title_end, at);
  }
  parts.title = base.left(title_end).trimmed();
  auto groups = round.globalMatch(base);
  while (groups.hasNext()) {
    const QString group = groups.next().captured();
    if (group == QLatin1String("(demo)")) {
      parts.title += QStringLiteral(" (demo)");
    } else if (parts.date_publisher.size() < 2) {
      parts.date_publisher << group;
    } else {
      parts.other_round << group;
    }
  }
  auto flags = square.globalMatch(base);
  while (flags.hasNext()) parts.square << flags.next().captured();
  return parts;
}

QString mismatchKind(const QString& expected, const QString& actual) {
  const NameParts want = split(expected);
  const NameParts got = split(actual);
  QStringList kinds;
  if (want.title != got.title) kinds << QStringLiteral("title");
  if (want.date_publisher != got.date_publisher) kinds << QStringLiteral("date/publisher");
  if (want.other_round != got.other_round) kinds << QStringLiteral("other round groups");
  if (want.square != got.square) {
    QStringList a = want.square;
    QStringList b = got.square;
    a.sort();
    b.sort();
    kinds << (a == b ? QStringLiteral("square group order") : QStringLiteral("square groups"));
  }
  if (want.extension != got.extension) kinds << QStringLiteral("extension");
  return kinds.isEmpty() ? QStringLiteral("spacing") : kinds.join(QStringLiteral(" + "));
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  QStringList inputs = app.arguments().mid(1);
  if (inputs.isEmpty()) {
    out << "Usage: catalogue_build_bench DAT-PACK-OR-FOLDER... (such as data/tosec-dat-pack.zip)"
        << Qt::endl;
    return 2;
  }
  QTemporaryDir dir;
  tw::CatalogueBuildOptions options;
  options.inputs = inputs;
  options.output = dir.filePath(QStringLiteral("tapewright.db"));

  QElapsedTimer timer;
  timer.start();
  const tw::CatalogueBuildSummary summary = tw::buildCatalogue(options);
  const qint64 build_ms = timer.elapsed();
  out << "Build: " << build_ms << " ms; " << summary.dats << " DATs, " << summary.entries
      << " entries, " << summary.skipped_entries << " skipped, " << summary.games << " games, "
      << summary.releases << " releases, " << summary.files << " files" << Qt::endl;

  tw::Database database(options.output);
  timer.restart();
  const std::vector<tw::Game*> games = database.getAllGames();
  out << "Read back: " << timer.elapsed() << " ms" << Qt::endl;

  int files = 0;
  int equal = 0;
  QMap<QString, int> kinds;
  QMap<QString, QStringList> examples;
  for (tw::Game* game : games) {
    for (tw::GameRelease* release : game->releases) {
      for (tw::GameFile* file : release->files) {
        ++files;
        const QString expected = entryName(file->tosec_path);
        const QString actual = file->getTOSECName();
        if (actual == expected) {
          ++equal;
          continue;
        }
        const QString kind = mismatchKind(expected, actual);
        ++kinds[kind];
        // Examples spread over the whole catalogue, not only its first titles.
        if (kinds[kind] % 25 == 1 && examples[kind].size() < 12) {
          examples[kind] << QStringLiteral("    DAT:  ") + expected +
                                QStringLiteral("\n    ours: ") + actual;
        }
      }
    }
  }
  out << "Name fidelity: " << equal << " of " << files << " = "
      << QString::number(100.0 * equal / std::max(1, files), 'f', 2) << " %" << Qt::endl;
  for (auto it = kinds.cbegin(); it != kinds.cend(); ++it) {
    out << it.key() << ": " << it.value() << Qt::endl;
    for (const QString& example : examples.value(it.key())) out << example << Qt::endl;
  }
}
