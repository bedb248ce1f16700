#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The side of Archive that runs the external 7z program.
namespace tw::seven_zip {

struct Listing {
  QString output;
  QString error_output;
  bool succeeded = false;  // 7z ended normally with exit status 0
};

// Whether the program can be started; the words that say what to do when
// it cannot.
bool available();
QString missingAdvice();

// Every command but a deletion ends 7z at once and throws StopRequested when
// a stop is asked for.

// Runs "7z l -slt" on the archive.
Listing list(const QString& archive);
// 7z's own reason for a failure, from its error output, without the lines
// that only name the archive or the members; "needs a password" when a
// password is what is missing.
QString failureReason(const QString& error_output, const QString& archive,
                      const QStringList& members = {});
// What one run of "7z e -so" gave.
struct Streamed {
  bool succeeded = false;    // 7z ended normally with exit status 0
  bool ended_early = false;  // the sink asked for no more
  QString reason;            // 7z's reason when it failed
};
// Runs "7z e -so" for the members: 7z writes the content of every member
// of those names (each name may stand for several) one after the other in
// archive order, and `sink` takes it chunk by chunk as it comes, answering
// false to end 7z at once. Nothing is written to disk.
Streamed stream(const QString& archive, const QStringList& members,
                const std::function<bool(const char* data, qint64 length)>& sink);
// Deletes the members; throws ArchiveError with 7z's reason when it fails.
void remove(const QString& archive, const QStringList& members);

}  // namespace tw::seven_zip
