/*
 * Wraps SQLite's C interface in objects that free their handles and turn its error codes into
 * DatabaseError. A statement is prepared on a connection, bound, then stepped; after each step
 * that answers true, its cells can be read directly or copied out as an SqlRow, which stays valid
 * when the statement moves on. execute() runs that whole path in one call. Statements keep a
 * pointer to their connection for reporting errors, so it must stay in place while they are used.
 */
#include "classes/base/sqlite_connection.h"

#include <sqlite3.h>

#include <QByteArray>
#include <utility>

#include "classes/base/errors.h"

namespace tw {

SqlColumns::SqlColumns(const QStringList& names) : names_(names) {
  for (int i = 0; i < names_.size(); ++i) {
    // The first of two equal names wins: for the columns id, name, id a lookup of id gives 0. The
    // later one can still be read by its number.
    if (!index_.contains(names_[i])) index_.insert(names_[i], i);
  }
}

SqlRow::SqlRow(std::shared_ptr<const SqlColumns> columns, std::vector<QVariant> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

// An unknown column and an SQL NULL both come back as an invalid QVariant, so a caller cannot tell
// a misspelt name from a missing value.
QVariant SqlCells::value(const QString& column) const {
  const int index = columns() ? columns()->indexOf(column) : -1;
  return index < 0 ? QVariant() : cell(index);
}

QString SqlCells::text(int index) const {
  const QVariant value = cell(index);
  return value.isValid() ? value.toString() : QString();
}

QString SqlCells::text(int index, TextPool& /*pool*/) const {
  return text(index);
}

// Repeated texts share one buffer, since copies of a QString share their data. The pool keeps each
// distinct text it is given, so it suits columns with few different values.
QString TextPool::share(const char* utf8, int size) {
  // As text(): an empty text is the shared empty string.
  if (size == 0) return QString::fromLatin1("", 0);
  // The key here only borrows the bytes, so a text already known costs no copy.
  const auto found = texts_.constFind(QByteArray::fromRawData(utf8, size));
  if (found != texts_.constEnd()) return *found;
  QString text = QString::fromUtf8(utf8, size);
  // The stored key must own its bytes: SQLite's buffer is gone after the next step.
  texts_.insert(QByteArray(utf8, size), text);
  return text;
}

SqliteStatement::SqliteStatement(SqliteConnection& connection, const QString& sql)
    : connection_(&connection), sql_(sql) {
  const QByteArray text = sql.toUtf8();
  // The length counts the closing zero, which spares SQLite a copy of the text. Only the first
  // statement in the text is compiled, as no pointer to the rest is asked for.
  if (sqlite3_prepare_v2(connection.db_, text.constData(), static_cast<int>(text.size()) + 1,
                         &statement_, nullptr) != SQLITE_OK) {
    // A constructor that throws gets no destructor call, so the handle is released here.
    sqlite3_finalize(statement_);
    statement_ = nullptr;
    connection.fail(QStringLiteral("Cannot prepare a statement"), sql);
  }
  QStringList names;
  const int count = sqlite3_column_count(statement_);
  for (int i = 0; i < count; ++i) names << QString::fromUtf8(sqlite3_column_name(statement_, i));
  columns_ = std::make_shared<const SqlColumns>(names);
}

SqliteStatement::~SqliteStatement() {
  sqlite3_finalize(statement_);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : connection_(other.connection_),
      statement_(std::exchange(other.statement_, nullptr)),
      columns_(std::move(other.columns_)),
      sql_(std::move(other.sql_)) {}

void SqliteStatement::bind(const QVariantList& parameters) {
  // SQLite refuses new values while a statement is part way through its rows, so it is reset
  // first. Its result is ignored because it only repeats the failure of the last step.
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
  // This is the highest parameter number, not a count of question marks: a statement with only ?3
  // expects three values.
  const int expected = sqlite3_bind_parameter_count(statement_);
  if (parameters.size() != expected) {
    throw DatabaseError(QStringLiteral("A statement on the catalogue %1 expects %2 values, %3 given"
                                       "\nStatement: %4")
                            .arg(connection_->path())
                            .arg(expected)
                            .arg(parameters.size())
                            .arg(sql_));
  }
  for (int i = 0; i < parameters.size(); ++i) {
    const QVariant& value = parameters[i];
    const int slot = i + 1;
    int rc = SQLITE_OK;
    // Only an invalid QVariant becomes NULL. A null QString is still a valid variant and is stored
    // as empty text.
    switch (value.isValid() ? value.userType() : QMetaType::UnknownType) {
      case QMetaType::UnknownType:
        rc = sqlite3_bind_null(statement_, slot);
        break;
      case QMetaType::Bool:
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::Long:
      case QMetaType::LongLong:
      case QMetaType::Short:
      case QMetaType::Char:
        rc = sqlite3_bind_int64(statement_, slot, value.toLongLong());
        break;
      case QMetaType::Double:
      case QMetaType::Float:
        rc = sqlite3_bind_double(statement_, slot, value.toDouble());
        break;
      case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // SQLITE_TRANSIENT makes SQLite take its own copy, needed because the local bytes end with
        // this case, before the statement runs.
        rc = sqlite3_bind_blob64(statement_, slot, bytes.constData(),
                                 static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT);
        break;
      }
      default: {
        const QByteArray text = value.toString().toUtf8();
        rc = sqlite3_bind_text64(statement_, slot, text.constData(),
                                 static_cast<sqlite3_uint64>(text.size()), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
        break;
      }
    }
    if (rc != SQLITE_OK) connection_->fail(QStringLiteral("Cannot bind a value"), sql_);
  }
}

// True means a row is ready to read, false that the statement has finished. Anything else, a
// locked database included, throws, since fail() does not return.
bool SqliteStatement::step() {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  connection_->fail(QStringLiteral("Cannot run a statement"), sql_);
}

QVariant SqliteStatement::cell(int index) const {
  // The type is that of the stored value, not the column's declaration, so one column may give
  // different types from row to row. It is asked first because a conversion by a later read would
  // make it undefined.
  switch (sqlite3_column_type(statement_, index)) {
    case SQLITE_INTEGER:
      return QVariant(static_cast<qint64>(sqlite3_column_int64(statement_, index)));
    case SQLITE_FLOAT:
      return QVariant(sqlite3_column_double(statement_, index));
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
      // Asked after the text, so that it is the size of the UTF-8 form, in bytes: "é" gives 2.
      const int size = sqlite3_column_bytes(statement_, index);
      // Catalogues hold many empty texts; the shared empty string costs no
      // allocation, where an empty one made from UTF-8 does.
      if (size == 0) return QVariant(QString::fromLatin1("", 0));
      return QVariant(QString::fromUtf8(text, size));
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement_, index));
      return QVariant(QByteArray(bytes, sqlite3_column_bytes(statement_, index)));
    }
    default:
      return QVariant();
  }
}

// Reads text without going through a QVariant. NULL gives a null string, empty text an empty but
// not null one; numbers take the general way, so 42 reads as "42".
QString SqliteStatement::text(int index) const {
  switch (sqlite3_column_type(statement_, index)) {
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
      const int size = sqlite3_column_bytes(statement_, index);
      if (size == 0) return QString::fromLatin1("", 0);
      return QString::fromUtf8(text, size);
    }
    case SQLITE_NULL:
      return QString();
    default:
      return SqlCells::text(index);
  }
}

QString SqliteStatement::text(int index, TextPool& pool) const {
  // Only stored text is pooled; numbers and NULL are read as usual.
  if (sqlite3_column_type(statement_, index) != SQLITE_TEXT) return text(index);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  return pool.share(text, sqlite3_column_bytes(statement_, index));
}

SqlRow SqliteStatement::row() const {
  std::vector<QVariant> values;
  values.reserve(static_cast<std::size_t>(columns_->size()));
  for (int i = 0; i < columns_->size(); ++i) values.push_back(cell(i));
  // The rows of a statement share its one table of column names; just the values are copied.
  return SqlRow(columns_, std::move(values));
}

SqliteConnection::SqliteConnection(const QString& path) : path_(path) {
  const QByteArray name = path.toUtf8();
  // A connection is used by one thread only, so SQLite need not lock it on
  // every call (reading a cell would otherwise take a mutex twice).
  const int rc =
      sqlite3_open_v2(name.constData(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // The message belongs to the handle and must be taken before closing. SQLite gives no handle
    // when it lacks the memory for one.
    const QString message =
        db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError(QStringLiteral("Cannot open the catalogue %1: %2").arg(path, message));
  }
  sqlite3_extended_result_codes(db_, 1);
}

SqliteConnection::~SqliteConnection() {
  // This form of close waits for statements not yet finalized, so one destroyed after the
  // connection still releases its handle properly.
  sqlite3_close_v2(db_);
}

// Holds the whole result in memory; for a large one, step a statement instead.
std::vector<SqlRow> SqliteConnection::execute(const QString& sql, const QVariantList& parameters) {
  SqliteStatement statement(*this, sql);
  statement.bind(parameters);
  std::vector<SqlRow> rows;
  while (statement.step()) rows.push_back(statement.row());
  return rows;
}

qint64 SqliteConnection::lastInsertRowId() const {
  return sqlite3_last_insert_rowid(db_);
}

bool SqliteConnection::inTransaction() const {
  // SQLite leaves autocommit mode at BEGIN and returns to it at the end, also when it rolls back
  // by itself after some errors, such as a full disk.
  return sqlite3_get_autocommit(db_) == 0;
}

void SqliteConnection::begin() {
  // Transactions do not nest: a second BEGIN inside one throws.
  execute(QStringLiteral("BEGIN"));
}

void SqliteConnection::commit() {
  // Without an open transaction COMMIT would be an error, so this does nothing then.
  if (inTransaction()) execute(QStringLiteral("COMMIT"));
}

void SqliteConnection::fail(const QString& what, const QString& sql) const {
  // SQLite's message is that of the latest call on the connection, so call this before any other.
  // The three texts are filled in together, so a percent sign in the path is not taken for a
  // placeholder.
  const QString message = QStringLiteral("%1 on the catalogue %2: %3")
                              .arg(what, path_, QString::fromUtf8(sqlite3_errmsg(db_)));
  throw DatabaseError(message, sql.isEmpty() ? QString() : QStringLiteral("Statement: ") + sql);
}

}  // namespace tw
