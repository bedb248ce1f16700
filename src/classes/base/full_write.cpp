#include "classes/base/full_write.h"

namespace tw {

bool writeAll(QFileDevice& file, const char* data, qint64 size) {
  while (size > 0) {
    const qint64 written = file.write(data, size);
    if (written <= 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

bool flushAll(QFileDevice& file) {
  // A flush cut short keeps what it could not write; the next one tries it.
  qint64 left = file.bytesToWrite();
  while (!file.flush()) {
    if (file.bytesToWrite() == left) return false;
    left = file.bytesToWrite();
  }
  return true;
}

}  // namespace tw
