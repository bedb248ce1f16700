#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

// The side of Archive that runs the external programs lsar and unar (both
// from the unar package): they read old formats and methods libarchive
// lacks (RAR 1.5 and 2.0 methods, arj, zoo, arc, StuffIt, ...). Each
// command ends the program at once and throws StopRequested when a stop is
// asked for.
namespace tw::unar {

// Whether both programs can be started; the words that say what to do when
// they cannot.
bool available();
QString missingAdvice();

struct Member {
  int index = 0;  // lsar's own number for it, which unar takes
  QString name;
  qint64 size = 0;
  QString crc32;  // eight lower-case hexadecimal digits; empty when none listed
  bool encrypted = false;
};

// The regular members in archive order (folders, links and resource forks
// left out); absent, with lsar's reason in `problem`, when lsar cannot list
// the file. Throws ArchiveError when the listing needs a password.
std::optional<std::vector<Member>> list(const QString& archive, QString* problem);

// Hands the member's content to `sink` chunk by chunk as unar decodes it;
// false, with unar's reason in `problem`, when unar fails. What `sink`
// throws ends unar first and passes through.
bool read(const QString& archive, int index,
          const std::function<void(const char* data, qint64 length)>& sink, QString* problem);

}  // namespace tw::unar
