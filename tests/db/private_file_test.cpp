// The database and the files SQLite keeps beside it are the owner's and the
// group's only, whatever umask the process that makes them has.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "db/db_access.h"
#include "scratch_folder.h"

using namespace mervane;

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

struct UmaskFor {
  explicit UmaskFor(mode_t m) : old(umask(m)) {}
  ~UmaskFor() { umask(old); }
  mode_t old;
};

}  // namespace

TEST(PrivateDatabaseFile, NewDatabaseWalAndShmAre0640UnderAnyUmask) {
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    std::string dir = NewScratchFolder("private");
    std::string path = dir + "/class.db";
    {
      UmaskFor scope(mask);
      CDbAccess db;
      std::string why;
      ASSERT_TRUE(db.Open(path, true, &why)) << why;
      db.Configure();
      db.Exec("CREATE TABLE t (x)");
      db.Exec("INSERT INTO t VALUES (1)");
      for (const char* side : {"", "-wal", "-shm"})
        EXPECT_EQ(ModeOf(path + side), 0640u) << "umask " << std::oct << mask << ": " << path << side;
    }
    std::filesystem::remove_all(dir);
  }
}

TEST(PrivateDatabaseFile, AnExistingFileKeepsItsModeAndAFailedOpenLeavesNoFile) {
  std::string dir = NewScratchFolder("private");
  std::string kept = dir + "/kept.db";
  ASSERT_TRUE(std::ofstream(kept).good());
  chmod(kept.c_str(), 0600);
  CDbAccess db;
  std::string why;
  ASSERT_TRUE(db.Open(kept, true, &why)) << why;
  EXPECT_EQ(ModeOf(kept), 0600u);
  db.Close();
  // No folder to make it in: a reason, and nothing left behind.
  EXPECT_FALSE(db.Open(dir + "/missing/new.db", true, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
  std::filesystem::remove_all(dir);
}
