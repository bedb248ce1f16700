// Time to read one TOSEC name into records and to write its output name back.
// Reads file names, one a line, from standard input (or the names given as
// arguments) and prints the average cost per name of each step.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTextStream>
#include <algorithm>
#include <limits>
#include <vector>

#include "classes/records/game_file.h"
#include "classes/records/record_arena.h"

namespace {

struct Round {
  qint64 parse_ns = 0;
  qint64 name_ns = 0;
  qint64 attributes_ns = 0;
  qint64 length = 0;  // keeps the work from being optimised away
};

Round runRound(const QStringList& names) {
  tw::RecordArena arena;
  std::vector<tw::GameFile*> files;
  files.reserve(names.size());
  Round round;
  QElapsedTimer timer;
  timer.start();
  for (const QString& name : names) {
    files.push_back(arena.make<tw::GameFile>(QStringLiteral("in/") + name));
  }
  round.parse_ns = timer.nsecsElapsed();
  timer.restart();
  for (tw::GameFile* file : files) round.length += file->getTOSECName().size();
  round.name_ns = timer.nsecsElapsed();
  // The bracket attributes alone, into blank records: no game, no titles.
  std::vector<tw::GameFile*> blanks;
  blanks.reserve(names.size());
  for (int i = 0; i < names.size(); ++i) blanks.push_back(arena.make<tw::GameFile>());
  timer.restart();
  for (int i = 0; i < names.size(); ++i) blanks[i]->getParamsFromTOSECPath(names.at(i));
  round.attributes_ns = timer.nsecsElapsed();
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QStringList names = application.arguments().mid(1);
  if (names.isEmpty()) {
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) return 1;
    while (!input.atEnd()) {
      const QString line = QString::fromUtf8(input.readLine()).trimmed();
      if (!line.isEmpty()) names.append(line);
    }
  }
  QTextStream out(stdout);
  if (names.isEmpty()) {
    out << "no names given" << Qt::endl;
    return 1;
  }

  constexpr int ROUNDS = 5;
  constexpr qint64 NEVER = std::numeric_limits<qint64>::max();
  Round best{NEVER, NEVER, NEVER, 0};
  for (int i = 0; i < ROUNDS; ++i) {
    const Round round = runRound(names);
    best.parse_ns = std::min(best.parse_ns, round.parse_ns);
    best.name_ns = std::min(best.name_ns, round.name_ns);
    best.attributes_ns = std::min(best.attributes_ns, round.attributes_ns);
    best.length += round.length;
  }
  const double count = names.size();
  out << names.size() << " names, best of " << ROUNDS << " rounds (" << best.length
      << " output characters)\n";
  out << "parse (GameFile from path):  " << best.parse_ns / count / 1000.0 << " us per name\n";
  out << "output name (getTOSECName):  " << best.name_ns / count / 1000.0 << " us per name\n";
  out << "both:                        " << (best.parse_ns + best.name_ns) / count / 1000.0
      << " us per name\n";
  out << "bracket attributes alone:    " << best.attributes_ns / count / 1000.0
      << " us per name (getParamsFromTOSECPath, blank record)" << Qt::endl;
  return 0;
}
