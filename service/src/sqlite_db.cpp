/*
 * Wraps an SQLite connection, its statements and its transactions in objects whose destructors
 * release them. A Statement is prepared, bound and stepped, and its columns are read while a row
 * is current. Failures to prepare, bind, step or exec become DatabaseError. Writers in this
 * process take turns on one mutex, which a Transaction holds from before its BEGIN until it is
 * destroyed.
 */
#include "sqlite_db.h"

#include <sqlite3.h>

namespace {

// One mutex for every file, so a nested Transaction would wait for itself even on a second
// database.
std::mutex& writers() {
  static std::mutex turn;
  return turn;
}

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw DatabaseError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"),
                      db ? sqlite3_errcode(db) : SQLITE_NOMEM);
}

}  // namespace

DatabaseError DatabaseError::damage(const std::string& found) {
  return DatabaseError(found, SQLITE_CORRUPT);
}

bool DatabaseError::damaged() const {
  // Extended codes keep the primary one in the low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
  // 0xff is 11, SQLITE_CORRUPT.
  int primary = code_ & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  // Compiles only the first statement in the text; scripts of several go through Database::exec.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
    fail(db_, "prepare");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go before the
  // statement runs.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK)
    fail(db_, "bind");
  return *this;
}

Statement& Statement::bind(int index, std::int64_t number) {
  if (sqlite3_bind_int64(stmt_, index, number) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

Statement& Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

Statement& Statement::bind_blob(int index, std::string_view bytes) {
  if (sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
    fail(db_, "bind");
  return *this;
}

Statement& Statement::reset() {
  // The result only repeats an error that step() has already thrown. Resetting alone would keep
  // the old bindings, hence the next call.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "step");
}

void Statement::run() {
  while (step()) {
  }
}

std::string Statement::text(int column) const {
  // Fetch the pointer before the length: reading as text may convert the value and change its
  // size. NULL reads as an empty string; is_null tells them apart.
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::string Statement::blob(int column) const {
  auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

Database::Database(const std::filesystem::path& path) {
  if (sqlite3_open_v2(path.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close. The destructor does not
    // run when a constructor throws.
    std::string message = "cannot open " + path.string() + ": " +
                          (db_ ? sqlite3_errmsg(db_) : "out of memory");
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError(message);
  }
  // The server and the command-line tools use one file at once.
  sqlite3_busy_timeout(db_, 5000);
}

// Statements must be gone by now: sqlite3_close refuses while one is unfinalized.
Database::~Database() { sqlite3_close(db_); }

void Database::exec(std::string_view sql) {
  // sqlite3_exec needs a terminated string, which a view does not promise.
  std::string owned(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_, owned.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw DatabaseError("exec: " + text, sqlite3_errcode(db_));
  }
}

// Counts rows the last INSERT, UPDATE or DELETE changed directly, not those its triggers changed;
// an ignored insert gives 0.
std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

std::string Database::quick_check(std::string_view table) {
  // The table is a name of our own schema, never outside text; quoted all
  // the same.
  std::string sql = "PRAGMA quick_check";
  if (!table.empty()) sql += "(\"" + std::string(table) + "\")";
  auto st = prepare(sql);
  std::string found;
  while (st.step()) {
    // Each problem comes as its own row; a sound database gives the single row "ok".
    if (!found.empty()) found += "; ";
    found += st.text(0);
  }
  return found;
}

bool Database::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

ReadTransaction::ReadTransaction(Database& db) : db_(db) { db_.exec("BEGIN"); }

ReadTransaction::~ReadTransaction() {
  try {
    db_.exec("ROLLBACK");
  } catch (const DatabaseError&) {
    // Nothing to end when SQLite ended it on its own.
  }
}

// turn_ is declared first, so the mutex is held before BEGIN; if BEGIN throws, it is released.
Transaction::Transaction(Database& db) : turn_(writers()), db_(db) { db_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (!done_) {
    try {
      db_.exec("ROLLBACK");
    } catch (const DatabaseError&) {
      // Nothing left to undo when SQLite already rolled back on its own.
    }
  }
}

void Transaction::commit() {
  db_.exec("COMMIT");
  // Reached only when COMMIT succeeded; otherwise the destructor still rolls back.
  done_ = true;
}
