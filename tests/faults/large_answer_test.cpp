// Large report answers with the work folder's disk full (a tmpfs mounted on
// it): an answer arrives whole or as a clear failure, never a closed
// connection, and many readers of one answer do not each cost its size.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "faults/fault_support.h"
#include "scratch_folder.h"

using namespace faults;

namespace {

const std::string kDbErrorAnswer = Failure("operation failure,database error");

// A tmpfs of size mounted on dir (made if missing) for the test's length.
struct MountOn {
  MountOn(const std::string& dir, const std::string& size) : dir(dir) {
    std::filesystem::create_directories(dir);
    const std::string options = "size=" + size + ",mode=0755";
    ok = mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!ok) error = std::strerror(errno);
  }
  ~MountOn() {
    if (ok) umount2(dir.c_str(), MNT_DETACH);
  }
  std::string dir, error;
  bool ok = false;
};

// An exam record of `papers` student papers with 100 answers each; every
// answer carries a long subject, so that its results answer is large.
void SeedRecord(const std::string& db, const std::string& record, int papers) {
  Exec(db, "INSERT OR IGNORE INTO Exam_Papers VALUES ('wide', 'Wide paper', 'test', 45, '2017-05-01 08:00:00');"
           "INSERT OR IGNORE INTO Exam_Questions (FID, FPaperID, FSubject, FOptionA, FOptionB, FScore, FAnswer, "
           "FType, FOrderBy) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n WHERE i+1<100) "
           "SELECT 'wq'||i, 'wide', 'Question '||i, 'first', 'second', 1, 'A', 'single', i FROM n;");
  Exec(db, "INSERT INTO Exam_Record (FID, FPaperID, FPaperName, FName, FUserID) VALUES ('" + record +
               "', 'wide', 'Wide paper', 'Wide', 't1');"
               "INSERT INTO Exam_StudentPaper (FID, FPaperID, FPaperName, FStudentID, FRecordID, FTime, "
               "FTotalScore, FStudentScore, FIsPost) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM n "
               "WHERE i+1<" + std::to_string(papers) + ") SELECT '" + record + "-'||i, 'wide', 'Wide paper', "
               "'x'||i, '" + record + "', 45, 100, 0, 1 FROM n;"
               "INSERT INTO Exam_StudentAnswer (FID, FStudentPaperID, FQuestionID, FRecordID, FSubject, FOptionA, "
               "FOptionB, FScore, FAnswer, FType, FStudentAnswer, FStudentScore) SELECT p.FID||q.FID, p.FID, q.FID, '" +
               record + "', q.FSubject||' '||hex(zeroblob(120)), 'first', 'second', 1, 'A', 'single', 'B', 0 "
               "FROM Exam_StudentPaper p, Exam_Questions q WHERE p.FRecordID='" + record + "' AND q.FPaperID='wide'");
}

Response Results(Client& c, const std::string& record) {
  c.Send(Request("/Exam/GetExamPaperResult", "t1", "recordid=" + record));
  return c.Read(std::chrono::seconds(60));
}

void ResetPeak(pid_t pid) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

}  // namespace

TEST(Faults, LargeAnswersWithTheWorkFolderFullArriveWholeOrAsAClearFailure) {
  const std::string dir = NewScratchFolder("bigans");
  FolderServer server(dir);
  auto work = std::make_unique<MountOn>(server.WorkFolder(), "160m");
  if (!work->ok)
    GTEST_SKIP() << "needs a tmpfs on the work folder, which this process may not mount (" << work->error << ")";
  SeedRecord(server.DbPath(), "mid", 300);    // about 10 MB of answer
  SeedRecord(server.DbPath(), "huge", 2400);  // past the 64 MiB output cap
  server.Start();
  Client teacher(server.Port());
  ASSERT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
  // While the folder takes them: the answers as they should be.
  const Response mid = Results(teacher, "mid");
  ASSERT_TRUE(mid.Ok);
  ASSERT_GT(mid.Body.size(), 8u << 20);
  const Response huge = Results(teacher, "huge");
  ASSERT_TRUE(huge.Ok);
  ASSERT_GT(huge.Body.size(), 64u << 20);

  ASSERT_GT(FillUp(server.WorkFolder() + "/filler"), 0u);
  // A commit, so that no answer made before is given again.
  Exec(server.DbPath(), "INSERT INTO Exam_Papers (FID) VALUES ('tick'); DELETE FROM Exam_Papers WHERE FID='tick'");
  const Response full = Results(teacher, "huge");
  EXPECT_TRUE(full.Ok) << "no answer with the folder full";
  EXPECT_TRUE(full.Body == huge.Body || full.Body == kDbErrorAnswer) << full.Body.substr(0, 200);

  // Eight teachers read one answer at once: it is made and held once.
  constexpr int kReaders = 8;
  std::vector<std::unique_ptr<Client>> readers;
  for (int i = 0; i < kReaders; ++i) readers.push_back(std::make_unique<Client>(server.Port()));  // t1's session
  ResetPeak(server.Pid());
  const int64_t before = StatusKiB(server.Pid(), "VmRSS");
  for (auto& r : readers) r->Send(Request("/Exam/GetExamPaperResult", "t1", "recordid=mid"));
  for (auto& r : readers) {
    Response got = r->Read(std::chrono::seconds(60));
    ASSERT_TRUE(got.Ok);
    EXPECT_EQ(got.Body.size(), mid.Body.size());
    EXPECT_TRUE(got.Body == mid.Body);
  }
  const int64_t peak = StatusKiB(server.Pid(), "VmHWM");
  std::printf("%d readers of a %zu-byte answer, folder full: server peak %lld KiB, %lld KiB before\n", kReaders,
              mid.Body.size(), static_cast<long long>(peak), static_cast<long long>(before));
  EXPECT_LT(peak - before, static_cast<int64_t>(2 * mid.Body.size() / 1024)) << "each reader cost the answer's size";
  // Held in memory files, which the peak above does not show: made once.
  size_t made = 0;
  for (size_t at = 0; (at = server.Log().find("answer being made for another reader", at)) != std::string::npos; ++at)
    ++made;
  EXPECT_EQ(made, static_cast<size_t>(kReaders - 1)) << server.Log();
  EXPECT_TRUE(server.Alive());
  EXPECT_EQ(server.Stop(), 0);
  work.reset();
  std::filesystem::remove_all(dir);
}
