#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tw {

// The column names of one result set, shared by all its rows, so that a name
// is looked up once per query rather than once per row.
class SqlColumns {
 public:
  explicit SqlColumns(const QStringList& names);

  const QStringList& names() const { return names_; }
  int size() const { return names_.size(); }
  // The first column of that name (a joined "SELECT *" repeats names; the
  // first table's column comes first), or -1 when there is none.
  int indexOf(const QString& name) const { return index_.value(name, -1); }
  bool contains(const QString& name) const { return index_.contains(name); }

 private:
  QStringList names_;
  QHash<QString, int> index_;
};

// Equal texts read from many rows, held once: a column that repeats a few
// values (a format, a year, a language) then costs one string in all, not
// one per row.
class TextPool {
 public:
  // The text of these UTF-8 bytes, shared with every equal text asked for.
  QString share(const char* utf8, int size);

 private:
  QHash<QByteArray, QString> texts_;
};

// Read access to the cells of one row, wherever the row is held. A NULL cell
// is an invalid QVariant; INTEGER cells are qint64, REAL double, TEXT QString
// and BLOB QByteArray.
class SqlCells {
 public:
  virtual ~SqlCells() = default;
  virtual const std::shared_ptr<const SqlColumns>& columns() const = 0;
  virtual QVariant cell(int index) const = 0;
  // The cell as text: empty for NULL, a number written out.
  virtual QString text(int index) const;
  // The same text, shared through `pool` where the row can offer its bytes.
  virtual QString text(int index, TextPool& pool) const;
  // The cell of the first column of that name; invalid when there is none.
  QVariant value(const QString& column) const;
};

// One result row, held in memory.
class SqlRow : public SqlCells {
 public:
  SqlRow() = default;
  SqlRow(std::shared_ptr<const SqlColumns> columns, std::vector<QVariant> values);

  const std::shared_ptr<const SqlColumns>& columns() const override { return columns_; }
  QVariant cell(int index) const override { return at(index); }
  int size() const { return static_cast<int>(values_.size()); }
  const QVariant& at(int index) const { return values_[static_cast<std::size_t>(index)]; }

 private:
  std::shared_ptr<const SqlColumns> columns_;
  std::vector<QVariant> values_;
};

class SqliteConnection;

// A prepared statement; finalized when it goes. Values are only ever bound as
// parameters, never written into the statement text. After step() answered
// true, its cells are those of the current row, read only when asked for.
class SqliteStatement : public SqlCells {
 public:
  SqliteStatement(SqliteConnection& connection, const QString& sql);
  ~SqliteStatement() override;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&&) = delete;

  // Resets the statement and binds the values to its parameters 1, 2, ...
  // An invalid QVariant binds NULL; an empty QString binds the empty text.
  void bind(const QVariantList& parameters);
  // Runs to the next row: true when one is ready, false when done.
  bool step();
  // A copy of the current row.
  SqlRow row() const;

  const std::shared_ptr<const SqlColumns>& columns() const override { return columns_; }
  QVariant cell(int index) const override;
  // Text cells straight from the row, without a QVariant: loading the
  // catalogue reads some thirty of them per file.
  QString text(int index) const override;
  QString text(int index, TextPool& pool) const override;

 private:
  SqliteConnection* connection_;
  sqlite3_stmt* statement_ = nullptr;
  std::shared_ptr<const SqlColumns> columns_;
  QString sql_;
};

// One open SQLite database file, used by one thread at a time. Failures raise
// DatabaseError naming the file.
class SqliteConnection {
 public:
  // Opens the file for reading and writing, creating it when missing.
  explicit SqliteConnection(const QString& path);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Runs one statement with bound parameters and returns all its rows.
  std::vector<SqlRow> execute(const QString& sql, const QVariantList& parameters = {});
  qint64 lastInsertRowId() const;
  bool inTransaction() const;
  void begin();
  void commit();

  const QString& path() const { return path_; }

 private:
  friend class SqliteStatement;
  [[noreturn]] void fail(const QString& what, const QString& sql = {}) const;

  QString path_;
  sqlite3* db_ = nullptr;
};

}  // namespace tw
