#pragma once

#include <QString>
#include <functional>

namespace tw {

struct FileStamp;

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
// The same, always read from the file and never taken from the hash cache:
// what a deletion rests on, since a digest kept for a file rewritten within
// one timestamp step of its hashing could be another content's.
QString readContentMD5(const QString& path);
// Both paths are regular files of one content: the same size, then the same
// MD5.
bool sameContent(const QString& a, const QString& b);
// True when both paths name one existing file: the same path, a link to it,
// or another name of it.
bool isSameFile(const QString& a, const QString& b);

// Creates an empty hidden file beside `destination` for a write of it, under
// a name of its own: the process id and the write's number in the process,
// created only where no file lies (a process of another machine, or one that
// ended, may have left that name in a shared folder). A write cut short
// leaves only this name behind. The name stays within 255 bytes: a long one
// gives way to its start and a hash of the whole.
QString createPartialFile(const QString& destination);
// A name of that form for a write of `destination`, not created: how long
// the partial names of a destination are.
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

// As writeNewFile, for a writer that writes through `handle`, the partial
// file open for writing; -1 where there are no such handles, and the writer
// then opens `partial` itself. The handle is closed after `write`.
bool writeNewFileThrough(const QString& destination,
                         const std::function<void(const QString& partial, int handle)>& write,
                         bool durable = false, bool folder_exists = false);

// Copies the content of `source` to `partial`, through `output_handle` when
// it is given (else the file is opened), with its permissions when
// `keep_permissions` is set, and gives the MD5 of the bytes written: read on
// their way, or `examined_md5` where the source is still in the state
// `examined`, in which its content had that digest, and keeps it through the
// copy. Throws StopRequested when a stop is asked for.
QString copyFileContent(const QString& source, const QString& partial, bool keep_permissions,
                        const QString& examined_md5 = {}, const FileStamp* examined = nullptr,
                        int output_handle = -1);

// Moves `source` to `destination` unless something lies there: false then,
// with both as they were. A rename where the file system allows it, else a
// complete copy before the source is deleted.
bool moveFileNoReplace(const QString& source, const QString& destination);

}  // namespace tw
