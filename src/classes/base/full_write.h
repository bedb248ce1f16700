#pragma once

#include <QByteArray>
#include <QFileDevice>

namespace tw {

// Write or flush every byte, or fail with the file's errorString() holding
// the system's reason. A disk that fills up first cuts a write short without
// an error; the rest is tried again so that the failing call tells why.
bool writeAll(QFileDevice& file, const char* data, qint64 size);
inline bool writeAll(QFileDevice& file, const QByteArray& bytes) {
  return writeAll(file, bytes.constData(), bytes.size());
}
bool flushAll(QFileDevice& file);

}  // namespace tw
