// Loading the catalogue caches: time and resident memory of Database::loadCache.
//
//   catalogue_load_bench              a synthetic catalogue of 62,000 files
//   catalogue_load_bench CATALOGUE    a catalogue file of your own
//
// The synthetic catalogue is written by a child run of this program
// ("--make PATH"), so that writing it does not count towards the memory
// figures. Exits with 1 when loading takes 1 s or more, or the peak resident
// memory reaches 150 MB.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <ctime>

#include "classes/base/sqlite_connection.h"
#include "classes/catalogue/database.h"

namespace {

// These two shape only the synthetic catalogue; the counts main prints are read back from
// whichever catalogue was loaded.
constexpr int GAMES = 25000;
constexpr int FILES = 62000;
constexpr double MAX_SECONDS = 1.0;
constexpr double MAX_RESIDENT_MB = 150.0;

// A field of /proc/self/status, in megabytes.
double statusMegabytes(const char* field) {
  // An unreadable file or a missing field gives 0, so without /proc the loading time alone decides
  // the result.
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  // The colon makes the match cover the whole field name, so a longer field that begins the same
  // way is not taken for it.
  const QByteArray key = QByteArray(field) + ':';
  for (const QByteArray& line : status.readAll().split('\n')) {
    // A line "VmRSS:   51200 kB" is cut to "51200 kB", its first piece is 51200, and dividing by
    // 1024 gives 50 MB.
    if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ')[0].toDouble() / 1024;
  }
  return 0;
}

// Processor time of this process in seconds; the machine may be shared, so
// the wall-clock time alone can mislead.
double processorSeconds() {
  timespec now{};
  // This clock adds up all threads of the process, so a difference of two readings can exceed the
  // wall time.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

QString hexDigest(const QByteArray& seed, QCryptographicHash::Algorithm algorithm) {
  return QString::fromLatin1(QCryptographicHash::hash(seed, algorithm).toHex());
}

// Deterministic pseudo-random numbers, so that every run measures the same data.
class Numbers {
 public:
  int next(int bound) {
    // A linear congruential step; the unsigned product wraps modulo 2^64, which is well defined.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat after short periods, so only the top 31 are used.
    // The result runs from 0 to bound - 1, and bound must be above zero.
    return static_cast<int>((state_ >> 33) % static_cast<quint64>(bound));
  }

 private:
  // The fixed start gives each run one sequence; adding, dropping or moving a call to next()
  // changes every value drawn after it.
  quint64 state_ = 42;
};

// Writes a catalogue shaped like the real one: 1 to 3 releases per game,
// alternative titles, cheats for some games, files with every column filled.
void makeCatalogue(const QString& path) {
  // SQLite puts off writing a new file until something needs it; VACUUM leaves a valid empty
  // database at the path. The temporary connection is gone by the end of the statement, before
  // Database opens the file.
  tw::SqliteConnection{path}.execute(QStringLiteral("VACUUM"));
  tw::Database{path}.createTables();
  tw::SqliteConnection db(path);
  // One transaction for more than 110,000 rows; otherwise SQLite would commit each insert by
  // itself, which is far slower.
  db.begin();
  // None of the three inserts names its columns, so values go in by position: a change to the
  // tables must be followed in the placeholders and in the bind lists below.
  tw::SqliteStatement game_row(db, QStringLiteral("INSERT INTO game VALUES "
                                                  "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  tw::SqliteStatement release_row(
      db, QStringLiteral("INSERT INTO game_release VALUES (?, ?, ?, ?, ?, ?)"));
  tw::SqliteStatement file_row(
      db, QStringLiteral("INSERT INTO game_file VALUES "
                         "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  const QStringList words = QStringLiteral(
                                "Knight Lore Manic Miner Jet Set Willy Atic Atac Sabre Wulf "
                                "Underwurlde Head over Heels Dizzy Treasure Island Fantastic "
                                "Adventure Chuckie Egg Skool Daze Back Future Return Jedi "
                                "Robin Wood Zorro Twin World Heroes Strike Force Harrier")
                                .split(QLatin1Char(' '));
  const QStringList genres = {QStringLiteral("Arcade: Action"), QStringLiteral("Arcade: Maze"),
                              QStringLiteral("Adventure: Text"), QStringLiteral("Strategy: War"),
                              QStringLiteral("Utility: I/O")};
  const QStringList machines = {QStringLiteral("ZX-Spectrum 48K"),
                                QStringLiteral("ZX-Spectrum 48K/128K"),
                                QStringLiteral("ZX-Spectrum 128 +2")};
  const QStringList formats = {QStringLiteral("tap"), QStringLiteral("tzx"), QStringLiteral("z80"),
                               QStringLiteral("dsk")};
  Numbers numbers;
  int files_written = 0;
  for (int id = 1; id <= GAMES; ++id) {
    QString name = words[numbers.next(words.size())];
    // Counting down to and including 0 adds one to three words: a draw of 2 adds three, for a name
    // of four.
    for (int w = numbers.next(3); w >= 0; --w)
      name += QLatin1Char(' ') + words[numbers.next(words.size())];
    // The id keeps names distinct even when the same words are drawn twice.
    name += QLatin1Char(' ') + QString::number(id);
    const QString publisher = QStringLiteral("Publisher %1 Software").arg(numbers.next(400));
    const QString year = QString::number(1982 + numbers.next(12));
    const bool has_cheats = numbers.next(100) < 15;
    QString pok_text;
    if (has_cheats) {
      pok_text = QStringLiteral(
                     "NInfinite lives\nM 8 %1 0 0\nZ 8 %2 0 0\nNInfinite time\nZ 8 %3 "
                     "201 0\nY")
                     .arg(30000 + numbers.next(30000))
                     .arg(30000 + numbers.next(30000))
                     .arg(30000 + numbers.next(30000));
    }
    // A braced list is evaluated left to right, so the random draws happen in column order.
    game_row.bind({id, name, publisher, QStringLiteral("Author %1").arg(numbers.next(900)), year,
                   genres[numbers.next(genres.size())], 0, 1 + numbers.next(2), QString(),
                   machines[numbers.next(machines.size())], QStringLiteral("en"),
                   QStringLiteral("A"),
                   has_cheats ? QStringLiteral("http://tipshop.example/%1").arg(id) : QString(),
                   pok_text, QString()});
    game_row.step();
    // About 70% of games get one release, and the rest two or three in equal shares.
    const int releases = 1 + (numbers.next(10) < 3 ? 1 + numbers.next(2) : 0);
    const int remaining_games = GAMES - id + 1;
    // The files left are shared over the games left, rounding up, so the total comes out at
    // exactly FILES. The first 12,000 games get 3 files each and the other 13,000 get 2: 36,000 +
    // 26,000 = 62,000.
    const int files_for_game = (FILES - files_written) / remaining_games +
                               ((FILES - files_written) % remaining_games > 0 ? 1 : 0);
    for (int seq = 0; seq < releases; ++seq) {
      // Only the first release can carry a second title, after a slash; for later ones the &&
      // stops before a number is drawn.
      const QString names = seq == 0 && numbers.next(5) == 0
                                ? name + QStringLiteral("/") + name + QStringLiteral(" Deluxe")
                                : name;
      // The first release leaves its own year and publisher empty; later ones get 1987 and 1988
      // with a budget label.
      release_row.bind({id, seq, names, seq == 0 ? QString() : QString::number(1986 + seq),
                        seq == 0 ? QString() : QStringLiteral("Budget Label %1").arg(seq),
                        QStringLiteral("GB")});
      release_row.step();
      // Earlier releases take the remainder: 3 files over 2 releases split as 2 and 1, while 2
      // files over 3 releases leave the last with none.
      const int release_files =
          files_for_game / releases + (seq < files_for_game % releases ? 1 : 0);
      for (int f = 0; f < release_files; ++f, ++files_written) {
        // The running file number is the seed, so each file has its own digests and they are the
        // same in every run.
        const QByteArray seed = QByteArray::number(files_written);
        const QString format = formats[numbers.next(formats.size())];
        const QString file_name = QStringLiteral("%1 %2.%3").arg(name).arg(f).arg(format);
        // The number after the release's file count test starts at 1 when the release has several
        // files and is 0 for a lone one.
        file_row.bind(
            {id, seq, file_name,
             QStringLiteral("/pub/sinclair/games/%1/%2.zip").arg(name.left(1).toLower(), file_name),
             QStringLiteral("%1 (%2)(%3).%4").arg(name, year, publisher, format), QString(), format,
             20000 + numbers.next(100000), QString(), 0, QString(), release_files > 1 ? f + 1 : 0,
             0, QString(), numbers.next(10) == 0 ? QStringLiteral("[cr]") : QString(), QString(),
             hexDigest(seed, QCryptographicHash::Md5),
             hexDigest(seed, QCryptographicHash::Md5).left(8),
             hexDigest(seed, QCryptographicHash::Sha1)});
        file_row.step();
      }
    }
  }
  db.commit();
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList arguments = app.arguments();
  // The child run ends here, before anything is measured.
  if (arguments.size() == 3 && arguments[1] == QLatin1String("--make")) {
    makeCatalogue(arguments[2]);
    return 0;
  }

  // Declared before the database, so it is destroyed after it and the folder is removed last.
  QTemporaryDir dir;
  QString catalogue;
  if (arguments.size() > 1) {
    catalogue = arguments[1];
  } else {
    catalogue = dir.filePath(QStringLiteral("tapewright.db"));
    // This waits for the child; a failed start or a crash also gives a nonzero result. Exit code 2
    // keeps this apart from a missed limit.
    if (QProcess::execute(app.applicationFilePath(), {QStringLiteral("--make"), catalogue}) != 0) {
      std::fputs("could not write the synthetic catalogue\n", stderr);
      return 2;
    }
  }

  const double resident_before = statusMegabytes("VmRSS");
  tw::Database db(catalogue);
  QElapsedTimer timer;
  // The database object is already built, so only loadCache is timed.
  const double processor_start = processorSeconds();
  timer.start();
  db.loadCache();
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  const double processor_seconds = processorSeconds() - processor_start;
  const double resident_after = statusMegabytes("VmRSS");
  // The peak covers the whole life of the process, start-up included. It is read before the count
  // queries so that they cannot raise it.
  const double resident_peak = statusMegabytes("VmHWM");

  const int files = db.execute(QStringLiteral("SELECT count(*) FROM game_file"))[0].at(0).toInt();
  const int games = db.execute(QStringLiteral("SELECT count(*) FROM game"))[0].at(0).toInt();
  QTextStream out(stdout);
  out << "catalogue: " << catalogue << "\n"
      << "games: " << games << ", files: " << files << "\n"
      << "loadCache: " << QString::number(seconds, 'f', 3) << " s, processor time "
      << QString::number(processor_seconds, 'f', 3) << " s (limit " << MAX_SECONDS << " s)\n"
      << "resident: " << QString::number(resident_before, 'f', 1) << " MB before, "
      << QString::number(resident_after, 'f', 1) << " MB after, peak "
      << QString::number(resident_peak, 'f', 1) << " MB (limit " << MAX_RESIDENT_MB << " MB)\n";
  // Processor time is printed for comparison but does not count here; the wall time does.
  const bool within = seconds < MAX_SECONDS && resident_peak < MAX_RESIDENT_MB;
  out << (within ? "within limits" : "OVER LIMITS") << "\n";
  return within ? 0 : 1;
}
