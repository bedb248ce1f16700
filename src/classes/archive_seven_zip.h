#pragma once

#include <QString>
#include <QStringList>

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
// MD5 of the member, extracted into a folder of its own below the program's
// scratch folder; empty when 7z did not deliver it.
QString md5(const QString& archive, const QString& member);
// Extracts the members into `folder` with one run, each under the last
// component of its path; false when 7z reports an error, such as a member
// whose data fails its CRC check; `reason` then gets 7z's reason.
bool extractAllInto(const QString& archive, const QStringList& members, const QString& folder,
                    QString* reason = nullptr);
// The regular file that extractAllInto made of `member` in `folder`; empty
// when there is none (7z renamed it, or failed).
QString stagedFile(const QString& member, const QString& folder);
// Extracts the member into `folder`, fresh and empty, and gives the path of
// the file it became; empty when 7z did not deliver it, with 7z's reason in
// `reason` when it gave one.
QString extractInto(const QString& archive, const QString& member, const QString& folder,
                    QString* reason = nullptr);
// Deletes the members; throws ArchiveError with 7z's reason when it fails.
void remove(const QString& archive, const QStringList& members);

}  // namespace tw::seven_zip
