// Read-only connections to the database file for helper threads, so that a
// long report never holds up the worker's writes. In WAL mode a reader sees
// the file as it was when its read transaction began, whatever is committed
// meanwhile.
#pragma once
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/db_access.h"

namespace mervane {

class ReadPool {
 public:
  // At most `spare` idle connections are kept open; more may be in use.
  ReadPool(std::string path, size_t spare);
  ReadPool(const ReadPool&) = delete;
  ReadPool& operator=(const ReadPool&) = delete;

  // A connection for the caller alone until the pointer goes (any thread; the
  // pool must outlive it). Throws DbError when the file cannot be opened.
  std::shared_ptr<CDbAccess> Take();

  // A checkpoint: waits until no snapshot is open and keeps new ones out
  // while it runs, then copies the log into the file. The log starts over
  // only at a write that begins with all of it copied and no reader on it;
  // with reports overlapping one another and a writer that commits back to
  // back it would otherwise grow for as long as a class works. tail runs
  // last, still without readers: the writer's own pass over what it added
  // meanwhile, so that its next write starts the log over.
  void Checkpoint(const std::function<void()>& tail);

 private:
  friend class ReadSnapshot;
  void BeginSnapshot();
  void EndSnapshot();
  void Give(CDbAccess* db);
  std::string path_;
  size_t spare_;
  std::mutex guard_;
  std::condition_variable changed_;
  int snapshots_ = 0;           // open ones
  bool checkpointing_ = false;  // waiting or running; new snapshots wait
  std::vector<std::unique_ptr<CDbAccess>> idle_;
};

// One read transaction: every statement between construction and destruction
// sees the same committed state of the file. Never writes.
class ReadSnapshot {
 public:
  // pool: the pool db came from, when it is to count this snapshot.
  explicit ReadSnapshot(CDbAccess& db, ReadPool* pool = nullptr);
  ~ReadSnapshot();
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  CDbAccess& db_;
  ReadPool* pool_;
  std::lock_guard<std::recursive_mutex> lock_;
};

}  // namespace mervane
