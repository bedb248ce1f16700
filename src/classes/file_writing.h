#pragma once

#include <QString>
#include <functional>

namespace tw {

// Writing into the output without ever leaving a truncated file under a final
// name, and telling when two paths are one file, so that no source is deleted
// before a complete copy of it exists elsewhere.

// The identity of an existing file (device and inode; symbolic links are
// followed); empty when there is no such file.
QString fileIdentity(const QString& path);
// Something lies at `path`: a file, a folder, or a link, even a broken one.
bool pathIsTaken(const QString& path);
// A regular file lies at `path` itself, not behind a link.
bool isPlainFile(const QString& path);
// The MD5 of a regular file's content (that of no bytes for an empty file);
// empty when it cannot be read.
QString contentMD5(const QString& path);
// Both paths are regular files of one content: the same size, then the same
// MD5.
bool sameContent(const QString& a, const QString& b);
// True when both paths name one existing file: the same path, a link to it,
// or another name of it.
bool isSameFile(const QString& a, const QString& b);

// The hidden name beside `destination` that this process writes it under. It
// holds the process id, so that two runs at once never share one; a write cut
// short leaves only this name behind. It stays within 255 bytes: a long name
// gives way to its start and a hash of the whole.
QString partialPathFor(const QString& destination);
// Removes from `folder` the partial files of processes that are gone.
void removeStalePartialFiles(const QString& folder);

// Creates the destination's folder, lets `write` write the file under its
// partial name and then renames it into place without replacing anything:
// false, with nothing left behind, when something took the name first, even a
// moment before the rename. A failed write leaves no partial file behind.
// `durable` also flushes the file and the rename to the disk, for writes
// after which a source will be deleted. `folder_exists` spares the creation
// of a folder the caller knows to exist.
bool writeNewFile(const QString& destination,
                  const std::function<void(const QString& partial)>& write, bool durable = false,
                  bool folder_exists = false);

// Copies the content of `source` to `partial`, with its permissions when
// `keep_permissions` is set. Throws StopRequested when a stop is asked for.
void copyFileContent(const QString& source, const QString& partial, bool keep_permissions);

// Moves `source` to `destination` unless something lies there: false then,
// with both as they were. A rename where the file system allows it, else a
// complete copy before the source is deleted.
bool moveFileNoReplace(const QString& source, const QString& destination);

}  // namespace tw
