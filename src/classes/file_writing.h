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
// True when both paths name one existing file: the same path, a link to it,
// or another name of it.
bool isSameFile(const QString& a, const QString& b);

// The hidden name beside `destination` that it is written under. A write cut
// short leaves only this name behind, and the next write of that destination
// replaces it.
QString partialPathFor(const QString& destination);

// Creates the destination's folder, lets `write` write the file under its
// partial name and then renames it into place, replacing a file there (one
// that refuses is made writable first). A failed write leaves no partial file
// behind. `durable` also flushes the file and the rename to the disk, for
// writes after which a source will be deleted. `folder_exists` spares the
// creation of a folder the caller knows to exist.
void writeFileAtomically(const QString& destination,
                         const std::function<void(const QString& partial)>& write,
                         bool durable = false, bool folder_exists = false);

// Copies the content of `source` to `partial`, with its permissions when
// `keep_permissions` is set. Throws StopRequested when a stop is asked for.
void copyFileContent(const QString& source, const QString& partial, bool keep_permissions);

// Moves `source` to `destination`, replacing a file there: a rename where the
// file system allows it, else a complete copy before the source is deleted.
// Nothing happens when both are one file.
void moveFileReplacing(const QString& source, const QString& destination);

}  // namespace tw
