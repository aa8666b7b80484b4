// What the executable says about itself, backups and checks, and the files it
// leaves when root maintains the service's database.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "e2e/admin_support.h"

using namespace e2e;
namespace fs = std::filesystem;

TEST(AdminOps, BareCommandsPrintTheirUsageAndVersionNamesTheBuild) {
  std::string out;
  EXPECT_EQ(RunMervane({}, &out), 2);
  EXPECT_NE(out.find("Usage: mervane [OPTIONS] SUBCOMMAND"), std::string::npos) << out;
  for (const char* sub : {"serve", "install-service", "db", "user", "paper"})
    EXPECT_NE(out.find(std::string("\n  ") + sub + " "), std::string::npos) << sub << "\n" << out;
  EXPECT_EQ(RunMervane({"db"}, &out), 2);
  for (const char* sub : {"init", "backup", "check"}) EXPECT_NE(out.find(std::string("\n  ") + sub + " "), std::string::npos) << out;
  EXPECT_EQ(RunMervane({"--version"}, &out), 0);
  EXPECT_EQ(out.rfind("mervane 1.0.0 (build ", 0), 0u) << out;
}

TEST(AdminOps, DatabaseErrorsAreOneLineWithoutStatementsAndSayWhatToDo) {
  AdminDb db;
  std::string junk = db.WriteFile("junk.db", std::string(8192, 'x'));
  std::string empty = db.WriteFile("empty.db", "");
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"user", "list", "--db", junk}, "cannot open database " + junk + ": file is not a database"},
      {{"user", "list", "--db", empty}, "run 'mervane db init'"},
      {{"paper", "list", "--db", junk + ".missing"}, "no database " + junk + ".missing (create it with 'mervane db init'"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(RunMervane(c.args, &out), 1);
    EXPECT_EQ(out.rfind("mervane: ", 0), 0u) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_EQ(out.find("["), std::string::npos) << out;
  }
}

TEST(AdminOps, BackupWhileServingGivesACheckedStandaloneCopy) {
  ServerProcess server;
  Client teacher(server.Port());
  ASSERT_NE(teacher.Login("t1").find("\"resultCode\":\"1\""), std::string::npos);
  std::string copy = server.Dir() + "/copy.db";
  std::string out;
  ASSERT_EQ(RunMervane({"db", "backup", copy, "--db", server.DbPath()}, &out), 0) << out;
  EXPECT_NE(out.find("backed up " + server.DbPath() + " to " + copy), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(copy + "-wal"));
  EXPECT_FALSE(fs::exists(copy + ".partial"));
  // The login is in the copy: it is what the database held, WAL included.
  EXPECT_EQ(QueryInt(copy, "SELECT FIsOnline FROM User_Pad WHERE FUserId='t1'"), 1);
  ASSERT_EQ(RunMervane({"db", "check", copy}, &out), 0) << out;
  EXPECT_EQ(out, copy + ": ok (schema version 2, 32 accounts, 2 papers, 0 exam records)\n");
  // The server served on meanwhile.
  EXPECT_NE(teacher.Post("/Exam/GetNowTime", "t1", "").find("\"resultCode\":\"1\""), std::string::npos);

  // Dated copies beside the database, the newest kept.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(RunMervane({"db", "backup", "--keep", "2", "--db", server.DbPath()}, &out), 0) << out;
  int dated = 0;
  for (const auto& e : fs::directory_iterator(server.Dir()))
    dated += e.path().filename().string().rfind("TavrinDb.db.backup-", 0) == 0;
  EXPECT_EQ(dated, 2);
}

TEST(AdminOps, CheckNamesWhatIsWrongWithAFile) {
  AdminDb db;
  std::string junk = db.WriteFile("junk.db", std::string(8192, 'x'));
  std::string out;
  EXPECT_EQ(RunMervane({"db", "check", junk}, &out), 1);
  EXPECT_NE(out.find(junk + ": not a database this server can use (file is not a database)"), std::string::npos) << out;
  EXPECT_EQ(RunMervane({"db", "check", db.Path() + ".none"}, &out), 1);
  EXPECT_NE(out.find("cannot read it"), std::string::npos) << out;

  // A page of a table overwritten: integrity_check finds it.
  std::string copy = db.Path() + ".copy";
  ASSERT_EQ(RunMervane({"db", "backup", copy, "--db", db.Path()}, &out), 0) << out;
  int64_t page = QueryInt(copy, "SELECT rootpage FROM sqlite_master WHERE name='User_Pad'");
  int64_t pageSize = QueryInt(copy, "PRAGMA page_size");
  {
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((page - 1) * pageSize + 8);
    f << std::string(64, '\x7f');
  }
  EXPECT_EQ(RunMervane({"db", "check", copy}, &out), 1);
  EXPECT_NE(out.find(copy + ": "), std::string::npos) << out;
  EXPECT_EQ(out.find(": ok"), std::string::npos) << out;
}

// As root, the tools work as the owner of the database's files, so that the
// service (that owner) can still write every one of them.
TEST(AdminOps, RootLeavesNoFileOfItsOwnBesideTheDatabase) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  AdminDb db;
  fs::path folder = fs::path(db.Path()).parent_path();
  for (const auto& e : fs::directory_iterator(folder)) ASSERT_EQ(chown(e.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  std::string out;
  ASSERT_EQ(RunMervane({"user", "add", "s40", "--name", "A", "--role", "student", "--password", "p", "--db", db.Path()},
                       &out),
            0)
      << out;
  ASSERT_EQ(RunMervane({"db", "backup", "--keep", "3", "--db", db.Path()}, &out), 0) << out;
  ASSERT_EQ(RunMervane({"db", "init", "--db", (folder / "second.db").string()}, &out), 0) << out;
  int files = 0;
  for (const auto& e : fs::directory_iterator(folder)) {
    struct stat st{};
    ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << e.path();
    ++files;
  }
  EXPECT_GE(files, 3);
  // A backup where the owner may not write says why and what to do.
  fs::create_directories("/tmp/mervane-rootonly");
  chmod("/tmp/mervane-rootonly", 0700);
  EXPECT_EQ(RunMervane({"db", "backup", "/tmp/mervane-rootonly/x.db", "--db", db.Path()}, &out), 1);
  EXPECT_NE(out.find("the command acts as nobody, the database's owner"), std::string::npos) << out;
  fs::remove_all("/tmp/mervane-rootonly");
}

// --keep counts and deletes only the copies it names itself; files that merely
// look like them, and links, stay whatever they point at.
TEST(AdminOps, KeepDeletesOnlyItsOwnDatedCopies) {
  AdminDb db;
  const fs::path dir = fs::path(db.Path()).parent_path();
  const std::string base = fs::path(db.Path()).filename().string();  // class.db
  std::string out;
  const std::string byHand = (dir / (base + ".backup-2024-end-of-year.db")).string();
  ASSERT_EQ(RunMervane({"db", "backup", byHand, "--db", db.Path()}, &out), 0) << out;
  const std::string elsewhere = db.WriteFile("elsewhere.db", "not ours to delete");
  const std::vector<std::string> foreign = {
      base + ".backup-2024-end-of-year.db",     // made by hand, a real database
      base + ".backup-before-upgrade.db",
      "backup-before-upgrade.db",
      base + ".backup-20200101-000000-00.db",   // digits missing
      base + ".backup-20200101-000000-0000.db", // one too many
      base + ".backup-2020O101-000000-000.db",  // a letter O
      base + ".backup-20200101-000000-000.db.partial",
      "other.db.backup-20200101-000000-000.db",
  };
  for (const std::string& name : foreign)
    if (!fs::exists(dir / name)) db.WriteFile(name, "hand-made " + name);
  // A link named as a copy of ours, pointing at a file it must not take along.
  fs::create_symlink(elsewhere, dir / (base + ".backup-20190101-000000-000.db"));
  // An old copy of ours by name: the one that --keep should remove.
  db.WriteFile(base + ".backup-20200101-000000-000.db", "an old copy");

  for (int i = 0; i < 3; ++i) ASSERT_EQ(db.Run({"db", "backup", "--keep", "2"}).Status, 0);

  std::vector<std::string> ours;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (name.size() == base.size() + 30 && name.rfind(base + ".backup-20", 0) == 0 && !e.is_symlink() &&
        std::find(foreign.begin(), foreign.end(), name) == foreign.end())
      ours.push_back(name);
  }
  EXPECT_EQ(ours.size(), 2u);
  EXPECT_FALSE(fs::exists(dir / (base + ".backup-20200101-000000-000.db")));
  for (const std::string& name : foreign) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_EQ(RunMervane({"db", "check", byHand}, &out), 0) << out;
  EXPECT_TRUE(fs::is_symlink(dir / (base + ".backup-20190101-000000-000.db")));
  EXPECT_TRUE(fs::exists(elsewhere));
}
