#include "db/db_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text.h"
#include "db/db_report.h"
#include "db/nocase.h"

namespace mervane {

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, std::string sql) : db_(db), stmt_(stmt), sql_(std::move(sql)) {
  int n = sqlite3_column_count(stmt_);
  for (int i = 0; i < n; ++i) columns_.emplace(sqlite3_column_name(stmt_, i), i);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::Fail(const char* what) const {
  std::string reason = sqlite3_errmsg(db_);
  std::string msg = std::string(what) + ": " + reason + " [" + sql_ + "]";
  DbReport(DbNote::Error, "database: " + msg);
  sqlite3_reset(stmt_);
  throw DbError(msg, reason);
}

Statement& Statement::Bind(int index, std::u16string_view text) { return Bind(index, std::string_view(WideToUtf8(text))); }

Statement& Statement::Bind(int index, std::string_view utf8) {
  if (sqlite3_bind_text(stmt_, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) != SQLITE_OK)
    Fail("bind");
  return *this;
}

Statement& Statement::Bind(int index, int32_t value) {
  if (sqlite3_bind_int(stmt_, index, value) != SQLITE_OK) Fail("bind");
  return *this;
}

Statement& Statement::Bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) Fail("bind");
  return *this;
}

Statement& Statement::Bind(int index, const DbDate& date) {
  // A date is stored whatever its status; an invalid one as the zero date.
  DbDate d = date;
  if (d.Status != DateStatus::Valid) d = DbDate::Zero();
  return Bind(index, std::string_view(StoredDate(d)));
}

Statement& Statement::BindStatic(int index, std::string_view utf8) {
  if (sqlite3_bind_text(stmt_, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_STATIC) != SQLITE_OK)
    Fail("bind");
  return *this;
}

Statement& Statement::BindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) Fail("bind");
  return *this;
}

bool Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail("statement failed");
}

int Statement::Run() {
  while (Step()) {
  }
  int changed = sqlite3_changes(db_);
  Reset();
  return changed;
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::Column(const char* name) const {
  auto it = columns_.find(name);
  return it == columns_.end() ? -1 : it->second;
}

bool Statement::IsNull(const char* name) const {
  int c = Column(name);
  return c < 0 || sqlite3_column_type(stmt_, c) == SQLITE_NULL;
}

std::u16string Statement::Text(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  if (!p) return {};
  return Utf8ToWide(std::string_view(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, column)));
}

void Statement::Read(const char* name, std::u16string& field) const {
  int c = Column(name);
  if (c < 0 || sqlite3_column_type(stmt_, c) == SQLITE_NULL) return;
  field = Text(c);
}

void Statement::Read(const char* name, std::string& field) const {
  int c = Column(name);
  if (c < 0 || sqlite3_column_type(stmt_, c) == SQLITE_NULL) return;
  const unsigned char* p = sqlite3_column_text(stmt_, c);
  field.assign(p ? reinterpret_cast<const char*>(p) : "", p ? sqlite3_column_bytes(stmt_, c) : 0);
}

void Statement::Read(const char* name, int32_t& field) const {
  int c = Column(name);
  if (c < 0 || sqlite3_column_type(stmt_, c) == SQLITE_NULL) return;
  field = sqlite3_column_int(stmt_, c);
}

void Statement::Read(const char* name, bool& field) const {
  int c = Column(name);
  if (c < 0 || sqlite3_column_type(stmt_, c) == SQLITE_NULL) return;
  field = sqlite3_column_int(stmt_, c) != 0;
}

void Statement::Read(const char* name, DbDate& field) const {
  int c = Column(name);
  if (c < 0 || sqlite3_column_type(stmt_, c) == SQLITE_NULL) return;
  const unsigned char* p = sqlite3_column_text(stmt_, c);
  field = DbDate::Parse(std::string_view(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, c)));
}

bool CreatePrivateFile(const std::string& path, bool* created, std::string* error) {
  if (created) *created = false;
  if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return true;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (fd < 0) {
    if (errno == EEXIST) return true;
    if (error) *error = std::strerror(errno);
    return false;
  }
  // Whatever the umask: owner and group only. SQLite gives its -wal, -shm and
  // journal files the database's own mode.
  bool ok = fchmod(fd, 0640) == 0;
  if (!ok && error) *error = std::strerror(errno);
  close(fd);
  if (!ok) unlink(path.c_str());
  if (created) *created = ok;
  return ok;
}

CDbAccess::~CDbAccess() { Close(); }

bool CDbAccess::Open(const std::string& path, bool create, std::string* error) {
  Close();
  // Before SQLite's first use: its allocation statistics take a global lock
  // on every allocation, and nothing here reads them.
  static const bool kConfigured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)kConfigured;
  // Every user of a connection holds its DbLock, so SQLite's own per-call
  // mutex would only cost time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  bool created = false;
  if (create && !CreatePrivateFile(path, &created, error)) return false;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    if (error) *error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    if (created) unlink(path.c_str());
    return false;
  }
  db_ = db;
  path_ = path;
  UseFastNoCase(db_);
  sqlite3_busy_timeout(db_, 5000);
  sqlite3_rollback_hook(db_, &CDbAccess::NotifyRollback, this);
  sqlite3_extended_result_codes(db_, 1);
  try {
    // Reading the header proves it is a database before anything is changed.
    Exec("SELECT count(*) FROM sqlite_master");
  } catch (const DbError& e) {
    if (error) *error = e.Reason();
    Close();
    return false;
  }
  return true;
}

void CDbAccess::Configure() {
  Exec("PRAGMA foreign_keys=OFF");
  Exec("PRAGMA journal_mode=WAL");
  Exec("PRAGMA synchronous=NORMAL");
}

void CDbAccess::Close() {
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  depth_ = 0;
  begun_ = false;
  rollbackOnly_ = false;
}

Statement& CDbAccess::Prepare(const char* sql) {
  BeginIfDue();
  auto it = cache_.find(sql);
  if (it != cache_.end()) return *it->second;
  if (!db_) {
    DbReport(DbNote::Error, std::string("database: not open [") + sql + "]");
    throw DbError("database not open");
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    std::string reason = sqlite3_errmsg(db_);
    std::string msg = "prepare: " + reason + " [" + sql + "]";
    DbReport(DbNote::Error, "database: " + msg);
    throw DbError(msg, reason);
  }
  auto owned = std::make_unique<Statement>(db_, stmt, sql);
  Statement& ref = *owned;
  cache_.emplace(sql, std::move(owned));
  return ref;
}

// A unit of work that never touches the database costs no BEGIN and COMMIT:
// the transaction starts with the unit's first statement.
void CDbAccess::BeginIfDue() {
  if (depth_ == 0 || begun_) return;
  if (!db_) {
    DbReport(DbNote::Error, "database: not open");
    throw DbError("database not open");
  }
  char* err = nullptr;
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, &err) != SQLITE_OK) {
    std::string reason = err ? err : sqlite3_errmsg(db_);
    std::string msg = "begin: " + reason;
    sqlite3_free(err);
    DbReport(DbNote::Error, "database: " + msg);
    throw DbError(msg, reason);
  }
  begun_ = true;
}

void CDbAccess::EndTransaction(bool commit) {
  const bool begun = begun_;
  begun_ = false;
  if (!begun || !db_) return;
  if (commit) {
    char* err = nullptr;
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, &err) == SQLITE_OK) return;
    std::string reason = err ? err : sqlite3_errmsg(db_);
    std::string msg = "commit: " + reason;
    sqlite3_free(err);
    DbReport(DbNote::Error, "database: " + msg);
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw DbError(msg, reason);
  }
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void CDbAccess::OnRollback(void* owner, std::function<void()> fn) {
  if (!rollbackListeners_.count(owner)) rollbackListeners_.emplace(owner, std::move(fn));
}

void CDbAccess::NotifyRollback(void* self) {
  for (auto& [owner, fn] : static_cast<CDbAccess*>(self)->rollbackListeners_) fn();
}

void CDbAccess::SwapConnection(CDbAccess& other) {
  std::swap(db_, other.db_);
  std::swap(begun_, other.begun_);
  std::swap(path_, other.path_);
  std::swap(cache_, other.cache_);
  std::swap(depth_, other.depth_);
  std::swap(rollbackOnly_, other.rollbackOnly_);
  // A rollback is told to the listeners of the object that now has the handle.
  if (db_) sqlite3_rollback_hook(db_, &CDbAccess::NotifyRollback, this);
  if (other.db_) sqlite3_rollback_hook(other.db_, &CDbAccess::NotifyRollback, &other);
}

void CDbAccess::Exec(const std::string& sql) {
  if (!db_) throw DbError("database not open");
  BeginIfDue();
  char* err = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string reason = err ? err : sqlite3_errmsg(db_);
    std::string msg = reason + " [" + sql + "]";
    sqlite3_free(err);
    DbReport(DbNote::Error, "database: " + msg);
    throw DbError(msg, reason);
  }
}

DbTransaction::DbTransaction(CDbAccess& db) : db_(db), lock_(db.DbLock) {
  if (db_.depth_ == 0) db_.rollbackOnly_ = false;
  ++db_.depth_;
}

void DbTransaction::Commit() {
  if (done_) return;
  done_ = true;
  --db_.depth_;
  if (db_.depth_ > 0) return;
  if (db_.rollbackOnly_) {
    db_.rollbackOnly_ = false;
    db_.EndTransaction(false);
    throw DbError("unit of work rolled back");
  }
  db_.EndTransaction(true);
}

DbTransaction::~DbTransaction() {
  if (done_) return;
  --db_.depth_;
  if (db_.depth_ > 0) {
    db_.rollbackOnly_ = true;
    return;
  }
  db_.rollbackOnly_ = false;
  db_.EndTransaction(false);
}

}  // namespace mervane
