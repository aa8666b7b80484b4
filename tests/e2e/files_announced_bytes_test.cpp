// The bytes an upload announces are the file's, never requests: a sender
// with a live session gets its upload whether or not it still holds a slot
// (after a restart, whatever letter case its USERID header has), and when an
// announcement is refused its bytes are passed over, or the connection closed
// when it does not say how many there are.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "e2e/files_support.h"

using namespace files_e2e;

namespace {

int64_t Commands(const ServerProcess& server) { return QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Order_List"); }

void QueueSomeCommands(const ServerProcess& server) {
  Exec(server.DbPath(),
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<20) "
       "INSERT INTO Order_List (FID, FPID, FFromUser, FTargetUser, FOrderType, FOrderContent, FPostDate) "
       "SELECT 'queued-'||i, '', 't1', 's2', 'lock', 'true', '2024-01-01 08:00:00' FROM n");
}

// A "file" whose content is a request that would empty the command queue.
std::string Payload() { return Request("/Pad/EndOrderComplete", "t1", ""); }

std::string Announce(const std::string& user, const std::string& name, const std::string& length) {
  return Request("/Upload/PostFile", user, "s1&" + name + "&" + length);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The one file under the work folder, or "".
std::string OnlyUpload(const ServerProcess& server) {
  std::vector<std::string> entries = WorkEntries(server.WorkFolder());
  for (const std::string& e : entries)
    if (e.find('/') != std::string::npos) return server.WorkFolder() + "/" + e;
  return "";
}

// Announces the payload as a file for s1 from user on c, then sends it: it is
// stored as the one upload and queues one notice, and none of its bytes run.
void ExpectUploadRuns(const ServerProcess& server, Client& c, const std::string& user) {
  const int64_t before = Commands(server);
  c.Send(Announce(user, "notes.txt", std::to_string(Payload().size())) + Payload());
  Response r = c.Read();
  ASSERT_TRUE(r.Ok) << "the upload was not answered";
  EXPECT_EQ(r.Body, kNullSuccess);
  EXPECT_EQ(Commands(server), before + 1) << "the file's bytes ran as a request";  // one notice for s1
  EXPECT_EQ(ReadWhole(OnlyUpload(server)), Payload());
}

}  // namespace

TEST(AnnouncedBytes, AfterARestartALiveSessionsUploadRuns) {
  ServerProcess server;
  {
    Client teacher(server.Port());
    ASSERT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
  }
  server.Restart();  // the session lives on; the slots are gone
  QueueSomeCommands(server);
  Client teacher(server.Port());
  ExpectUploadRuns(server, teacher, "t1");
}

TEST(AnnouncedBytes, AfterThePresenceSweepALiveSessionsUploadRuns) {
  ServerProcess server(ServerOptions{true, {"--test-presence-timeout-ms", "1000"}});
  QueueSomeCommands(server);
  Client teacher(server.Port());
  ASSERT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
  // No poll: the sweep takes the account offline and frees its slot.
  bool swept = false;
  for (int i = 0; i < 600 && !swept; ++i) {
    swept = QueryInt(server.DbPath(), "SELECT FIsOnline FROM User_Pad WHERE FUserId='t1'") == 0;
    if (!swept) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(swept);
  ExpectUploadRuns(server, teacher, "t1");
}

TEST(AnnouncedBytes, AUserIdInOtherLetterCaseUploadsUnderItsAccount) {
  ServerProcess server;
  QueueSomeCommands(server);
  Client teacher(server.Port());
  ASSERT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
  ASSERT_NO_FATAL_FAILURE(ExpectUploadRuns(server, teacher, "T1"));
  EXPECT_EQ(QueryInt(server.DbPath(), "SELECT COUNT(*) FROM Order_List WHERE FOrderType='sync_file_tea' AND "
                                      "FFromUser='t1' COLLATE BINARY"),
            1);
}

TEST(AnnouncedBytes, RefusedAnnouncementsPassTheirBytesOver) {
  ServerProcess server;
  QueueSomeCommands(server);
  Client teacher(server.Port());
  ASSERT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
  const std::string n = std::to_string(Payload().size());
  struct Case {
    const char* Name;
    std::string Announcement;
    std::string Answer;
    bool Closed;  // the length cannot be known
  } cases[] = {
      {"a name with a slash", Announce("t1", "a/b.txt", n), kInvalidParameter, false},
      {"a sender without a session", Announce("s20", "notes.txt", n), kNotLoggedIn, false},
      {"a picture named \"..\"", Request("/Upload/Picture", "t1", "..&" + n), kInvalidParameter, false},
      {"a length that is no number", Announce("t1", "notes.txt", "many"), kInvalidParameter, true},
      {"a length past the limit", Announce("t1", "notes.txt", "99999999999"), kInvalidParameter, true},
  };
  const int64_t before = Commands(server);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Name);
    Client c(server.Port());
    c.Send(k.Announcement + Payload() + Request("/Exam/GetNowTime", "t1", ""));
    Response r = c.Read();
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Body, k.Answer);
    if (k.Closed) {
      EXPECT_TRUE(c.WaitClosed());
    } else {
      Response next = c.Read();
      ASSERT_TRUE(next.Ok) << "the request after the bytes was lost";
      EXPECT_EQ(JsonMember(next.Body, "resultCode"), "1") << next.Body;
      EXPECT_EQ(NextAfterMarker(c).Body, kMarkerAnswer);
    }
    EXPECT_EQ(Commands(server), before) << "the announced bytes ran as a request";
  }
  EXPECT_EQ(OnlyUpload(server), "");
}
