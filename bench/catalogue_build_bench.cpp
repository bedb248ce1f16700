// Builds a catalogue from a DAT pack (such as the one in data/), times the
// build, and measures name fidelity over every DAT entry the catalogue takes
// in: the name a sorted file of that content gets (found by its MD5, as the
// sort finds it) against the entry's own file name, "[a]"/"[aN]" flags
// included. Entries whose content the pack lists under several names are
// counted apart: one file can bear only one of them. For comparison it also
// measures the names rebuilt from the fields alone against the entry names
// without their "[a]"/"[aN]" flags. Prints the kinds of mismatch with examples.
//
//   catalogue_build_bench [DAT-PACK-OR-FOLDER...]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

#include "classes/catalogue/catalogue_builder.h"
#include "classes/catalogue/dat_reader.h"
#include "classes/catalogue/database.h"
#include "classes/records/game.h"
#include "classes/records/game_file.h"
#include "classes/records/game_release.h"
#include "classes/records/record_arena.h"
#include "settings.h"

namespace {

QString withoutAlternateFlags(QString name) {
  static const QRegularExpression alternate(QStringLiteral("\\[a[0-9]*\\]"));
  return name.remove(alternate);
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

// How many names came out equal, and the kinds of difference with examples.
struct Fidelity {
  int files = 0;
  int equal = 0;
  QMap<QString, int> kinds;
  QMap<QString, QStringList> examples;

  void add(const QString& expected, const QString& actual) {
    ++files;
    if (actual == expected) {
      ++equal;
      return;
    }
    const QString kind = mismatchKind(expected, actual);
    ++kinds[kind];
    // Examples spread over the whole pack, not only its first titles.
    if (kinds[kind] % 25 == 1 && examples[kind].size() < 12) {
      examples[kind] << QStringLiteral("    DAT:  ") + expected + QStringLiteral("\n    ours: ") +
                            actual;
    }
  }

  void print(QTextStream& out, const QString& title) const {
    out << title << ": " << equal << " of " << files << " = "
        << QString::number(100.0 * equal / std::max(1, files), 'f', 2) << " %" << Qt::endl;
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it) {
      out << "  " << it.key() << ": " << it.value() << Qt::endl;
      for (const QString& example : examples.value(it.key())) out << example << Qt::endl;
    }
  }
};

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
  database.loadCache();
  out << "Read back: " << timer.elapsed() << " ms" << Qt::endl;

  // The entries the build took in, with the names each content is listed under.
  std::vector<tw::DatEntry> entries;
  QHash<QString, QSet<QString>> names_of_content;
  for (const tw::DatLocation& location : tw::findDatFiles(inputs, tw::TOSEC_DAT_NAME_PREFIX)) {
    for (tw::DatEntry& entry : tw::readDat(tw::readDatFile(location), location.label()).entries) {
      const QString extension = entry.name.section(QLatin1Char('.'), -1).toLower();
      if (entry.md5.isEmpty() || !entry.name.contains(QLatin1Char('.')) ||
          !tw::GAME_EXTENSIONS.contains(extension))
        continue;
      names_of_content[entry.md5].insert(entry.name);
      entries.push_back(std::move(entry));
    }
  }

  Fidelity exact;
  Fidelity rebuilt;
  int shared = 0;
  int shared_equal = 0;
  tw::RecordArena arena;
  for (const tw::DatEntry& entry : entries) {
    // A file of this content under a name that says nothing, as a sort meets it.
    const QString extension = entry.name.section(QLatin1Char('.'), -1).toLower();
    tw::GameFile* file = arena.make<tw::GameFile>();
    file->path = QStringLiteral("in/file.") + extension;
    file->format = extension;
    file->md5 = entry.md5;
    tw::Game* game = database.getGameByFileMD5(entry.md5);
    if (game) file->importCredentialsFromGame(game, true);
    const QString name = file->getOutputName();
    if (names_of_content.value(entry.md5).size() > 1) {
      ++shared;
      if (name == entry.name) ++shared_equal;
      continue;
    }
    exact.add(entry.name, name);
    file->tosec_path.clear();
    rebuilt.add(withoutAlternateFlags(entry.name), file->getOutputName());
  }
  exact.print(out, QStringLiteral("Exact names (sorted files against their DAT names)"));
  out << "Contents listed under several names: " << shared << " entries, of which " << shared_equal
      << " bear their own name" << Qt::endl;
  rebuilt.print(out, QStringLiteral("Names from the fields alone (without [a] flags)"));
}
