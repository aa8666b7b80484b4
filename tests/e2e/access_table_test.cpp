// Who may use which route: every route, sent by a sender that is not logged
// in, a student, a teacher and the teacher's PC, each from the address its
// session was made from and from another one. The expected classes are
// written out here from the rules (two open routes, a list of staff routes,
// everything else for any logged-in account), not taken from the route table,
// so that a wrong entry there is caught too.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "table/route_table.h"

using namespace e2e;

namespace {

enum class Class { Open, Account, Staff };

const std::set<std::string> kOpen = {"/Account/Login", "/Exam/GetNowTime"};
const std::set<std::string> kStaff = {
    "/Pad/LookStuDBLocus",     "/Pad/EndOrderComplete",    "/Sys/ResetPassword",       "/Pad/SetIsLocked",
    "/Pad/SetIsSynced",        "/Pad/SetIsBlackScreen",    "/Exam/StartDoTest",        "/Pad/EndExamByRecordId",
    "/Pad/TakeUpStudentPaper", "/Exam/GetTeacherPaper",    "/Exam/GetPaperDetail",     "/Exam/GetExamRecord",
    "/Exam/GetExamPaperResult", "/Exam/GetExamUserByRecordId", "/Exam/StatisticsExamRecord",
    "/Exam/StatisticsExamQuestion", "/Exam/StatisticsExamStudent", "/Pad/PostPcCommand",
};

Class Expected(const std::string& path) {
  if (kOpen.count(path)) return Class::Open;
  if (kStaff.count(path)) return Class::Staff;
  return Class::Account;
}

// Bodies that pass any access check without lasting harm: wrong passwords,
// unknown ids, the last student of the class as the only addressee.
std::string BodyFor(const std::string& path, const std::string& downloadPath) {
  static const std::vector<std::pair<std::string, std::string>> bodies = {
      {"/Account/Login", "userid=s29&password=wrong"},
      {"/Sys/ChangePassword", "oldpw=wrong&newpw=other"},
      {"/Sys/ResetPassword", "userid=s30"},
      {"/Pad/SetIsLocked", "userlist=s30&islocked=false"},
      {"/Pad/SetIsSynced", "userlist=s30&issynced=false"},
      {"/Pad/SetIsBlackScreen", "userlist=s30&isblackscreen=false"},
      {"/Pad/SyncDrawingBoardLocus", "userlist=s30&data=x"},
      {"/Pad/StopSyncDrawingBoard", "userlist=s30"},
      {"/Pad/LookStuDBLocus", "userlist=s30"},
      {"/Pad/DrawingBoardUploadCpLocus", "username=s30&data=x"},
      {"/Pad/OrderComplete", "fid=no-such"},
      {"/Pad/QA", "qa=[{\"userid\":\"s30\",\"msg\":\"x\",\"type\":\"Question_QA\"}]"},
      {"/Pad/PostPcCommand", "ordtyp=note&ordcontent=x"},
      {"/Upload/PostFile", "s30&access.txt&0"},
      {"/Upload/Picture", "access.png&0"},
      {"/Exam/StartDoTest", "paperid=no-such&name=x"},
      {"/Exam/GetStudentPaper", "paperid=no-such"},
      {"/Exam/PostAnswer", "answer={\"FID\":\"no-such\"}"},
      {"/Pad/EndExamByRecordId", "recordid=no-such"},
      {"/Pad/TakeUpStudentPaper", "paperid=no-such&userlist=s30"},
      {"/Exam/GetPaperDetail", "paperid=arith-1"},
      {"/Exam/GetExamRecord", "type=all"},
      {"/Exam/GetExamPaperResult", "recordid=no-such"},
      {"/Exam/GetExamUserByRecordId", "recordid=no-such"},
      {"/Exam/StatisticsExamRecord", "recordid=no-such"},
      {"/Exam/StatisticsExamQuestion", "recordid=no-such&fids=a"},
      {"/Exam/StatisticsExamStudent", "recordid=no-such"},
  };
  if (path == "/Download/PostFile") return downloadPath;
  for (const auto& [p, b] : bodies)
    if (p == path) return b;
  return "";
}

struct Caller {
  const char* Name;
  const char* UserId;
  bool LoggedIn;
  bool Staff;
};

const Caller kCallers[] = {
    {"not logged in", "s9", false, false},
    {"student", "s1", true, false},
    {"teacher", "t1", true, true},
    {"teacher's PC", "PC01", true, true},
};

enum class Verdict { Served, NotLoggedIn, NoAuthority, Odd };

const char* Name(Verdict v) {
  switch (v) {
    case Verdict::Served: return "served";
    case Verdict::NotLoggedIn: return "not logged in";
    case Verdict::NoAuthority: return "no authority";
    default: return "odd answer";
  }
}

}  // namespace

bool ServedToTablets(const mervane::RouteEntry& r) { return r.ServedTo & mervane::kServedToTablets; }

TEST(AccessTable, RouteTableMatchesTheRules) {
  ASSERT_EQ(std::count_if(std::begin(mervane::RouteTable), std::end(mervane::RouteTable), ServedToTablets), 37);
  for (const mervane::RouteEntry& r : mervane::RouteTable) {
    if (!ServedToTablets(r)) continue;
    const Class want = Expected(r.Path);
    const Class have = r.Access == mervane::RouteAccess::Open    ? Class::Open
                       : r.Access == mervane::RouteAccess::Staff ? Class::Staff
                                                                 : Class::Account;
    EXPECT_EQ(static_cast<int>(have), static_cast<int>(want)) << r.Path;
    // The browsers' listener refuses by the flag, the tablets' passes bytes over by the reader.
    EXPECT_EQ(r.RawBytesFollow, r.AnnouncedBytes != nullptr) << r.Path;
  }
}

TEST(AccessTable, EveryRouteForEverySenderFromBothAddresses) {
  ServerProcess server;
  // A real file, so that a download that is let through is told from one
  // that is refused (both would say filelen=0 for a missing file).
  const std::string file = server.WorkFolder() + "/access-check.txt";
  std::ofstream(file) << "hello";
  std::string travel = file;
  std::replace(travel.begin(), travel.end(), '/', '?');

  std::vector<std::string> paths;
  for (const mervane::RouteEntry& r : mervane::RouteTable)
    if (ServedToTablets(r)) paths.push_back(r.Path);
  // Logging out ends the session the rest of the pass needs: last.
  std::stable_partition(paths.begin(), paths.end(), [](const std::string& p) { return p != "/Account/LoginOut"; });

  int checked = 0;
  for (const Caller& who : kCallers) {
    std::unique_ptr<Client> session;
    if (who.LoggedIn) {
      session = std::make_unique<Client>(server.Port());
      ASSERT_EQ(JsonMember(session->Login(who.UserId), "resultCode"), "1") << who.Name;
    }
    // The other address first: what it does must not depend on the session
    // still being there, and the own-address pass ends with a logout.
    for (const char* from : {"127.0.0.2", "127.0.0.1"}) {
      Client c(server.Port(), from);
      ASSERT_TRUE(c.Connected()) << from;
      const bool own = who.LoggedIn && std::string(from) == "127.0.0.1";
      for (const std::string& path : paths) {
        SCOPED_TRACE(std::string(who.Name) + " from " + from + " on " + path);
        const Class cls = Expected(path);
        Verdict want = cls == Class::Open    ? Verdict::Served
                       : !own                ? Verdict::NotLoggedIn
                       : cls == Class::Staff && !who.Staff ? Verdict::NoAuthority
                                                           : Verdict::Served;
        c.Send(Request(path, who.UserId, BodyFor(path, travel)));
        Verdict got = Verdict::Odd;
        if (path == "/Download/PostFile") {
          // Refusals are the block with filelen=0; a download let through
          // sends the file's five bytes after it.
          std::string block = c.ReadExact(60);
          if (block.rfind("filelen=5", 0) == 0 && c.ReadExact(5) == "hello") got = Verdict::Served;
          if (block.rfind("filelen=0", 0) == 0) got = Verdict::NotLoggedIn;
        } else {
          Response r = c.Read();
          ASSERT_TRUE(r.Ok) << "no answer";
          ParsedJson j = ParseJson(r.Body);
          ASSERT_TRUE(j.Ok) << r.Body;
          const std::string msg = JsonMember(r.Body, "resultMsg");
          got = msg == "operation failure,not logged in"                  ? Verdict::NotLoggedIn
                : msg == "operation failure,no authority for this function" ? Verdict::NoAuthority
                                                                            : Verdict::Served;
        }
        EXPECT_STREQ(Name(got), Name(want));
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 37 * 2 * 4);
  std::printf("access checks: %d (37 routes x 4 senders x 2 addresses)\n", checked);
}

// Rows only browsers are served: a path that is the tablets' too keeps their
// access and transaction; the others the tablets' port does not know.
TEST(AccessTable, BrowserOnlyRowsAreUnknownToTheTabletsPort) {
  struct Row {
    const char* Path;
    mervane::RouteAccess Access;
    bool TabletsHaveIt;
    bool StreamsBody = false;  // its body goes to a file as it comes
  } const kRows[] = {
      {"/Export/ResultsCsv", mervane::RouteAccess::Staff, false},
      {"/Session/Me", mervane::RouteAccess::Open, false},  // checks the cookie's account itself
      {"/Download/PostFile", mervane::RouteAccess::Account, true},
      {"/Exam/StartExam", mervane::RouteAccess::Staff, false},
      {"/Exam/EndExam", mervane::RouteAccess::Staff, false},
      {"/Exam/DeleteExam", mervane::RouteAccess::Staff, false},
      {"/Exam/AddToExam", mervane::RouteAccess::Staff, false},
      {"/Upload/WebFile", mervane::RouteAccess::Staff, false, true},
      {"/Pad/TeacherMessage", mervane::RouteAccess::Staff, false},
      {"/Paper/List", mervane::RouteAccess::Staff, false},
      {"/Paper/Get", mervane::RouteAccess::Staff, false},
      {"/Paper/Create", mervane::RouteAccess::Staff, false},
      {"/Paper/Save", mervane::RouteAccess::Staff, false},
      {"/Paper/Delete", mervane::RouteAccess::Staff, false},
      {"/Paper/Import", mervane::RouteAccess::Staff, false},
      {"/Paper/Export", mervane::RouteAccess::Staff, false},
      {"/Class/RaisedHands", mervane::RouteAccess::Staff, false},
      {"/Class/HandDown", mervane::RouteAccess::Staff, false},
      {"/ClassList/List", mervane::RouteAccess::Staff, false},
      {"/ClassList/Save", mervane::RouteAccess::Staff, false},
      {"/ClassList/Remove", mervane::RouteAccess::Staff, false},
      {"/ClassList/NewPassword", mervane::RouteAccess::Staff, false},
      {"/ClassList/Import", mervane::RouteAccess::Staff, false},
      {"/ClassList/ImportProgress", mervane::RouteAccess::Staff, false},
      {"/ClassList/Export", mervane::RouteAccess::Staff, false},
      {"/Exam/Extend", mervane::RouteAccess::Staff, false},
      {"/Exam/StudentAnswers", mervane::RouteAccess::Staff, false},
      {"/Exam/ItemAnalysis", mervane::RouteAccess::Staff, false},
      {"/Exam/Regrade", mervane::RouteAccess::Staff, false},
  };
  size_t browserOnly = 0;
  for (const mervane::RouteEntry& r : mervane::RouteTable) browserOnly += !ServedToTablets(r);
  EXPECT_EQ(browserOnly, std::size(kRows));

  ServerProcess server;
  Client tablet(server.Port());
  ASSERT_EQ(JsonMember(tablet.Login("t1"), "resultCode"), "1");
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.Path);
    const mervane::RouteEntry* web = mervane::FindRoute(row.Path, mervane::kServedToBrowsers);
    const mervane::RouteEntry* own = mervane::FindRoute(row.Path, mervane::kServedToTablets);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->ServedTo, mervane::kServedToBrowsers);
    EXPECT_EQ(static_cast<int>(web->Access), static_cast<int>(row.Access));
    EXPECT_FALSE(web->RawDownload) << "a page cannot read a raw block";
    EXPECT_EQ(web->RawBytesFollow, row.StreamsBody);
    EXPECT_EQ(web->AnnouncedBytes != nullptr, row.StreamsBody) << "a refused body must be passed over";
    ASSERT_EQ(own != nullptr, row.TabletsHaveIt);
    if (own) {
      EXPECT_NE(own, web);
      EXPECT_EQ(static_cast<int>(own->Access), static_cast<int>(web->Access));
      EXPECT_EQ(own->InTransaction, web->InTransaction);
      continue;
    }
    tablet.Send(Request(row.Path, "t1", "recordid=x"));
    EXPECT_EQ(NextAfterMarker(tablet).Body, kMarkerAnswer) << "the tablets' port answered it";
  }
}
