// An older classroom file is upgraded in place, whole or not at all, and keeps
// every row it had.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/db_access.h"
#include "db/migrations.h"
#include "db/schema.h"
#include "schema_v1_fixture.h"
#include "scratch_folder.h"

using namespace mervane;

namespace {

class Migration : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = NewScratchFolder("migrate");
    path = dir + "/old.db";
  }
  void TearDown() override {
    db.Close();
    std::filesystem::remove_all(dir);
  }
  // The version-1 file, with more statements run on it when given.
  void WriteVersionOne(const std::string& more = "") {
    CDbAccess old;
    std::string error;
    ASSERT_TRUE(old.Open(path, true, &error)) << error;
    old.Exec(schema_v1::kSchema);
    old.Exec(schema_v1::kRows);
    if (!more.empty()) old.Exec(more);
    old.Close();
  }
  // Every row of the table in rowid order, the given columns joined by "|".
  std::vector<std::string> Rows(CDbAccess& d, const std::string& table, const std::string& columns = "*",
                                const std::string& order = " ORDER BY rowid") {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT " + columns + " FROM " + table + order;
    if (sqlite3_prepare_v2(d.Handle(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(d.Handle()) << " in " << sql;
      return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const unsigned char* text = sqlite3_column_text(st, i);
        row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      out.push_back(row);
    }
    sqlite3_finalize(st);
    return out;
  }
  int Version(CDbAccess& d) {
    Query q(d.Prepare("PRAGMA user_version"));
    return q.Next() ? q->Int(0) : -1;
  }

  std::string dir, path;
  CDbAccess db;
};

}  // namespace

TEST_F(Migration, AVersionOneFileOpensUpgradedWithEveryRowItHad) {
  WriteVersionOne();
  std::vector<std::vector<std::string>> before;
  {
    CDbAccess old;
    std::string error;
    ASSERT_TRUE(old.Open(path, false, &error)) << error;
    for (const auto& t : schema_v1::kTables) before.push_back(Rows(old, t.Name));
    old.Close();
  }
  std::string error;
  ASSERT_TRUE(OpenServingDatabase(db, path, &error)) << error;
  EXPECT_EQ(Version(db), kSchemaVersion);
  std::string why;
  EXPECT_EQ(InspectSchema(db, &why), SchemaState::Current) << why;
  for (size_t i = 0; i < std::size(schema_v1::kTables); ++i) {
    const auto& t = schema_v1::kTables[i];
    const bool sessions = std::string(t.Name) == "User_Session";
    std::vector<std::string> after = Rows(db, t.Name, sessions ? "FUserId, FAddress, FLoginDate" : "*");
    EXPECT_EQ(after.size(), static_cast<size_t>(t.Rows)) << t.Name;
    EXPECT_EQ(after, before[i]) << t.Name;
  }
  // The sessions of version 1 were all tablets' ones, without a cookie.
  EXPECT_EQ(Rows(db, "User_Session", "FKind, FCookieHash IS NULL"), (std::vector<std::string>{"0|1", "0|1"}));
  // The new shape holds: one session of each kind per account.
  db.Exec("INSERT INTO User_Session (FUserId, FAddress, FLoginDate, FKind, FCookieHash) "
          "VALUES ('t1', '127.0.0.1', '2026-09-01 08:00:00', 1, 'ab')");
  EXPECT_THROW(db.Exec("INSERT INTO User_Session (FUserId, FAddress, FLoginDate, FKind) "
                       "VALUES ('T1', '10.0.0.1', '2026-09-01 08:00:00', 1)"),
               DbError);
}

TEST_F(Migration, TheUpgradedFileHasTheSchemaANewFileGets) {
  WriteVersionOne();
  std::string error;
  ASSERT_TRUE(OpenServingDatabase(db, path, &error)) << error;
  CDbAccess fresh;
  ASSERT_TRUE(fresh.Open(dir + "/new.db", true, &error)) << error;
  CreateSchema(fresh);
  const std::string schema = "SELECT type, name, tbl_name FROM sqlite_master ORDER BY type, name";
  EXPECT_EQ(Rows(db, "(" + schema + ")", "*", ""), Rows(fresh, "(" + schema + ")", "*", ""));
  // Column by column, declarations included.
  EXPECT_EQ(Rows(db, "pragma_table_info('User_Session')", "*", ""),
            Rows(fresh, "pragma_table_info('User_Session')", "*", ""));
  fresh.Close();
}

TEST_F(Migration, AStepThatFailsLeavesTheFileAsItWas) {
  // Something in the step's way: its table name is taken.
  WriteVersionOne("CREATE TABLE User_Session_2 (x)");
  std::string error;
  EXPECT_FALSE(OpenServingDatabase(db, path, &error));
  EXPECT_NE(error.find("database " + path + " lacks the schema: its upgrade failed and it was left as it was"),
            std::string::npos)
      << error;
  CDbAccess old;
  ASSERT_TRUE(old.Open(path, false, &error)) << error;
  EXPECT_EQ(Version(old), 1);
  EXPECT_EQ(Rows(old, "User_Session", "FUserId").size(), 2u);
  EXPECT_EQ(Rows(old, "pragma_table_info('User_Session')", "name", ""),
            (std::vector<std::string>{"FUserId", "FAddress", "FLoginDate"}));
  old.Close();
}

TEST_F(Migration, InspectSchemaTellsAnOlderFileFromAForeignOne) {
  struct Case {
    const char* More;
    SchemaState State;
    const char* Why;
  } cases[] = {
      {"", SchemaState::Older, "schema version 1, expected 2 (an older version, upgraded when a server or command opens it)"},
      {"PRAGMA user_version=3", SchemaState::Foreign, "schema version 3, expected 2 (written by a newer mervane)"},
      {"PRAGMA user_version=0", SchemaState::Foreign, "schema version 0, expected 2"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path);
    WriteVersionOne(c.More);
    CDbAccess d;
    std::string why;
    ASSERT_TRUE(d.Open(path, false, &why)) << why;
    EXPECT_EQ(InspectSchema(d, &why), c.State) << c.More;
    EXPECT_EQ(why, c.Why);
    d.Close();
  }
}

TEST_F(Migration, MigratingACurrentFileDoesNothing) {
  std::string error;
  ASSERT_TRUE(db.Open(path, true, &error)) << error;
  CreateSchema(db);
  EXPECT_EQ(MigrateSchema(db), kSchemaVersion);
  EXPECT_EQ(Version(db), kSchemaVersion);
}
