#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/harness.h"
#include "scratch_folder.h"

using namespace e2e;

namespace {
class TempDir {
 public:
  TempDir() {
    path_ = NewScratchFolder("init");
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}
}  // namespace

TEST(DbInit, CreatesEveryTableWithColumnsInOrder) {
  TempDir dir;
  std::string db = dir / "sub/x.db";
  std::string out;
  ASSERT_EQ(RunMervane({"db", "init", "--demo", "--db", db}, &out), 0) << out;
  struct Table {
    const char* name;
    const char* columns;
  } tables[] = {
      {"User_Pad", "FID FUserId FPassword FUserName FRole FPostDate FIsOnline FRemark FLastLoginDate FIsLocked FIsExam "
                   "FIsBlackScreen FIsSync"},
      {"Order_List", "FID FPID FFromUser FTargetUser FOrderType FOrderContent FPostDate"},
      {"Exam_Papers", "FID FName FType FTime FCreateDate"},
      {"Exam_Questions", "FID FPaperID FSubject FOptionA FOptionB FOptionC FOptionD FOptionE FOptionF FOptionG "
                         "FOptionH FOptionI FOptionJ FScore FAnswer FType FCreateDate FOrderBy"},
      {"Exam_Record", "FID FPaperID FPaperName FStartTime FEndTime FManCount FName FPostCount FUserID"},
      {"Exam_StudentPaper", "FID FPaperID FPaperName FStudentID FRecordID FStartTime FEndTime FTime FTotalScore "
                            "FStudentScore FPostTime FIsPost"},
      {"Exam_StudentAnswer", "FID FStudentPaperID FQuestionID FRecordID FSubject FOptionA FOptionB FOptionC FOptionD "
                             "FOptionE FOptionF FOptionG FOptionH FOptionI FOptionJ FScore FAnswer FType "
                             "FStudentAnswer FStudentScore"},
      {"User_Session", "FUserId FAddress FLoginDate FKind FCookieHash"},
  };
  for (const Table& t : tables) {
    std::string cols;
    for (auto& row : QueryRows(db, std::string("PRAGMA table_info(") + t.name + ")"))
      cols += (cols.empty() ? "" : " ") + row[1];
    EXPECT_EQ(cols, t.columns) << t.name;
  }
  EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM User_Pad"), 32);
  EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM User_Pad WHERE FRole='student'"), 30);
  EXPECT_EQ(QueryRows(db, "SELECT FUserName, FRole FROM User_Pad WHERE FUserId='t1'")[0][0], "Teacher One");
  EXPECT_EQ(QueryRows(db, "SELECT FRole FROM User_Pad WHERE FUserId='PC01'")[0][0], "pc");
  EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM User_Pad WHERE FPassword NOT LIKE '$argon2id$%'"), 0);
  EXPECT_EQ(QueryInt(db, "SELECT FTime FROM Exam_Papers WHERE FName='Arithmetic 1'"), 45);
  EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM Exam_Questions q JOIN Exam_Papers p ON q.FPaperID=p.FID "
                         "WHERE p.FName='Arithmetic 1'"),
            5);
  EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM Exam_Questions WHERE FOptionC=''"), 1);
  EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM Exam_Questions q JOIN Exam_Papers p ON q.FPaperID=p.FID "
                         "WHERE p.FName='Reading 1' AND p.FTime=30"),
            3);
  EXPECT_EQ(QueryInt(db, "PRAGMA user_version"), 2);
}

TEST(DbInit, SecondRunChangesNothing) {
  TempDir dir;
  std::string db = dir / "x.db";
  ASSERT_EQ(RunMervane({"db", "init", "--demo", "--db", db}), 0);
  Exec(db, "UPDATE User_Pad SET FUserName='Changed' WHERE FUserId='t1'");
  std::string out;
  EXPECT_EQ(RunMervane({"db", "init", "--demo", "--db", db}, &out), 0);
  EXPECT_NE(out.find("nothing changed"), std::string::npos) << out;
  EXPECT_EQ(QueryInt(db, "SELECT count(*) FROM User_Pad"), 32);
  EXPECT_EQ(QueryRows(db, "SELECT FUserName FROM User_Pad WHERE FUserId='t1'")[0][0], "Changed");
}

TEST(DbInit, RefusesFilesThatAreNotOurs) {
  TempDir dir;
  std::string garbage = dir / "garbage.db";
  {
    std::ofstream f(garbage, std::ios::binary);
    f << "this is a letter to the school, not a database\n" << std::string(5000, 'x');
  }
  std::string foreign = dir / "foreign.db";
  Exec(foreign, "CREATE TABLE IF NOT EXISTS Grades (name TEXT)");  // made by another program
  for (const std::string& path : {garbage, foreign}) {
    std::string before = ReadFile(path), out;
    EXPECT_NE(RunMervane({"db", "init", "--demo", "--db", path}, &out), 0) << path;
    EXPECT_NE(out.find(path), std::string::npos) << out;
    EXPECT_EQ(ReadFile(path), before) << path << " was changed";
  }
  std::string out;
  EXPECT_EQ(RunMervane({"serve", "--db", garbage, "--network", "always", "--port", "1"}, &out), 1);
  EXPECT_NE(out.find(garbage), std::string::npos) << out;
}
