// Times the archive reader on archives it builds itself with the real 7z, and
// shows that hashing a large zip member keeps resident memory flat.
// Figures go to standard error; standard output carries the reader's own
// diagnostics (run as: archive_bench >/dev/null).
#include <sys/resource.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "classes/archives/archive_handler.h"

namespace {

QTextStream& report() {
  static QTextStream stream(stderr);
  return stream;
}

void run7z(const QString& folder, const QStringList& arguments) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.start(QStringLiteral("7z"), arguments);
  if (!process.waitForFinished(-1) || process.exitCode() != 0) {
    report() << "7z failed: " << arguments.join(QLatin1Char(' ')) << Qt::endl;
    std::exit(1);
  }
}

// A file of `size` bytes written a megabyte at a time, so that making it
// costs the bench no memory; `fill` gives each megabyte.
void writeFile(const QString& path, qint64 size, const std::function<QByteArray()>& fill) {
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  for (qint64 written = 0; written < size;) {
    const QByteArray chunk =
        fill().left(static_cast<int>(std::min<qint64>(size - written, 1 << 20)));
    file.write(chunk);
    written += chunk.size();
  }
}

QByteArray noise() {
  QByteArray bytes(1 << 20, Qt::Uninitialized);
  for (char& byte : bytes) byte = static_cast<char>('a' + QRandomGenerator::global()->bounded(8));
  return bytes;
}

// Resident set and its peak since the last reset, in kilobytes (Linux).
qint64 statusKb(const char* key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(key))
      return line.mid(static_cast<int>(qstrlen(key))).trimmed().split(' ').first().toLongLong();
  }
  return -1;
}

void resetPeak() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// Processor time of this process and of the 7z runs it waited for, in
// milliseconds: on a shared machine it tells more than the wall clock.
double cpuMs() {
  double total = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    getrusage(who, &usage);
    total += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  }
  return total;
}

// "wall ms / cpu ms": medians over `runs` calls.
QString timeOf(int runs, const std::function<void()>& action) {
  std::vector<double> walls;
  std::vector<double> cpus;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer timer;
    const double cpuBefore = cpuMs();
    timer.start();
    action();
    walls.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    cpus.push_back(cpuMs() - cpuBefore);
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  return QStringLiteral("%1 ms wall / %2 ms cpu")
      .arg(walls[walls.size() / 2], 0, 'f', 2)
      .arg(cpus[cpus.size() / 2], 0, 'f', 2);
}

void hashLargeMember(const QString& folder, const QString& label, qint64 size,
                     const std::function<QByteArray()>& fill) {
  const QString source = folder + QStringLiteral("/large.tap");
  writeFile(source, size, fill);
  run7z(folder, {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mx=1"),
                 QStringLiteral("large.zip"), QStringLiteral("large.tap")});
  QFile::remove(source);
  const tw::Archive archive(folder + QStringLiteral("/large.zip"));
  const tw::ArchivedFile member = archive.listFiles().first();
  resetPeak();
  const qint64 before = statusKb("VmRSS:");
  const QString time = timeOf(1, [&] { member.getMD5hash(); });
  report() << "MD5 of a " << label << " zip member (zip of "
           << QFile(archive.filepath()).size() / 1024 << " KB): " << time << "; resident " << before
           << " KB before, peak " << statusKb("VmHWM:") << " KB while hashing" << Qt::endl;
  QFile::remove(archive.filepath());
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const QString root = dir.path();
  QDir::setCurrent(root);

  // A zip of 1,000 members, listed in process.
  const QString many = root + QStringLiteral("/many");
  QDir().mkpath(many);
  for (int i = 0; i < 1000; ++i) {
    writeFile(many + QStringLiteral("/Game %1 (1985)(Maker).tap").arg(i, 4, 10, QLatin1Char('0')),
              1024, noise);
  }
  run7z(many, {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("../many.zip"),
               QStringLiteral("*")});
  const tw::Archive manyZip(root + QStringLiteral("/many.zip"));
  report() << "List a zip of " << manyZip.listFiles().size()
           << " members: " << timeOf(50, [&] { manyZip.listFiles(); }) << " (median of 50)"
           << Qt::endl;

  // Large members, hashed through a bounded buffer.
  hashLargeMember(root, QStringLiteral("50 MB"), 50LL << 20, noise);
  hashLargeMember(root, QStringLiteral("1 GB (zeros)"), 1LL << 30,
                  [] { return QByteArray(1 << 20, '\0'); });

  // A 7z archive of 20 members through the external program.
  const QString few = root + QStringLiteral("/few");
  QDir().mkpath(few);
  for (int i = 0; i < 20; ++i) {
    writeFile(few + QStringLiteral("/Game %1.tzx").arg(i), 48 * 1024, noise);
  }
  run7z(few, {QStringLiteral("a"), QStringLiteral("../few.7z"), QStringLiteral("*")});
  const tw::Archive fewArchive(root + QStringLiteral("/few.7z"));
  const QList<tw::ArchivedFile> members = fewArchive.listFiles();
  report() << "7z archive of " << members.size() << " members: list "
           << timeOf(20, [&] { fewArchive.listFiles(); }) << ", MD5 of one member "
           << timeOf(20, [&] { members[7].getMD5hash(); }) << ", extract one member "
           << timeOf(20, [&] { members[7].extractTo(root + QStringLiteral("/out/game.tzx")); })
           << " (medians of 20)" << Qt::endl;
  run7z(few, {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("../few.zip"),
              QStringLiteral("*")});
  const tw::Archive fewZip(root + QStringLiteral("/few.zip"));
  const QList<tw::ArchivedFile> zipMembers = fewZip.listFiles();
  report() << "Same members as a zip: list " << timeOf(20, [&] { fewZip.listFiles(); })
           << ", MD5 of one member " << timeOf(20, [&] { zipMembers[7].getMD5hash(); })
           << ", extract one member "
           << timeOf(20, [&] { zipMembers[7].extractTo(root + QStringLiteral("/out/game.tzx")); })
           << " (medians of 20)" << Qt::endl;
  return 0;
}
