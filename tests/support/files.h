#pragma once

// Real files and real archives for tests: archives are made by the real 7z
// program, RAR archives (which no free program writes) here.

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <utility>
#include <vector>

namespace fixture {

inline bool writeFile(const QString& path, const QByteArray& content) {
  if (!QDir().mkpath(QFileInfo(path).path())) return false;
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(content) == content.size();
}

inline QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString md5Of(const QByteArray& content) {
  return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

inline QString sha1Of(const QByteArray& content) {
  return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex());
}

inline QString crc32Of(const QByteArray& content) {
  quint32 crc = 0xffffffffu;
  for (const char byte : content) {
    crc ^= static_cast<quint8>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return QStringLiteral("%1").arg(crc ^ 0xffffffffu, 8, 16, QLatin1Char('0'));
}

using Members = std::vector<std::pair<QString, QByteArray>>;

// Makes an archive of `type` ("zip" or "7z") at `archive_path` holding the
// members in the order given; member paths may contain folders. `store`
// keeps the members uncompressed, so that the archive's size is predictable.
// `switches` go to 7z as they are (a password, for example).
inline bool makeArchive(const QString& archive_path, const Members& members,
                        const QString& type = QStringLiteral("zip"), bool store = false,
                        const QStringList& switches = {}) {
  const QString staging = archive_path + QStringLiteral(".staging");
  QStringList names;
  for (const auto& [name, content] : members) {
    if (!writeFile(staging + QLatin1Char('/') + name, content)) return false;
    names << name;
  }
  QDir().mkpath(QFileInfo(archive_path).path());
  QProcess process;
  process.setWorkingDirectory(staging);
  QStringList arguments{QStringLiteral("a"), QStringLiteral("-t") + type, QStringLiteral("-bd"),
                        QStringLiteral("-y")};
  if (store) arguments << QStringLiteral("-mx0");
  arguments << switches << QFileInfo(archive_path).absoluteFilePath() << names;
  process.start(QStringLiteral("7z"), arguments);
  const bool made = process.waitForFinished(60000) &&
                    process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  QDir(staging).removeRecursively();
  return made && QFileInfo(archive_path).isFile();
}

// Changes one byte of the data of the zip's first member and nothing of its
// listing, size and CRC-32 included: a member lost to bit rot.
inline bool damageFirstZipMember(const QString& path) {
  QByteArray bytes = readFile(path);
  if (!bytes.startsWith("PK\x03\x04") || bytes.size() < 30) return false;
  const auto number = [&bytes](int at, int length) {
    quint32 value = 0;
    for (int i = length - 1; i >= 0; --i) value = value << 8 | quint8(bytes.at(at + i));
    return static_cast<int>(value);
  };
  const int data = 30 + number(26, 2) + number(28, 2);
  const int length = number(18, 4);
  if (length == 0 || data + length > bytes.size()) return false;
  bytes[data + length / 2] = static_cast<char>(bytes.at(data + length / 2) ^ 0x20);
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A member of a stored RAR 4 archive; an encrypted one is only marked so,
// its bytes left as they are, which is all a reader looks at before the
// password.
struct RarMember {
  QString name;
  QByteArray content;
  bool encrypted = false;
};

// A RAR 4 archive of members stored uncompressed: no free program writes
// RAR, but the stored form is small enough to write here.
inline bool writeStoredRar(const QString& path, const QList<RarMember>& members) {
  const auto block = [](const QByteArray& body) -> QByteArray {
    // Every block starts with the low half of the CRC-32 of the rest.
    QByteArray head;
    QDataStream out(&head, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(crc32Of(body).toUInt(nullptr, 16) & 0xffffu);
    return head + body;
  };
  const auto fields = [](const std::function<void(QDataStream&)>& write) -> QByteArray {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    write(out);
    return bytes;
  };
  const QByteArray main = fields([](QDataStream& out) {
    out << quint8(0x73) << quint16(0) << quint16(13) << quint16(0) << quint32(0);
  });
  QByteArray archive = QByteArray("Rar!\x1a\x07\x00", 7) + block(main);
  for (const RarMember& member : members) {
    const QByteArray encoded = member.name.toLatin1();
    const auto size = static_cast<quint32>(member.content.size());
    // A file block, always followed by its data (flag 0x04: a password);
    // MS-DOS host, version 2.0, method "store", archive attribute.
    const QByteArray file = fields([&](QDataStream& out) {
      out << quint8(0x74) << quint16(member.encrypted ? 0x8004 : 0x8000)
          << quint16(32 + encoded.size()) << size << size << quint8(0)
          << crc32Of(member.content).toUInt(nullptr, 16) << quint32(0x00210000) << quint8(20)
          << quint8(0x30) << quint16(encoded.size()) << quint32(0x20);
      out.writeRawData(encoded.constData(), encoded.size());
    });
    archive += block(file) + member.content;
  }
  const QByteArray end =
      fields([](QDataStream& out) { out << quint8(0x7b) << quint16(0x4000) << quint16(7); });
  return writeFile(path, archive + block(end));
}

inline bool writeStoredRar(const QString& path, const QString& name, const QByteArray& content) {
  return writeStoredRar(path, QList<RarMember>{{name, content, false}});
}

// A temporary folder that is the working folder while it lives, since runs
// write their reports and scratch folders to the working folder.
class WorkFolder {
 public:
  WorkFolder() : previous_(QDir::currentPath()) {
    valid_ = dir_.isValid() && QDir::setCurrent(dir_.path());
  }
  ~WorkFolder() { QDir::setCurrent(previous_); }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  bool isValid() const { return valid_; }
  QString path() const { return dir_.path(); }
  QString at(const QString& relative) const { return dir_.path() + QLatin1Char('/') + relative; }

 private:
  QTemporaryDir dir_;
  QString previous_;
  bool valid_ = false;
};

}  // namespace fixture
