// Whole-server tests of uploads and downloads that succeed: the notices, the
// answers, and the bytes that come back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "e2e/files_support.h"

using namespace files_e2e;

namespace {

class FileTransfer : public ::testing::Test {
 protected:
  std::string Work() { return std::filesystem::canonical(server.WorkFolder()).string(); }
  std::vector<std::vector<std::string>> Notices() {
    return QueryRows(server.DbPath(),
                     "SELECT FFromUser, FTargetUser, FOrderContent FROM Order_List WHERE FOrderType='sync_file_tea' "
                     "ORDER BY rowid");
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // The picture answer's resultData.
  static std::string PicturePath(const std::string& answer) {
    ParsedJson j = ParseJson(answer);
    EXPECT_TRUE(j.Ok) << answer;
    EXPECT_EQ(j.Root["resultCode"].asString(), "1") << answer;
    EXPECT_EQ(j.Root["resultTotal"].asInt(), 1) << answer;
    return j.Root["resultData"].asString();
  }
  ServerProcess server;
};

TEST_F(FileTransfer, FileInPiecesIsAnsweredOnceAndEachRecipientGetsItsNotice) {
  auto uploader = LoggedIn(server, "t1");
  const std::string file = Contents(3000000, 1);
  uploader->Send(Request("/Upload/PostFile", "t1", "s2,s3,s1&lesson.bin&3000000"));
  SendInPieces(*uploader, std::string_view(file).substr(0, file.size() - 1), 64 * 1024);
  ASSERT_TRUE(WaitForUploadBytes(server.WorkFolder(), "lesson.bin", file.size() - 1));
  ASSERT_TRUE(uploader->Silent(0ms)) << "answered before the file came";
  uploader->Send(file.substr(file.size() - 1));
  Response r = uploader->Read();
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Body, kNullSuccess);
  EXPECT_EQ(NextAfterMarker(*uploader).Body, kMarkerAnswer) << "answered twice";

  auto rows = Notices();
  ASSERT_EQ(rows.size(), 3u);
  const char* targets[] = {"s2", "s3", "s1"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i][0], "t1");
    EXPECT_EQ(rows[i][1], targets[i]);
    EXPECT_EQ(rows[i][2], rows[0][2]);
  }
  ParsedJson notice = ParseJson(mervane::UrlDecode(rows[0][2]));
  ASSERT_TRUE(notice.Ok) << rows[0][2];
  const std::string url = notice.Root["fileurl"].asString();
  EXPECT_EQ(notice.Root["filename"].asString(), "lesson.bin");
  EXPECT_EQ(url.find('/'), std::string::npos) << url;
  EXPECT_EQ(FromTravel(url).rfind(Work() + "/", 0), 0u) << url;
  EXPECT_EQ(Digest(ReadFile(FromTravel(url))), Digest(file));

  auto recipient = LoggedIn(server, "s2");
  Fetched got = Fetch(*recipient, "s2", url);
  EXPECT_EQ(got.Block, LengthBlock(file.size()));
  EXPECT_EQ(got.Data.size(), file.size());
  EXPECT_EQ(Digest(got.Data), Digest(file));
  EXPECT_EQ(NextAfterMarker(*recipient).Body, kMarkerAnswer) << "more than the file";
  // The connection carries requests again after the raw answer.
  EXPECT_EQ(JsonMember(recipient->Post("/Exam/GetNowTime", "s2", ""), "resultCode"), "1");
}

TEST_F(FileTransfer, EncodedAnnouncementDecodesNameAndRecipients) {
  auto uploader = LoggedIn(server, "t1");
  const std::string file = Contents(1000, 2);
  uploader->Send(Request("/Upload/PostFile", "t1", "s2%2Cs3&%E8%AF%BE+1.txt&1000", "NET: tablet AND url") + file);
  Response r = uploader->Read();
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Body, kNullSuccess);
  auto rows = Notices();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], "s2");
  EXPECT_EQ(rows[1][1], "s3");
  ParsedJson notice = ParseJson(mervane::UrlDecode(rows[0][2]));
  ASSERT_TRUE(notice.Ok);
  EXPECT_EQ(notice.Root["filename"].asString(), "\xE8\xAF\xBE 1.txt");
  EXPECT_EQ(Digest(ReadFile(FromTravel(notice.Root["fileurl"].asString()))), Digest(file));
}

TEST_F(FileTransfer, PictureAnswersItsPathAndThatPathDownloadsIt) {
  auto c = LoggedIn(server, "s1");
  const std::string picture = Contents(250000, 3);
  c->Send(Request("/Upload/Picture", "s1", "board.png&250000"));
  SendInPieces(*c, picture, 100000);
  Response r = c->Read();
  ASSERT_TRUE(r.Ok);
  const std::string path = PicturePath(r.Body);
  EXPECT_EQ(FromTravel(path).rfind(Work() + "/", 0), 0u) << path;
  EXPECT_EQ(path.substr(path.size() - 10), "?board.png");
  EXPECT_TRUE(Notices().empty());

  Fetched got = Fetch(*c, "s1", path);
  EXPECT_EQ(got.Block, LengthBlock(picture.size()));
  EXPECT_EQ(Digest(got.Data), Digest(picture));
}

TEST_F(FileTransfer, FileBytesInTheAnnouncementsWriteAndRequestsAfterThem) {
  // One write: announcement, file, and a request behind the file's last byte.
  auto c = LoggedIn(server, "s1");
  const std::string picture = Contents(5000, 4);
  c->Send(Request("/Upload/Picture", "s1", "a.bin&5000") + picture + Request("/Exam/GetNowTime", "s1", ""));
  Response first = c->Read(), second = c->Read();
  ASSERT_TRUE(first.Ok && second.Ok);
  const std::string path = PicturePath(first.Body);
  EXPECT_EQ(JsonMember(second.Body, "resultCode"), "1") << second.Body;
  EXPECT_EQ(Digest(ReadFile(FromTravel(path))), Digest(picture));
  EXPECT_EQ(NextAfterMarker(*c).Body, kMarkerAnswer);
}

TEST_F(FileTransfer, ZeroLengthUploadCompletesAtOnce) {
  auto c = LoggedIn(server, "t1");
  EXPECT_EQ(c->Post("/Upload/PostFile", "t1", "s2&empty.txt&0"), kNullSuccess);
  auto rows = Notices();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1], "s2");
  const std::string url = ParseJson(mervane::UrlDecode(rows[0][2])).Root["fileurl"].asString();
  EXPECT_TRUE(std::filesystem::is_regular_file(FromTravel(url)));
  EXPECT_EQ(std::filesystem::file_size(FromTravel(url)), 0u);

  // The next request on the connection is a request, not file bytes.
  std::string picture = c->Post("/Upload/Picture", "t1", "none.png&0");
  const std::string path = PicturePath(picture);
  Fetched got = Fetch(*c, "t1", path);
  EXPECT_EQ(got.Block, LengthBlock(0));
  EXPECT_EQ(NextAfterMarker(*c).Body, kMarkerAnswer);
}

TEST_F(FileTransfer, SameNameAtTheSameMomentBothSurvive) {
  auto a = LoggedIn(server, "s1");
  auto b = LoggedIn(server, "s2");
  const std::string fileA = Contents(3000, 5), fileB = Contents(3000, 6);
  const std::string reqA = Request("/Upload/Picture", "s1", "same.png&3000") + fileA;
  const std::string reqB = Request("/Upload/Picture", "s2", "same.png&3000") + fileB;
  a->Send(reqA);
  b->Send(reqB);
  Response ra = a->Read(), rb = b->Read();
  ASSERT_TRUE(ra.Ok && rb.Ok);
  const std::string pathA = PicturePath(ra.Body), pathB = PicturePath(rb.Body);
  EXPECT_NE(pathA, pathB);
  EXPECT_EQ(Digest(Fetch(*a, "s1", pathA).Data), Digest(fileA));
  EXPECT_EQ(Digest(Fetch(*b, "s2", pathB).Data), Digest(fileB));
}

}  // namespace
