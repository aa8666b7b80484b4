// The database out of reach for a while: locked by another process's write
// transaction, or a read-only file when the server comes up. Requests get
// the clear database error (or the server waits, saying why), nothing
// crashes, and work goes on once the file is usable again.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "e2e/badclient_probe.h"
#include "faults/fault_support.h"
#include "scratch_folder.h"

using namespace faults;

namespace {
const std::string kDbError = "operation failure,database error";
}  // namespace

TEST(Faults, LockedDatabaseGivesClearErrorsAndRecovers) {
  const std::string dir = NewScratchFolder("lock");
  FolderServer server(dir);
  server.Start();
  ExamClass cls(server.Port(), 4);
  ASSERT_TRUE(cls.LogIn());
  bool acked = false;
  ASSERT_TRUE(cls.Start("before", &acked) && acked);
  ASSERT_TRUE(cls.AnswerEverything());
  Probe probe(server.Port());

  // Another process holds the write lock (the server's busy wait is 5 s).
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(server.DbPath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_TRUE(cls.Start("while-locked", &acked)) << "no answer while the database was locked";
  EXPECT_FALSE(acked);
  EXPECT_EQ(JsonMember(cls.LastAnswer, "resultMsg"), kDbError);
  EXPECT_TRUE(probe.SeesMoreAnswers()) << "the open route stopped answering";
  EXPECT_TRUE(server.Alive());
  EXPECT_NE(server.Log().find("database is locked"), std::string::npos) << "the log does not say why";
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  ASSERT_TRUE(cls.Start("after", &acked));
  EXPECT_TRUE(acked) << cls.LastAnswer;
  ASSERT_TRUE(cls.AnswerEverything());
  probe.Stop();
  EXPECT_EQ(probe.Failed(), 0);
  EXPECT_EQ(IntegrityCheck(server.DbPath()), "ok");
  for (const std::string& p : CheckExamTables(server.DbPath(), cls)) ADD_FAILURE() << p;
  EXPECT_EQ(server.Stop(), 0);
  std::filesystem::remove_all(dir);
}

// Permissions do not bind root, so as root the server runs as nobody.
TEST(Faults, ReadOnlyDatabaseAtStartIsWaitedOut) {
  const bool root = geteuid() == 0;
  if (root && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "as root this needs setpriv to run as nobody";
  const std::string dir = NewScratchFolder("ro");
  FolderServer server(dir);
  if (root) {
    server.SetPrefix({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
      ASSERT_EQ(chown(entry.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(chmod(server.DbPath().c_str(), 0444), 0);
  server.Launch();

  // It cannot clear the account flags, says so, and does not take clients.
  for (int i = 0; i < 250 && server.Log().find("is not writable") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(server.Log().find("is not writable"), std::string::npos) << server.Log();
  EXPECT_FALSE(server.WaitListening(std::chrono::milliseconds(1500)));
  EXPECT_TRUE(server.Alive()) << server.Log();

  // Writable again: it comes up by itself and serves.
  ASSERT_EQ(chmod(server.DbPath().c_str(), 0644), 0);
  for (const char* side : {"-wal", "-shm"})
    if (std::filesystem::exists(server.DbPath() + side)) chmod((server.DbPath() + side).c_str(), 0644);
  ASSERT_TRUE(server.WaitListening(std::chrono::seconds(10))) << server.Log();
  ExamClass cls(server.Port(), 3);
  ASSERT_TRUE(cls.LogIn());
  bool acked = false;
  ASSERT_TRUE(cls.Start("after-read-only", &acked));
  EXPECT_TRUE(acked) << cls.LastAnswer;
  ASSERT_TRUE(cls.AnswerEverything());
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(IntegrityCheck(server.DbPath()), "ok");
  for (const std::string& p : CheckExamTables(server.DbPath(), cls)) ADD_FAILURE() << p;
  std::filesystem::remove_all(dir);
}
