#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db_report.h"
#include "db_fixture.h"

using namespace mervane;

namespace {

std::vector<std::string> g_lines;
void Collect(DbNote note, const std::string& line) {
  if (note == DbNote::Error) g_lines.push_back(line);
}

class DbReportTest : public DbFixture {
 protected:
  void SetUp() override {
    DbFixture::SetUp();
    g_lines.clear();
    SetDbReporter(&Collect);
  }
  void TearDown() override {
    SetDbReporter(nullptr);
    DbFixture::TearDown();
  }
};

// Each failure reaches the caller as DbError and the reporter once, with the
// statement that failed.
TEST_F(DbReportTest, FailureIsThrownAndReportedOnceWithItsStatement) {
  struct Case {
    const char* name;
    void (*run)(CDbAccess&);
    const char* line;
  } cases[] = {
      {"prepare", [](CDbAccess& db) { db.Prepare("SELECT FX FROM NoSuchTable"); },
       "database: prepare: no such table: NoSuchTable [SELECT FX FROM NoSuchTable]"},
      {"exec", [](CDbAccess& db) { db.Exec("DROP TABLE NoSuchTable"); },
       "database: no such table: NoSuchTable [DROP TABLE NoSuchTable]"},
      {"closed", [](CDbAccess& db) { db.Close(); db.Prepare("SELECT 1"); }, "database: not open [SELECT 1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_lines.clear();
    EXPECT_THROW(c.run(db), DbError);
    EXPECT_EQ(g_lines, std::vector<std::string>{c.line});
  }
}

TEST_F(DbReportTest, WithoutReporterFailureStillThrows) {
  SetDbReporter(nullptr);
  EXPECT_THROW(db.Prepare("SELECT FX FROM NoSuchTable"), DbError);
  EXPECT_TRUE(g_lines.empty());
}

}  // namespace
