// The database kept private: db check says when others can read it, and a
// backup copy is the owner's and the group's only whatever the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "e2e/admin_support.h"

using namespace e2e;

TEST(DbPrivate, CheckWarnsWhenTheDatabaseOrItsFolderIsOpenToOthers) {
  AdminDb db;
  const std::string folder = std::filesystem::path(db.Path()).parent_path();
  struct Case {
    mode_t file, dir;
    std::vector<std::string> warnings;
  } cases[] = {
      {0640, 0750, {}},
      {0600, 0700, {}},
      {0644, 0750, {}},  // others cannot enter the folder to read it
      {0640, 0755, {"its folder " + folder + " is open to every user of this machine (mode 0755"}},
      {0644, 0711,
       {db.Path() + " can be read by every user of this machine (mode 0644", "its folder " + folder + " is open"}},
  };
  for (const Case& c : cases) {
    chmod(db.Path().c_str(), c.file);
    chmod(folder.c_str(), c.dir);
    RunResult r = db.Run({"db", "check"});
    EXPECT_EQ(r.Status, 0) << r.Output;  // a warning, not a failure
    EXPECT_NE(r.Output.find(": ok (schema version"), std::string::npos) << r.Output;
    for (const std::string& w : c.warnings) EXPECT_NE(r.Output.find(w), std::string::npos) << r.Output;
    if (c.warnings.empty()) {
      EXPECT_EQ(r.Output.find("warning:"), std::string::npos) << r.Output;
    }
  }
  // A -wal left open beside a private database (the server's, while it runs).
  chmod(db.Path().c_str(), 0640);
  chmod(folder.c_str(), 0711);
  std::ofstream(db.Path() + "-wal").flush();
  chmod((db.Path() + "-wal").c_str(), 0604);
  RunResult r = db.Run({"db", "check"});
  EXPECT_NE(r.Output.find("warning: " + db.Path() + "-wal can be read by every user of this machine (mode 0604"),
            std::string::npos) << r.Output;
  chmod(folder.c_str(), 0700);
}

TEST(DbPrivate, BackupCopyAndNewDatabaseAre0640EvenUnderUmaskZero) {
  mode_t old = umask(0);
  AdminDb db;  // db init in a process of umask 0
  const std::string copy = db.WriteFile("copy.db", "") + ".new";
  RunResult r = db.Run({"db", "backup", copy});
  umask(old);
  ASSERT_EQ(r.Status, 0) << r.Output;
  struct stat st{};
  ASSERT_EQ(stat(db.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}
