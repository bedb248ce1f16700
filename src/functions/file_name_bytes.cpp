#include "functions/file_name_bytes.h"

#include <QtGlobal>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif

namespace tw {

namespace {

// The length of the valid UTF-8 sequence that begins at `text[0]`, of the
// `left` bytes there; 0 when none begins there.
int sequenceLength(const uchar* text, int left) {
  const uchar lead = text[0];
  if (lead < 0x80) return 1;
  int length = 0;
  uint lowest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  uint code = lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (text[i] & 0x3F);
  }
  // Overlong forms, surrogates and code points beyond Unicode are invalid.
  if (code < lowest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

constexpr ushort FIRST_KEPT_BYTE = 0xDC80;
constexpr ushort LAST_KEPT_BYTE = 0xDCFF;

// A kept byte: a low surrogate of that range with no high one before it,
// which would make it half of a character beyond U+FFFF.
bool isKeptByte(const QChar* text, int i) {
  const ushort code = text[i].unicode();
  return code >= FIRST_KEPT_BYTE && code <= LAST_KEPT_BYTE &&
         (i == 0 || !text[i - 1].isHighSurrogate());
}

QString escapedByte(uchar byte) {
  return QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
// UTF-8, with every byte outside a valid sequence kept as U+DC00 plus the
// byte. Not Qt's number for UTF-8, so that Qt's listings take every name.
class ByteKeepingUtf8 : public QTextCodec {
 public:
  QByteArray name() const override { return QByteArrayLiteral("UTF-8, other bytes kept"); }
  int mibEnum() const override { return -106; }

 protected:
  QString convertToUnicode(const char* in, int length, ConverterState*) const override {
    const auto* text = reinterpret_cast<const uchar*>(in);
    QString result;
    int start = 0;
    int i = 0;
    while (i < length) {
      const int sequence = sequenceLength(text + i, length - i);
      if (sequence > 0) {
        i += sequence;
        continue;
      }
      result += QString::fromUtf8(in + start, i - start);
      result += QChar(ushort(0xDC00 + text[i]));
      start = ++i;
    }
    if (start == 0) return QString::fromUtf8(in, length);
    result += QString::fromUtf8(in + start, length - start);
    return result;
  }

  QByteArray convertFromUnicode(const QChar* in, int length, ConverterState*) const override {
    QByteArray result;
    int start = 0;
    for (int i = 0; i < length; ++i) {
      if (!isKeptByte(in, i)) continue;
      result += QString(in + start, i - start).toUtf8();
      result += char(in[i].unicode() - 0xDC00);
      start = i + 1;
    }
    if (start == 0) return QString(in, length).toUtf8();
    result += QString(in + start, length - start).toUtf8();
    return result;
  }
};
#endif

}  // namespace

void keepFileNameBytes() {
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
  // Only a UTF-8 locale loses bytes; a one-byte locale keeps them already.
  if (QTextCodec::codecForLocale()->mibEnum() != 106) return;
  // Qt owns a codec once it is made, and keeps it to the end of the process.
  static QTextCodec* const codec = new ByteKeepingUtf8;
  QTextCodec::setCodecForLocale(codec);
#endif
}

bool isUtf8(const QByteArray& name) {
  const auto* text = reinterpret_cast<const uchar*>(name.constData());
  for (int i = 0; i < name.size();) {
    const int sequence = sequenceLength(text + i, name.size() - i);
    if (sequence == 0) return false;
    i += sequence;
  }
  return true;
}

QString printableName(const QByteArray& name) {
  const auto* text = reinterpret_cast<const uchar*>(name.constData());
  QString result;
  int start = 0;
  for (int i = 0; i < name.size();) {
    const int sequence = sequenceLength(text + i, name.size() - i);
    if (sequence > 0) {
      i += sequence;
      continue;
    }
    result += QString::fromUtf8(name.constData() + start, i - start) + escapedByte(text[i]);
    start = ++i;
  }
  return result + QString::fromUtf8(name.constData() + start, name.size() - start);
}

QString printableName(const QString& name) {
  QString result;
  result.reserve(name.size());
  for (int i = 0; i < name.size(); ++i) {
    if (isKeptByte(name.constData(), i))
      result += escapedByte(uchar(name.at(i).unicode() - 0xDC00));
    else
      result += name.at(i);
  }
  return result;
}

}  // namespace tw
