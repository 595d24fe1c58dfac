// A thin RAII layer over SQLite: statements are always prepared and bound,
// never assembled from outside text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class DatabaseError : public std::runtime_error {
 public:
  explicit DatabaseError(const std::string& what, int code = 0) : std::runtime_error(what), code_(code) {}
  // SQLite found the file damaged or not a database at all: no later
  // statement on it can be trusted to read or write what it says.
  bool damaged() const;
  // What a check found damaged, as SQLite would report it.
  static DatabaseError damage(const std::string& found);

 private:
  int code_;
};

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1, as in SQLite.
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, std::int64_t number);
  Statement& bind_null(int index);
  Statement& bind_blob(int index, std::string_view bytes);
  // Ready to run again, with no parameters bound.
  Statement& reset();

  // True while a row is available; false once the statement is done.
  bool step();
  void run();  // steps a statement that returns no rows

  std::string text(int column) const;
  std::string blob(int column) const;
  std::int64_t integer(int column) const;
  bool is_null(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Database {
 public:
  explicit Database(const std::filesystem::path& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(std::string_view sql);
  Statement prepare(std::string_view sql) { return Statement(db_, sql); }
  std::int64_t changes() const;
  // "ok", or what SQLite's quick check found wrong (of one table and its
  // indexes when one is named).
  std::string quick_check(std::string_view table = {});
  bool in_transaction() const;

 private:
  sqlite3* db_ = nullptr;
};

// A deferred transaction for reading only: its statements share one
// snapshot and one set of the file's locks.
class ReadTransaction {
 public:
  explicit ReadTransaction(Database& db);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  Database& db_;
};

// BEGIN IMMEDIATE takes the write lock up front, so a read-then-write inside
// it cannot race another process (the CLI writes while the server runs).
// The writers of one process first wait their turn on a mutex: SQLite's busy
// handler polls with growing sleeps and lets late writers overtake, so under
// a hundred desks saving at once some waited out the busy timeout. Not to be
// nested, on one file or two.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  std::unique_lock<std::mutex> turn_;
  Database& db_;
  bool done_ = false;
};
