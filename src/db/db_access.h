// The one database connection of a server: prepared statements kept for reuse,
// values always bound, one transaction per unit of work, errors logged and
// raised as DbError so the caller can answer "operation failure,database error".
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/values.h"

namespace mervane {

// what() names the step and the statement, for the log; Reason() is only what
// went wrong, for the one-line messages people read.
class DbError : public std::runtime_error {
 public:
  explicit DbError(const std::string& what) : DbError(what, what) {}
  DbError(const std::string& what, std::string reason) : std::runtime_error(what), reason_(std::move(reason)) {}
  const std::string& Reason() const { return reason_; }

 private:
  std::string reason_;
};

class CDbAccess;

// A prepared statement. Bind() numbers parameters from 1. Columns are read by name.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt, std::string sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::u16string_view text);
  Statement& Bind(int index, std::string_view utf8);
  Statement& Bind(int index, const char* utf8) { return Bind(index, std::string_view(utf8)); }
  template <size_t N>
  Statement& Bind(int index, const char16_t (&text)[N]) {
    return Bind(index, std::u16string_view(text, N - 1));
  }
  template <size_t N>
  Statement& Bind(int index, const char (&utf8)[N]) {
    return Bind(index, std::string_view(utf8, N - 1));
  }
  Statement& Bind(int index, int32_t value);
  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, bool value) { return Bind(index, static_cast<int32_t>(value ? 1 : 0)); }
  Statement& Bind(int index, const DbDate& date);
  Statement& BindNull(int index);
  // Not copied: the bytes must stay put until the statement is reset (bulk writes).
  Statement& BindStatic(int index, std::string_view utf8);

  template <typename... Args>
  Statement& BindAll(const Args&... args) {
    int i = 1;
    (Bind(i++, args), ...);
    return *this;
  }

  // Steps once: true when a row is current, false at the end.
  bool Step();
  // Steps to the end, for statements that return no rows; returns changed rows.
  int Run();
  void Reset();

  int Column(const char* name) const;  // -1 when the result has no such column
  bool IsNull(const char* name) const;
  // The reading rule: a NULL (or missing) column leaves the field as it is.
  void Read(const char* name, std::u16string& field) const;
  void Read(const char* name, std::string& field) const;
  void Read(const char* name, int32_t& field) const;
  void Read(const char* name, bool& field) const;
  void Read(const char* name, DbDate& field) const;
  int32_t Int(int column) const { return sqlite3_column_int(stmt_, column); }
  int64_t Int64(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::u16string Text(int column) const;

  const std::string& Sql() const { return sql_; }

 private:
  [[noreturn]] void Fail(const char* what) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_;
  std::string sql_;
  std::unordered_map<std::string, int> columns_;
};

// Resets its statement when it goes out of scope, so a cached statement is
// never left mid-walk.
class Query {
 public:
  explicit Query(Statement& s) : s_(&s) {}
  ~Query() { s_->Reset(); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  Statement* operator->() const { return s_; }
  Statement& operator*() const { return *s_; }
  bool Next() { return s_->Step(); }

 private:
  Statement* s_;
};

// Makes path an empty file of mode 0640 when it does not exist, so that a
// database (and the -wal and -shm files SQLite gives its mode) is never open to
// every user, whoever creates it; created tells whether it did. False with a
// reason when it cannot.
bool CreatePrivateFile(const std::string& path, bool* created, std::string* error);

class CDbAccess {
 public:
  CDbAccess() = default;
  ~CDbAccess();
  CDbAccess(const CDbAccess&) = delete;
  CDbAccess& operator=(const CDbAccess&) = delete;

  // Opens a file (create: make it when missing) and proves it is a database,
  // changing nothing in it. Returns false with a reason.
  bool Open(const std::string& path, bool create, std::string* error);
  // WAL, synchronous NORMAL, foreign keys off; only once the file is known to be ours.
  void Configure();
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  const std::string& Path() const { return path_; }
  sqlite3* Handle() const { return db_; }

  // Prepared once per text and kept; Bind and walk it, or wrap it in a Query.
  // Inside a unit of work, call it for every use (it starts the transaction).
  Statement& Prepare(const char* sql);
  // Runs text without parameters (schema, pragmas).
  void Exec(const std::string& sql);

  // The database lock. Re-entrant; every user of the connection holds it.
  std::recursive_mutex DbLock;

  // Called by QueueCommand for every command it stores (caches of the queue).
  std::function<void(std::u16string_view target)> CommandQueued;

  // Trades the open connections of two objects: handles, kept statements and
  // transaction state. Locks, listeners and CommandQueued stay where they
  // are. The caller holds both DbLocks. Lets the worker read, through the
  // object every route uses, from a connection of its own beside a write of
  // its own that is still open.
  void SwapConnection(CDbAccess& other);

  // Nesting depth of the open transaction (0: none).
  int TransactionDepth() const { return depth_; }
  // fn runs whenever a transaction is rolled back (caches built on the
  // database must forget what it undid). One listener per owner.
  void OnRollback(void* owner, std::function<void()> fn);

 private:
  friend class DbTransaction;
  void BeginIfDue();
  void EndTransaction(bool commit);
  static void NotifyRollback(void* self);
  sqlite3* db_ = nullptr;
  bool begun_ = false;
  std::map<void*, std::function<void()>> rollbackListeners_;
  std::string path_;
  std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
  int depth_ = 0;
  bool rollbackOnly_ = false;
};

// One unit of work: takes DbLock, begins a transaction at the outermost level,
// commits on Commit() and rolls back when left without it (an exception, an
// early return). Inner scopes join the outer transaction; a failed inner scope
// makes the whole unit roll back.
class DbTransaction {
 public:
  explicit DbTransaction(CDbAccess& db);
  ~DbTransaction();
  DbTransaction(const DbTransaction&) = delete;
  DbTransaction& operator=(const DbTransaction&) = delete;
  void Commit();  // throws DbError when the commit fails
  // Between the slices of a long unit of work, on the thread that owns it: the
  // transaction stays open while DbLock is let go, so that thread's other work
  // can read (CMyServer::WriteInSlices keeps writers out meanwhile).
  void Suspend() { lock_.unlock(); }
  void Resume() { lock_.lock(); }

 private:
  CDbAccess& db_;
  std::unique_lock<std::recursive_mutex> lock_;
  bool done_ = false;
};

}  // namespace mervane
