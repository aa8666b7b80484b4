#include "db/read_pool.h"

namespace mervane {

ReadPool::ReadPool(std::string path, size_t spare) : path_(std::move(path)), spare_(spare) {}

std::shared_ptr<CDbAccess> ReadPool::Take() {
  std::unique_ptr<CDbAccess> db;
  {
    std::lock_guard<std::mutex> lock(guard_);
    if (!idle_.empty()) {
      db = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!db) {
    db = std::make_unique<CDbAccess>();
    std::string error;
    if (!db->Open(path_, false, &error)) throw DbError("read connection: " + error);
    db->Exec("PRAGMA query_only=1");
  }
  return std::shared_ptr<CDbAccess>(db.release(), [this](CDbAccess* d) { Give(d); });
}

void ReadPool::Give(CDbAccess* db) {
  std::unique_ptr<CDbAccess> owned(db);
  std::lock_guard<std::mutex> lock(guard_);
  if (idle_.size() < spare_) idle_.push_back(std::move(owned));
}

ReadSnapshot::ReadSnapshot(CDbAccess& db) : db_(db), lock_(db.DbLock) {
  db_.Exec("BEGIN");
  // The snapshot starts with the first read; take it now, so that what the
  // caller reads first and last belong to the same moment.
  db_.Exec("SELECT 1 FROM sqlite_master LIMIT 1");
}

ReadSnapshot::~ReadSnapshot() {
  if (db_.Handle() && !sqlite3_get_autocommit(db_.Handle()))
    sqlite3_exec(db_.Handle(), "COMMIT", nullptr, nullptr, nullptr);
}

}  // namespace mervane
