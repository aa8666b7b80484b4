// A scratch database for the maintenance sub-commands.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace e2e {

struct RunResult {
  int Status = -1;
  std::string Output;  // stdout and stderr together
};

class AdminDb {
 public:
  explicit AdminDb(bool demo = true) {
    char tmpl[] = "/tmp/mervane-admin-XXXXXX";
    dir_ = mkdtemp(tmpl);
    db_ = dir_ + "/class.db";
    std::vector<std::string> init = {"db", "init", "--db", db_};
    if (demo) init.push_back("--demo");
    std::string out;
    if (RunMervane(init, &out) != 0) ADD_FAILURE() << out;
  }
  ~AdminDb() { std::filesystem::remove_all(dir_); }
  AdminDb(const AdminDb&) = delete;
  AdminDb& operator=(const AdminDb&) = delete;

  // mervane args... --db this database, with input on standard input.
  RunResult Run(std::vector<std::string> args, const std::string& input = "") const {
    args.push_back("--db");
    args.push_back(db_);
    RunResult r;
    r.Status = RunMervane(args, &r.Output, input);
    return r;
  }
  std::string WriteFile(const std::string& name, const std::string& text) const {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  const std::string& Path() const { return db_; }
  int64_t Count(const std::string& table) const { return QueryInt(db_, "SELECT count(*) FROM " + table); }

 private:
  std::string dir_, db_;
};

// One column of an account's row; "<no row>" without the account.
inline std::string Stored(const AdminDb& db, const std::string& id, const std::string& column) {
  auto rows = QueryRows(db.Path(), "SELECT " + column + " FROM User_Pad WHERE FUserId='" + id + "'");
  return rows.empty() ? "<no row>" : rows[0][0];
}

}  // namespace e2e
