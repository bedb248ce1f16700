#include "functions/is_pathname_valid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "classes/base/errors.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>

#include <cerrno>
#endif

namespace tw {

namespace {

#ifdef Q_OS_WIN
// The path without its drive: "C:" or the server and share of "\\server\share".
QString withoutDrive(const QString& path) {
  const QString native = QDir::toNativeSeparators(path);
  if (native.size() >= 2 && native.at(1) == QLatin1Char(':')) return native.mid(2);
  if (native.startsWith(QStringLiteral("\\\\"))) {
    const int server_end = native.indexOf(QLatin1Char('\\'), 2);
    if (server_end < 0) return {};
    const int share_end = native.indexOf(QLatin1Char('\\'), server_end + 1);
    return share_end < 0 ? QString() : native.mid(share_end);
  }
  return native;
}

QString rootFolder() {
  const QString drive = qEnvironmentVariable("HOMEDRIVE");
  return drive.isEmpty() ? QStringLiteral("C:") : drive;
}

// False only when the system rejects the name's syntax.
bool nameAccepted(const QString& candidate) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExW(reinterpret_cast<const wchar_t*>(candidate.utf16()),
                           GetFileExInfoStandard, &data))
    return true;
  return GetLastError() != ERROR_INVALID_NAME;
}
#else
QString withoutDrive(const QString& path) {
  return path;
}

QString rootFolder() {
  return QString(QDir::separator());
}

// False only when the system finds the name too long.
bool nameAccepted(const QString& candidate) {
  struct stat status;
  if (lstat(QFile::encodeName(candidate).constData(), &status) == 0) return true;
  return errno != ENAMETOOLONG && errno != ERANGE;
}
#endif

}  // namespace

bool is_pathname_valid(const QString& pathname) {
  if (pathname.isEmpty()) return false;
  // The system's calls end a name at a NUL, so they would judge a shorter name.
  if (pathname.contains(QChar(0))) return false;
  const QString path = withoutDrive(pathname);
  QString root = rootFolder();
  if (!QFileInfo(root + QDir::separator()).isDir()) {
    throw Error(QStringLiteral("The root folder %1 does not exist").arg(root));
  }
  while (root.endsWith(QDir::separator())) root.chop(1);
  root += QDir::separator();
  const QStringList pieces = path.split(QDir::separator());
  for (const QString& piece : pieces) {
    if (!nameAccepted(root + piece)) return false;
  }
  return true;
}

}  // namespace tw
