#include "classes/files/staging_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tw {

namespace {

// A fresh folder can be taken by another run's clean-up between its creation
// and its lock; it is then made anew.
constexpr int CREATION_TRIES = 3;

#ifdef Q_OS_UNIX
// The folder's lock, taken without waiting; -1 when another process holds
// it or the folder is gone.
int lockFolder(const QString& path) {
  const int handle =
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) return -1;
  if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
    ::close(handle);
    return -1;
  }
  return handle;
}
#endif

}  // namespace

StagingFolder::StagingFolder(const QString& parent) {
  const QString pattern = QDir(parent).filePath(STAGING_FOLDER_PREFIX + QStringLiteral("XXXXXX"));
  for (int tries = 0; tries < CREATION_TRIES; ++tries) {
    auto dir = std::make_unique<QTemporaryDir>(pattern);
    if (!dir->isValid()) return;
#ifdef Q_OS_UNIX
    const int lock = lockFolder(dir->path());
    struct stat status;
    // A folder removed by now has no links left.
    if (lock < 0 || ::fstat(lock, &status) != 0 || status.st_nlink == 0) {
      if (lock >= 0) ::close(lock);
      dir->setAutoRemove(false);
      continue;
    }
    lock_ = lock;
#endif
    dir_ = std::move(dir);
    return;
  }
}

StagingFolder::~StagingFolder() {
  // Removed while still locked, so no other run's clean-up meets it half gone.
  dir_.reset();
#ifdef Q_OS_UNIX
  if (lock_ >= 0) ::close(lock_);
#endif
}

bool removeAbandonedStagingFolder(const QString& path) {
#ifdef Q_OS_UNIX
  const int lock = lockFolder(path);
  if (lock < 0) return false;
  const bool removed = QDir(path).removeRecursively();
  ::close(lock);
  return removed;
#else
  // Without locks a folder in use cannot be told apart: it stays.
  Q_UNUSED(path);
  return false;
#endif
}

void removeAbandonedStagingFolders(const QString& folder) {
  const QStringList names =
      QDir(folder).entryList({STAGING_FOLDER_PREFIX + QLatin1Char('*')},
                             QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::NoSort);
  for (const QString& name : names) {
    const QString path = QDir(folder).filePath(name);
    if (!QFileInfo(path).isSymLink()) removeAbandonedStagingFolder(path);
  }
}

}  // namespace tw
