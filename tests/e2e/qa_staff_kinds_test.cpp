// /Pad/QA carries questions and answers; a student must not slip the kinds
// that only the staff routes queue (lock, black screen, exam start ...) into
// it, nor those the server makes itself from other routes (a file's notice,
// a login, a raised hand).
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/harness.h"

using namespace e2e;

namespace {

std::string Qa(const std::string& type) {
  return "qa=[{\"userid\":\"s2\",\"msg\":\"hi\",\"type\":\"Question_QA\"},"
         "{\"userid\":\"s2\",\"msg\":\"\",\"type\":\"" + type + "\"}]";
}

// What the requests queued (for s2; the server's own notices go to teachers).
int64_t Queued(const ServerProcess& server) {
  return QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Order_List WHERE FTargetUser='s2'");
}

const char* const kStaffKinds[] = {"lock_stu",        "unlock_stu",        "sync_stu",
                                   "unsync_stu",      "blackscreen_stu",   "unblackscreen_stu",
                                   "startdotest",     "take_up_student_paper", "look_stu_db_locus",
                                   "sync_file_tea",   "student_online",    "handup_stu"};
// Staff kinds only pages know: queued only for an account signed in by browser alone.
const char* const kPageStaffKinds[] = {"examtime_stu"};

}  // namespace

TEST(QaStaffKinds, AStudentSendingAStaffKindIsRefusedAndNothingIsQueued) {
  ServerProcess server;
  Client s1(server.Port());
  ASSERT_EQ(JsonMember(s1.Login("s1"), "resultCode"), "1");
  std::vector<std::string> kinds(std::begin(kStaffKinds), std::end(kStaffKinds));
  kinds.insert(kinds.end(), std::begin(kPageStaffKinds), std::end(kPageStaffKinds));
  for (std::string kind : kinds) {
    std::string upper = kind;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const std::string& spelt : {kind, " " + kind, upper}) {
      SCOPED_TRACE("'" + spelt + "'");
      EXPECT_EQ(s1.Post("/Pad/QA", "s1", Qa(spelt)), kNoAuthority);
      EXPECT_EQ(Queued(server), 0);
    }
  }
  // Questions and answers still go through, also kinds that merely contain a staff kind.
  EXPECT_EQ(s1.Post("/Pad/QA", "s1", Qa("Answer_QA")), kNullSuccess);
  EXPECT_EQ(s1.Post("/Pad/QA", "s1", Qa("lock_stu_note")), kNullSuccess);
  EXPECT_EQ(Queued(server), 4);
}

TEST(QaStaffKinds, StaffAndThePcKeepEveryKind) {
  ServerProcess server;
  Client t1(server.Port()), pc(server.Port());
  ASSERT_EQ(JsonMember(t1.Login("t1"), "resultCode"), "1");
  ASSERT_EQ(JsonMember(pc.Login("PC01"), "resultCode"), "1");
  int64_t expected = 0;
  for (const char* kind : kStaffKinds) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(t1.Post("/Pad/QA", "t1", Qa(kind)), kNullSuccess);
    EXPECT_EQ(pc.Post("/Pad/QA", "PC01", Qa(kind)), kNullSuccess);
    expected += 4;
  }
  EXPECT_EQ(Queued(server), expected);
}
