#pragma once

#include <QByteArray>
#include <QString>

namespace tw {

// File names that are not valid UTF-8, such as the Latin-1 names of old
// collections, read and written under their own bytes: with Qt 5 each such
// byte becomes a code point of its own (U+DC80 to U+DCFF) and turns back
// into the same byte, so such a file can be opened, copied and deleted like
// any other. Qt 6 has no such hook; its listings leave these names out, and
// the walk over the inputs reports them. Called once, before any file is
// listed.
void keepFileNameBytes();

// Whether `name` is valid UTF-8.
bool isUtf8(const QByteArray& name);

// A name for messages: every byte that is not part of valid UTF-8 as \xNN.
QString printableName(const QByteArray& name);
QString printableName(const QString& name);

}  // namespace tw
