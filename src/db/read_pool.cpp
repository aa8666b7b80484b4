#include "db/read_pool.h"

#include <string>

#include "db/db_report.h"

namespace mervane {

namespace {
// The writer's own pass runs only for a log this long (64 MB of pages)...
constexpr int kRestartFrames = 16384;
// ...and the passes before it stop once this little is left to it.
constexpr int kSmallTail = 256;
}  // namespace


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

void ReadPool::BeginSnapshot() {
  std::unique_lock<std::mutex> lock(guard_);
  changed_.wait(lock, [this] { return !checkpointing_; });
  ++snapshots_;
}

void ReadPool::EndSnapshot() {
  {
    std::lock_guard<std::mutex> lock(guard_);
    --snapshots_;
  }
  changed_.notify_all();
}

void ReadPool::Checkpoint(const std::function<void()>& tail) {
  {
    std::unique_lock<std::mutex> lock(guard_);
    if (checkpointing_) return;
    checkpointing_ = true;
    changed_.wait(lock, [this] { return snapshots_ == 0; });
  }
  // Snapshots may begin again however this ends.
  struct Done {
    ReadPool& pool;
    ~Done() {
      {
        std::lock_guard<std::mutex> lock(pool.guard_);
        pool.checkpointing_ = false;
      }
      pool.changed_.notify_all();
    }
  } done{*this};
  std::shared_ptr<CDbAccess> db = Take();
  std::lock_guard<std::recursive_mutex> lock(db->DbLock);
  // Passive: blocks no writer. Passes repeat while the writer's commits
  // during the last one were many, each shorter than the last, so that
  // what is left to the writer is small.
  int frames = 0, copied = 0, before = 0;
  bool small = false;
  for (int pass = 0; pass < 8 && !small; ++pass) {
    if (sqlite3_wal_checkpoint_v2(db->Handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &frames, &copied) != SQLITE_OK)
      break;
    small = copied >= frames && copied - before < kSmallTail;
    before = copied;
  }
  DbReport(DbNote::Debug, "checkpoint: " + std::to_string(copied) + " of " + std::to_string(frames) + " frames");
  if (small && frames >= kRestartFrames) tail();
}

ReadSnapshot::ReadSnapshot(CDbAccess& db, ReadPool* pool) : db_(db), pool_(pool), lock_(db.DbLock) {
  if (pool_) pool_->BeginSnapshot();
  try {
    db_.Exec("BEGIN");
    // The snapshot starts with the first read; take it now, so that what the
    // caller reads first and last belong to the same moment.
    db_.Exec("SELECT 1 FROM sqlite_master LIMIT 1");
  } catch (...) {
    if (db_.Handle() && !sqlite3_get_autocommit(db_.Handle()))
      sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    if (pool_) pool_->EndSnapshot();
    throw;
  }
}

ReadSnapshot::~ReadSnapshot() {
  if (db_.Handle() && !sqlite3_get_autocommit(db_.Handle()))
    sqlite3_exec(db_.Handle(), "COMMIT", nullptr, nullptr, nullptr);
  if (pool_) pool_->EndSnapshot();
}

}  // namespace mervane
