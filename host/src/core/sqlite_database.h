#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace quorvane {

// A failed SQLite call: its primary result code (SQLITE_FULL, SQLITE_CORRUPT, …)
// tells the caller what kind of failure it is.
class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class SqliteStatement;

// One connection to a database file, used from one thread at a time. Paths are
// UTF-8 on every system.
class SqliteDatabase {
 public:
  // Opens (creating when missing) the file; throws SqliteError.
  explicit SqliteDatabase(const std::string& path);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Runs statements without parameters or results; throws SqliteError.
  void execute(const char* sql);
  // How many rows the last INSERT, UPDATE or DELETE changed.
  std::int64_t changes() const;
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A prepared statement. Values are bound, never spliced into the SQL.
class SqliteStatement {
 public:
  SqliteStatement(SqliteDatabase& db, std::string_view sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Parameters count from 1, as in SQLite.
  SqliteStatement& bind(int index, std::string_view text);
  SqliteStatement& bind(int index, std::int64_t number);
  SqliteStatement& bind(int index, std::optional<std::int64_t> number);
  // True while there is a row to read; throws SqliteError.
  bool step();
  // Runs a statement that gives no rows, then makes it ready to run again.
  void run();
  void reset();

  std::string text(int column);
  std::int64_t number(int column);
  std::optional<std::int64_t> optional_number(int column);

 private:
  SqliteDatabase& db_;
  sqlite3_stmt* statement_ = nullptr;
};

}  // namespace quorvane
