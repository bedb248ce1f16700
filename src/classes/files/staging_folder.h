#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace tw {

// Private folders that files pass through on their way into place (archive
// members, scratch copies) start so; a traversal passes over them.
const QString STAGING_FOLDER_PREFIX = QStringLiteral(".tapewright-");

// A staging folder, created new inside a folder and removed with its
// content when the object goes. It stays locked while the object lives, so
// that a folder a killed run left behind can be told from one a running
// process uses, and removed.
class StagingFolder {
 public:
  // `parent` must exist.
  explicit StagingFolder(const QString& parent);
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder();

  bool isValid() const { return dir_ != nullptr; }
  QString path() const { return dir_->path(); }
  QString filePath(const QString& name) const { return dir_->filePath(name); }

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  int lock_ = -1;
};

// Removes `path`, a staging folder, with its content unless a live process
// holds it; true when it is gone.
bool removeAbandonedStagingFolder(const QString& path);
// The same for every staging folder directly inside `folder`.
void removeAbandonedStagingFolders(const QString& folder);

}  // namespace tw
