#pragma once

// Shared by the fuzz targets: the input as text, and a check that stops the
// run with the input's story when an invariant does not hold.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline QByteArray bytes(const uint8_t* data, size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

inline QString text(const uint8_t* data, size_t size) {
  return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
}

// An invariant broken: libFuzzer keeps the input as a crash.
inline void check(bool holds, const char* invariant, const QString& detail = QString()) {
  if (holds) return;
  std::fprintf(stderr, "Invariant broken: %s\n%s\n", invariant, qUtf8Printable(detail));
  std::abort();
}

}  // namespace fuzz
