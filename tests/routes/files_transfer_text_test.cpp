#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/text.h"
#include "routes/files/download_file.h"
#include "routes/files/transfer_text.h"
#include "scratch_folder.h"

using namespace mervane;

TEST(FileNames, OnlyPlainNamesPass) {
  struct Case {
    std::u16string name;
    bool ok;
  } cases[] = {
      {u"a.txt", true},
      {u".hidden", true},
      {u"...", true},
      {u"lesson 3 (final).pdf", true},
      {u"", false},
      {u".", false},
      {u"..", false},
      {u"../x", false},
      {u"a/b", false},
      {u"a\\b", false},
      {u"..\\x", false},
      {u"a?b.txt", false},
      {u"?", false},
      {std::u16string(u"a\0b", 3), false},
      {std::u16string(255, u'x'), true},
      {std::u16string(256, u'x'), false},
      {std::u16string(85, u'\u4e2d'), true},   // 255 bytes in UTF-8
      {std::u16string(86, u'\u4e2d'), false},  // 258 bytes
  };
  for (const Case& c : cases) EXPECT_EQ(IsPlainFileName(c.name), c.ok) << WideToUtf8(c.name);
}

TEST(FileNames, LengthsAreDecimalAndBounded) {
  EXPECT_EQ(ParseUploadLength("0", 100), 0);
  EXPECT_EQ(ParseUploadLength("100", 100), 100);
  EXPECT_EQ(ParseUploadLength(" 42\r\n", 100), 42);
  EXPECT_EQ(ParseUploadLength("3000000", 2147483647), 3000000);
  for (const char* bad : {"", " ", "101", "-1", "+5", "12a", "0x10", "1 2", "99999999999999999999999"})
    EXPECT_FALSE(ParseUploadLength(bad, 100)) << bad;
}

TEST(TravelPaths, SeparatorsBecomeQuestionMarksBothWays) {
  EXPECT_EQ(ToTravelPath(u"/a/b/c.txt"), u"?a?b?c.txt");
  EXPECT_EQ(FromTravelPath(u"?a?b?c.txt"), u"/a/b/c.txt");
}

TEST(TravelPaths, NoticeIsEncodedJsonWithEscapedName) {
  EXPECT_EQ(SyncFileContent(u"?w?1?a b.txt", u"a b.txt"),
            "%7B%22fileurl%22%3A%22%3Fw%3F1%3Fa+b.txt%22%2C%22filename%22%3A%22a+b.txt%22%7D");
  EXPECT_EQ(UrlDecode(SyncFileContent(u"?w?1?say \"hi\".txt", u"say \"hi\".txt")),
            R"({"fileurl":"?w?1?say \"hi\".txt","filename":"say \"hi\".txt"})");
}

class DownloadFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = NewScratchFolder("dl");
    work = dir + "/work";
    std::filesystem::create_directories(work + "/123");
    std::filesystem::create_directories(work + "/sub");
    Write(work + "/123/a.txt", "hello");
    Write(work + "/123/empty.txt", "");
    Write(dir + "/secret.db", "private");
    std::filesystem::create_directories(work + "-other/123");  // shares the work folder's prefix
    Write(work + "-other/123/a.txt", "other");
    std::filesystem::create_symlink(dir + "/secret.db", work + "/123/link-out");
    std::filesystem::create_symlink(work + "/123/a.txt", work + "/123/link-in");
    std::filesystem::create_directory_symlink(work, dir + "/work-link");
    mkfifo((work + "/123/fifo").c_str(), 0644);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  // The size served, or -1 when refused.
  int64_t Served(const std::string& folder, const std::string& requested) {
    int64_t size = -7;
    int fd = OpenDownload(folder, requested, size);
    if (fd < 0) return -1;
    close(fd);
    return size;
  }
  std::string dir, work;
};

TEST_F(DownloadFiles, RegularFilesInsideTheWorkFolderOnly) {
  EXPECT_EQ(Served(work, work + "/123/a.txt"), 5);
  EXPECT_EQ(Served(work, work + "/123/empty.txt"), 0);
  EXPECT_EQ(Served(work, work + "/123/link-in"), 5);            // a link that stays inside
  EXPECT_EQ(Served(dir + "/work-link", work + "/123/a.txt"), 5);  // the folder reached through a link
  EXPECT_EQ(Served(work, dir + "/work-link/123/a.txt"), 5);
  for (std::string refused : {work + "/123/link-out", work + "/123/../../secret.db", dir + "/secret.db",
                              std::string("/etc/passwd"), work, work + "/", work + "/sub", work + "/123/fifo",
                              work + "/123/missing", std::string(""), std::string("123/a.txt"),
                              work + "-other/123/a.txt"})
    EXPECT_EQ(Served(work, refused), -1) << refused;
}

TEST_F(DownloadFiles, NothingWhenTheWorkFolderIsMissing) {
  EXPECT_EQ(Served(dir + "/gone", work + "/123/a.txt"), -1);
}
