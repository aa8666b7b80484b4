// Read-only connections to the database file for helper threads, so that a
// long report never holds up the worker's writes. In WAL mode a reader sees
// the file as it was when its read transaction began, whatever is committed
// meanwhile.
#pragma once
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

 private:
  void Give(CDbAccess* db);
  std::string path_;
  size_t spare_;
  std::mutex guard_;
  std::vector<std::unique_ptr<CDbAccess>> idle_;
};

// One read transaction: every statement between construction and destruction
// sees the same committed state of the file. Never writes.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(CDbAccess& db);
  ~ReadSnapshot();
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  CDbAccess& db_;
  std::lock_guard<std::recursive_mutex> lock_;
};

}  // namespace mervane
