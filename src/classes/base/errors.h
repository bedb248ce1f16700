#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

namespace tw {

// Base of every failure the engine raises. `kind()` names the sort of failure;
// `message()` is the text for people; `details()` what helps find the cause
// but is no text for people (the statement that failed), for logs only.
class Error : public std::runtime_error {
 public:
  explicit Error(const QString& message, const QString& details = {})
      : std::runtime_error(message.toStdString()), message_(message), details_(details) {}
  virtual QString kind() const { return QStringLiteral("Error"); }
  QString message() const { return message_; }
  QString details() const { return details_; }

 private:
  QString message_;
  QString details_;
};

// The text for people of any failure: an Error's message, else what() says.
inline QString messageOf(const std::exception& failure) {
  if (const auto* error = dynamic_cast<const Error*>(&failure)) return error->message();
  return QString::fromLocal8Bit(failure.what());
}

// A value outside what a record accepts (a poke out of range, an identifier
// that is not a whole number).
class ValueError : public Error {
 public:
  using Error::Error;
  QString kind() const override { return QStringLiteral("ValueError"); }
};

// An archive that cannot be opened, listed, extracted or changed.
class ArchiveError : public Error {
 public:
  using Error::Error;
  QString kind() const override { return QStringLiteral("ArchiveError"); }
};

// A source whose content is no longer the one examined: it is not written,
// and it stays as it is.
class SourceChanged : public Error {
 public:
  using Error::Error;
};

// A catalogue file that cannot be opened, read or written.
class DatabaseError : public Error {
 public:
  using Error::Error;
  QString kind() const override { return QStringLiteral("DatabaseError"); }
};

// An output pattern naming a placeholder that has no value for it. `key()` is
// the placeholder's name without braces.
class PlaceholderError : public Error {
 public:
  explicit PlaceholderError(const QString& key)
      : Error(QStringLiteral("Invalid output path structure component: ") + key), key_(key) {}
  QString kind() const override { return QStringLiteral("PlaceholderError"); }
  QString key() const { return key_; }

 private:
  QString key_;
};

}  // namespace tw
