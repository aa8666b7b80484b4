// mervane user import / user export: class lists as spreadsheets write them.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/passwords.h"
#include "e2e/admin_support.h"

using namespace e2e;

TEST(AdminCsv, SpreadsheetClassListWithBomSemicolonsAndAccentsImportsWhole) {
  AdminDb db;
  std::string file = db.WriteFile("class.csv",
                                  "\xEF\xBB\xBFid;name;role;password\r\n"
                                  "s40;Ana Mar\xC3\xAD" "a Pe\xC3\xB1" "a;student;p40\r\n"
                                  "s41;\"Zo\xC3\xAB; the second\";Student;p 41 \r\n"
                                  "t5;Herr M\xC3\xBCller;TEACHER;t5pw\r\n"
                                  "\r\n");
  RunResult r = db.Run({"user", "import", file});
  ASSERT_EQ(r.Status, 0) << r.Output;
  EXPECT_NE(r.Output.find("3 accounts added, 0 updated"), std::string::npos) << r.Output;
  EXPECT_EQ(Stored(db, "s40", "FUserName"), "Ana Mar\xC3\xAD" "a Pe\xC3\xB1" "a");
  EXPECT_EQ(Stored(db, "s41", "FUserName"), "Zo\xC3\xAB; the second");
  EXPECT_EQ(Stored(db, "s41", "FRole"), "student");
  EXPECT_EQ(Stored(db, "t5", "FRole"), "teacher");
  EXPECT_EQ(Stored(db, "s40", "FID"), "33");  // numbered after the demo's 32
  EXPECT_EQ(Stored(db, "t5", "FID"), "35");
  EXPECT_TRUE(mervane::VerifyPassword(Stored(db, "s41", "FPassword"), "p 41 "));  // blanks are the password's
  EXPECT_TRUE(mervane::VerifyPassword(Stored(db, "t5", "FPassword"), "t5pw"));
}

TEST(AdminCsv, OneBadLineImportsNothingAndEveryErrorNamesItsLineAndColumn) {
  AdminDb db;
  int64_t before = db.Count("User_Pad");
  struct Case {
    std::string text;
    std::vector<std::string> says;
  } cases[] = {
      {"id,name,role,password\ns40,A,student,p\ns41,B,student,p\ns42,C,janitor,p\ns43,D,student,p\n",
       {"line 4, column 3: role: must be teacher, student or pc"}},
      {"id,name,role,password\ns40,A,student,p\nS40,B,student,p\n",
       {"line 3, column 1: id: \"S40\" is on line 2 already"}},
      {"id,name,role,password\ns 40,,student,p\n",
       {"line 2, column 1: id: must not contain blanks", "line 2, column 2: name: must not be empty"}},
      {"id,name,role,password\ns1,Again,student,p\ns40,New,student,\n",
       {"line 2, column 1: id: account \"s1\" exists (--replace updates it)",
        "line 3, column 4: password: a new account needs one"}},
      // Format errors and what the table says against the file, in one round.
      {"id,name,role,password\ns1,Again,student,p\ns40,B,janitor,p\ns 41,C,student,p\n",
       {"line 2, column 1: id: account \"s1\" exists (--replace updates it)",
        "line 3, column 3: role: must be teacher, student or pc", "line 4, column 1: id: must not contain blanks"}},
      {"id,name,role\ns40,A,student\n", {"line 1: no column password"}},
      {"id,name,role,password,age\ns40,A,student,p,12\n", {"line 1, column 5: unknown column \"age\""}},
      {"id,name,role,password\ns40,A,student\n", {"line 2: 3 fields, the header has 4"}},
      {"id,name,role,password\ns40,\"A,student,p\n", {"line 2, column 2: a quoted field is not closed"}},
      {"id,name,role,password\ns40,Ren\xE9,student,p\n", {"line 2: not UTF-8 text"}},
      {"", {"line 1: no header row"}},
  };
  for (const Case& c : cases) {
    std::string file = db.WriteFile("bad.csv", c.text);
    RunResult r = db.Run({"user", "import", file});
    EXPECT_EQ(r.Status, 1) << c.text;
    for (const std::string& says : c.says) {
      const std::string line = "mervane: " + file + ": " + says;
      const size_t at = r.Output.find(line);
      EXPECT_NE(at, std::string::npos) << c.text << "\n" << r.Output;
      EXPECT_EQ(r.Output.find(line, at + 1), std::string::npos) << "said twice\n" << r.Output;
    }
    EXPECT_NE(r.Output.find(file + ": nothing imported"), std::string::npos) << r.Output;
    EXPECT_EQ(db.Count("User_Pad"), before) << c.text;
  }
}

TEST(AdminCsv, ExportWritesTheSameFormatWithoutPasswordsAndReplaceUpdates) {
  AdminDb db;
  ASSERT_EQ(db.Run({"user", "add", "s40", "--name", "Zo\xC3\xAB, the second", "--role", "student", "--password", "old"}).Status, 0);
  RunResult r = db.Run({"user", "export"});
  ASSERT_EQ(r.Status, 0) << r.Output;
  EXPECT_EQ(r.Output.rfind("id,name,role,password\n1,", 0), std::string::npos);  // ids, not numbers
  EXPECT_EQ(r.Output.rfind("id,name,role,password\nt1,", 0), 0u) << r.Output;
  EXPECT_NE(r.Output.find("\ns40,\"Zo\xC3\xAB, the second\",student,\n"), std::string::npos) << r.Output;
  EXPECT_EQ(r.Output.find("$argon2"), std::string::npos);

  // Exported, edited and imported again: names and roles change, the passwords
  // stay where the file gives none and change where it gives one.
  std::string file = db.WriteFile("edited.csv", "id,name,role,password\ns40,Zoe,teacher,\ns2,Student Two,student,new2\n");
  EXPECT_EQ(db.Run({"user", "import", file}).Status, 1);  // existing ids need --replace
  r = db.Run({"user", "import", "--replace", file});
  ASSERT_EQ(r.Status, 0) << r.Output;
  EXPECT_NE(r.Output.find("0 accounts added, 2 updated"), std::string::npos) << r.Output;
  EXPECT_EQ(Stored(db, "s40", "FUserName"), "Zoe");
  EXPECT_EQ(Stored(db, "s40", "FRole"), "teacher");
  EXPECT_TRUE(mervane::VerifyPassword(Stored(db, "s40", "FPassword"), "old"));
  EXPECT_TRUE(mervane::VerifyPassword(Stored(db, "s2", "FPassword"), "new2"));
  EXPECT_EQ(db.Count("User_Pad"), 33);
}

// A folder or a missing file given to an import is an error line and exit 1,
// never an abort; nothing is imported.
TEST(AdminImports, AFolderOrAMissingFileCannotBeRead) {
  AdminDb db;
  const std::string folder = std::filesystem::path(db.Path()).parent_path().string();
  struct Case {
    std::string path, says;
  };
  for (const char* command : {"user", "paper"}) {
    for (const Case& c : {Case{folder, "cannot read " + folder + ": Is a directory"},
                          Case{folder + "/missing.csv", "cannot read " + folder + "/missing.csv: No such file"}}) {
      RunResult r = db.Run({command, "import", c.path});
      EXPECT_EQ(r.Status, 1) << command << " " << c.path << ": " << r.Output;
      EXPECT_NE(r.Output.find("mervane: " + c.says), std::string::npos) << command << ": " << r.Output;
    }
  }
  EXPECT_EQ(db.Count("User_Pad"), 32);
  EXPECT_EQ(db.Count("Exam_Papers"), 2);
}

// A class list past the limit is refused by its size, before it is read.
TEST(AdminImports, AClassListLargerThanTheLimitIsRefusedUnread) {
  AdminDb db;
  std::string file = db.WriteFile("huge.csv", "id,name,role,password\ns40,A,student,p\n");
  std::filesystem::resize_file(file, (16u << 20) + 1);  // sparse: costs no disk
  RunResult r = db.Run({"user", "import", file});
  EXPECT_EQ(r.Status, 1) << r.Output;
  EXPECT_NE(r.Output.find("mervane: " + file + ": 16777217 bytes, larger than the 16 MiB a class list may have"),
            std::string::npos)
      << r.Output.substr(0, 300);
  EXPECT_NE(r.Output.find("nothing imported"), std::string::npos) << r.Output.substr(0, 300);
  EXPECT_EQ(db.Count("User_Pad"), 32);
}
