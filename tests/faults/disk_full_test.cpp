// The disk fills up under the database and the work folder (a small tmpfs
// holding both): exam requests answer "operation failure,database error",
// uploads their own failure, nothing is half-written, and the server carries
// on once there is space again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "e2e/badclient_probe.h"
#include "faults/fault_support.h"

using namespace faults;

namespace {

const std::string kDbError = "operation failure,database error";

// Announces and sends a file of n bytes from s7 to s1; the answer's message
// ("" on success), or "(none)" when no answer came.
std::string Upload(Client& c, const std::string& name, size_t n) {
  c.Send(Request("/Upload/PostFile", "s7", "s1&" + name + "&" + std::to_string(n)));
  c.Send(std::string(n, 'u'));
  Response r = c.Read(std::chrono::seconds(20));
  if (!r.Ok) return "(none)";
  return JsonMember(r.Body, "resultCode") == "1" ? "" : JsonMember(r.Body, "resultMsg");
}

size_t FilesUnder(const std::string& dir) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file() && it->path().filename() != ".mervane-work") ++n;
  return n;
}

}  // namespace

TEST(Faults, DiskFullRefusesCleanlyAndRecovers) {
  TmpfsMount disk("24m");
  if (!disk.Ok())
    GTEST_SKIP() << "needs a small tmpfs for the database and the work folder, which this process may not mount ("
                 << disk.Error() << "); run the fault tests as root to include it";
  const std::string dir = disk.Dir() + "/mervane";
  FolderServer server(dir);
  server.Start();
  ExamClass cls(server.Port(), 6);
  ASSERT_TRUE(cls.LogIn());
  Client uploader(server.Port());
  ASSERT_EQ(JsonMember(uploader.Login("s7"), "resultCode"), "1");
  for (int i = 0; i < 3; ++i) {
    bool acked = false;
    ASSERT_TRUE(cls.Start("before-" + std::to_string(i), &acked) && acked) << cls.LastAnswer;
    ASSERT_TRUE(cls.AnswerEverything());
  }
  ASSERT_EQ(Upload(uploader, "before.bin", 4096), "");
  Probe probe(server.Port());

  // Full: every byte the tmpfs has left goes to a filler file.
  const std::string filler = disk.Dir() + "/filler";
  const size_t filled = FillUp(filler);
  ASSERT_GT(filled, 0u);
  int tries = 0;
  for (int i = 0; i < 20; ++i, ++tries) {
    bool acked = false;
    ASSERT_TRUE(cls.Start("full-" + std::to_string(i), &acked)) << "no answer while the disk was full";
    if (!acked) {
      EXPECT_EQ(JsonMember(cls.LastAnswer, "resultMsg"), kDbError);
    }
    ASSERT_TRUE(cls.AnswerEverything()) << "no answer while the disk was full";
  }
  EXPECT_GT(cls.StartsRefused.size(), 0u) << "the disk never filled up";
  for (const auto& [msg, count] : cls.Refusals)
    EXPECT_TRUE(msg == kDbError || msg == "operation failure,please do not submit again") << msg << " x" << count;

  // An upload that cannot be stored is refused and leaves nothing behind.
  const size_t filesBefore = FilesUnder(server.WorkFolder());
  const std::string refused = Upload(uploader, "full.bin", 256 * 1024);
  EXPECT_TRUE(refused == "operation failure,cannot write the file" || refused == "operation failure,cannot create the file" ||
              refused == kDbError)
      << refused;
  EXPECT_EQ(FilesUnder(server.WorkFolder()), filesBefore) << "a partial upload stayed";
  EXPECT_TRUE(probe.SeesMoreAnswers()) << "the open route stopped answering";
  EXPECT_TRUE(server.Alive());

  // Space again: everything works, and what was refused is not there.
  std::filesystem::remove(filler);
  bool acked = false;
  ASSERT_TRUE(cls.Start("after", &acked));
  EXPECT_TRUE(acked) << cls.LastAnswer;
  ASSERT_TRUE(cls.AnswerEverything());
  Client again(server.Port());
  ASSERT_EQ(JsonMember(again.Login("s8"), "resultCode"), "1");
  again.Send(Request("/Upload/PostFile", "s8", "s1&after.bin&4096") + std::string(4096, 'a'));
  EXPECT_EQ(JsonMember(again.Read().Body, "resultCode"), "1");
  probe.Stop();
  EXPECT_EQ(probe.Failed(), 0);

  EXPECT_EQ(IntegrityCheck(server.DbPath()), "ok");
  for (const std::string& p : CheckExamTables(server.DbPath(), cls)) ADD_FAILURE() << p;
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(IntegrityCheck(server.DbPath()), "ok");
  std::printf("disk full: %d exam starts tried while full, %zu refused with the database error, %d refusals in all; "
              "upload refused with \"%s\"; all recovered\n",
              tries, cls.StartsRefused.size(), [&] {
                int n = 0;
                for (const auto& [m, c] : cls.Refusals) n += c;
                return n;
              }(), refused.c_str());
}
