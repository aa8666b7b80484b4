#include "db/schema.h"

#include <set>
#include <vector>

#include "base/text.h"
#include "db/accounts.h"
#include "db/migrations.h"
#include "db/passwords.h"
#include "db/rows.h"
#include "db/values.h"

namespace mervane {

namespace {

struct TableDef {
  const char* name;
  std::vector<std::pair<const char*, const char*>> columns;  // name, declaration
  const char* constraints;
};

constexpr const char* T = "TEXT COLLATE NOCASE";
constexpr const char* I = "INTEGER";
constexpr const char* D = "TEXT";

std::vector<std::pair<const char*, const char*>> WithOptions(std::vector<std::pair<const char*, const char*>> head,
                                                              std::vector<std::pair<const char*, const char*>> tail) {
  for (const char* o : kOptionColumns) head.emplace_back(o, T);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

const std::vector<TableDef>& Tables() {
  static const std::vector<TableDef> kTables = {
      {"User_Pad",
       {{"FID", T}, {"FUserId", T}, {"FPassword", T}, {"FUserName", T}, {"FRole", T}, {"FPostDate", D},
        {"FIsOnline", I}, {"FRemark", T}, {"FLastLoginDate", D}, {"FIsLocked", I}, {"FIsExam", I},
        {"FIsBlackScreen", I}, {"FIsSync", I}},
       "UNIQUE (FID), UNIQUE (FUserId)"},
      {"Order_List",
       {{"FID", T}, {"FPID", T}, {"FFromUser", T}, {"FTargetUser", T}, {"FOrderType", T}, {"FOrderContent", T},
        {"FPostDate", D}},
       nullptr},
      {"Exam_Papers", {{"FID", T}, {"FName", T}, {"FType", T}, {"FTime", I}, {"FCreateDate", D}}, "UNIQUE (FID)"},
      {"Exam_Questions",
       WithOptions({{"FID", T}, {"FPaperID", T}, {"FSubject", T}},
                   {{"FScore", I}, {"FAnswer", T}, {"FType", T}, {"FCreateDate", D}, {"FOrderBy", I}}),
       "UNIQUE (FID)"},
      {"Exam_Record",
       {{"FID", T}, {"FPaperID", T}, {"FPaperName", T}, {"FStartTime", D}, {"FEndTime", D}, {"FManCount", I},
        {"FName", T}, {"FPostCount", I}, {"FUserID", T}},
       "UNIQUE (FID)"},
      {"Exam_StudentPaper",
       {{"FID", T}, {"FPaperID", T}, {"FPaperName", T}, {"FStudentID", T}, {"FRecordID", T}, {"FStartTime", D},
        {"FEndTime", D}, {"FTime", I}, {"FTotalScore", I}, {"FStudentScore", I}, {"FPostTime", D}, {"FIsPost", I}},
       "UNIQUE (FID)"},
      {"Exam_StudentAnswer",
       WithOptions({{"FID", T}, {"FStudentPaperID", T}, {"FQuestionID", T}, {"FRecordID", T}, {"FSubject", T}},
                   {{"FScore", I}, {"FAnswer", T}, {"FType", T}, {"FStudentAnswer", T}, {"FStudentScore", I}}),
       "UNIQUE (FID)"},
      // FKind: 0 a tablets' session, 1 a browser's, which has FCookieHash.
      {"User_Session",
       {{"FUserId", T}, {"FAddress", T}, {"FLoginDate", D}, {"FKind", "INTEGER NOT NULL DEFAULT 0"},
        {"FCookieHash", "TEXT"}},
       "UNIQUE (FUserId, FKind)"},
  };
  return kTables;
}

const char* kIndexes[] = {
    "CREATE INDEX IX_Order_List_Target ON Order_List (FTargetUser)",
    "CREATE INDEX IX_Order_List_FID ON Order_List (FID)",
    "CREATE INDEX IX_User_Pad_Online ON User_Pad (FIsOnline, FRole)",
    "CREATE INDEX IX_Exam_Questions_Paper ON Exam_Questions (FPaperID, FOrderBy)",
    "CREATE INDEX IX_Exam_Record_User ON Exam_Record (FUserID)",
    "CREATE INDEX IX_Exam_StudentPaper_Record ON Exam_StudentPaper (FRecordID, FStudentID)",
    "CREATE INDEX IX_Exam_StudentPaper_Student ON Exam_StudentPaper (FStudentID)",
    "CREATE INDEX IX_Exam_StudentAnswer_Paper ON Exam_StudentAnswer (FStudentPaperID)",
    "CREATE INDEX IX_Exam_StudentAnswer_Record ON Exam_StudentAnswer (FRecordID, FQuestionID)",
    "CREATE INDEX IX_User_Session_Cookie ON User_Session (FCookieHash)",
};

std::string CreateStatement(const TableDef& t) {
  std::string s = std::string("CREATE TABLE ") + t.name + " (";
  bool first = true;
  for (auto& [name, decl] : t.columns) {
    if (!first) s += ", ";
    first = false;
    s += std::string(name) + " " + decl;
  }
  if (t.constraints) s += std::string(", ") + t.constraints;
  s += ")";
  return s;
}

}  // namespace

SchemaState InspectSchema(CDbAccess& db, std::string* why) {
  std::set<std::string> present;
  {
    Query q(db.Prepare("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"));
    while (q.Next()) present.insert(WideToUtf8(q->Text(0)));
  }
  if (present.empty()) return SchemaState::Empty;
  int version = 0;
  {
    Query q(db.Prepare("PRAGMA user_version"));
    if (q.Next()) version = q->Int(0);
  }
  if (version != kSchemaVersion) {
    if (why) *why = "schema version " + std::to_string(version) + ", expected " + std::to_string(kSchemaVersion);
    if (version >= kOldestSchemaVersion && version < kSchemaVersion && present.count("User_Pad")) {
      if (why) *why += " (an older version, upgraded when a server or command opens it)";
      return SchemaState::Older;
    }
    if (version > kSchemaVersion && why) *why += " (written by a newer mervane)";
    return SchemaState::Foreign;
  }
  for (const TableDef& t : Tables()) {
    if (!present.count(t.name)) {
      if (why) *why = std::string("table ") + t.name + " is missing";
      return SchemaState::Foreign;
    }
    std::vector<std::string> cols;
    Query q(db.Prepare((std::string("PRAGMA table_info(") + t.name + ")").c_str()));
    while (q.Next()) cols.push_back(WideToUtf8(q->Text(1)));
    bool same = cols.size() == t.columns.size();
    for (size_t i = 0; same && i < cols.size(); ++i) same = cols[i] == t.columns[i].first;
    if (!same) {
      if (why) *why = std::string("table ") + t.name + " has other columns";
      return SchemaState::Foreign;
    }
    present.erase(t.name);
  }
  if (!present.empty()) {
    if (why) *why = "unknown table " + *present.begin();
    return SchemaState::Foreign;
  }
  return SchemaState::Current;
}

void CreateSchema(CDbAccess& db) {
  DbTransaction txn(db);
  for (const TableDef& t : Tables()) db.Exec(CreateStatement(t));
  for (const char* ix : kIndexes) db.Exec(ix);
  db.Exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
  txn.Commit();
}

bool OpenServingDatabase(CDbAccess& db, const std::string& path, std::string* error) {
  std::string why;
  if (!db.Open(path, false, &why)) {
    if (error) *error = "cannot open database " + path + ": " + why;
    return false;
  }
  try {
    SchemaState s = InspectSchema(db, &why);
    if (s == SchemaState::Older) {
      db.Configure();
      try {
        MigrateSchema(db);
      } catch (const DbError& e) {
        throw DbError(e.what(), "its upgrade failed and it was left as it was: " + e.Reason());
      }
      s = InspectSchema(db, &why);
      if (s != SchemaState::Current) why = "after the upgrade: " + why;
    }
    if (s == SchemaState::Current) {
      db.Configure();
      return true;
    }
    if (s == SchemaState::Empty) why = "it has no tables (run 'mervane db init')";
  } catch (const DbError& e) {
    why = e.Reason();
  }
  db.Close();
  if (error) *error = "database " + path + " lacks the schema: " + why;
  return false;
}

void AddDemoData(CDbAccess& db) {
  DbTransaction txn(db);
  std::string hash = HashPassword("123456");
  std::string now = StoredDate(Now());
  Statement& acc = db.Prepare(kInsertAccountSql);
  int number = 1;
  auto add = [&](const std::string& id, const std::string& name, const char* role) {
    acc.BindAll(std::to_string(number++), id, hash, name, role, now, now).Run();
  };
  add("t1", "Teacher One", "teacher");
  for (int i = 1; i <= 30; ++i) add("s" + std::to_string(i), "Student " + std::to_string(i), "student");
  add("PC01", "Teacher PC", "pc");

  Statement& paper = db.Prepare("INSERT INTO Exam_Papers (FID, FName, FType, FTime, FCreateDate) VALUES (?,?,?,?,?)");
  Statement& q = db.Prepare(
      "INSERT INTO Exam_Questions (FID, FPaperID, FSubject, FOptionA, FOptionB, FOptionC, FOptionD, FScore, FAnswer, "
      "FType, FCreateDate, FOrderBy) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
  struct Qn {
    const char* subject;
    const char* a;
    const char* b;
    const char* c;
    const char* d;
    int score;
    const char* answer;
  };
  auto addPaper = [&](const char* id, const char* name, int minutes, std::vector<Qn> qs) {
    paper.BindAll(id, name, "test", static_cast<int32_t>(minutes), now).Run();
    int order = 1;
    for (const Qn& x : qs) {
      q.BindAll(std::string(id) + "-q" + std::to_string(order), id, x.subject, x.a, x.b, x.c, x.d,
                static_cast<int32_t>(x.score), x.answer, "single", now, static_cast<int32_t>(order))
          .Run();
      ++order;
    }
  };
  addPaper("arith-1", "Arithmetic 1", 45,
           {{"2 + 3 = ?", "4", "5", "6", "7", 2, "B"},
            {"7 - 4 = ?", "3", "2", "", "11", 2, "A"},
            {"3 x 4 = ?", "7", "10", "12", "14", 3, "C"},
            {"10 / 2 = ?", "2", "5", "8", "20", 3, "B"},
            {"9 + 9 = ?", "16", "17", "18", "19", 5, "C"}});
  addPaper("read-1", "Reading 1", 30,
           {{"Which word rhymes with cat?", "dog", "hat", "cup", "sun", 2, "B"},
            {"Which is a colour?", "red", "run", "rain", "road", 3, "A"},
            {"Which is an animal?", "tree", "stone", "horse", "cloud", 5, "C"}});
  txn.Commit();
}

}  // namespace mervane
