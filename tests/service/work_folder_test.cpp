#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/log.h"
#include "front/my_server.h"
#include "service/watchdog.h"
#include "service/work_folder.h"
#include "scratch_folder.h"

using namespace mervane;
namespace fs = std::filesystem;

namespace {

class WorkFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = NewScratchFolder("work");
    work = root + "/work";
    outside = root + "/outside";
    LogSetStderr(true);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  static void Touch(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  static void Mark(const std::string& folder) { Touch(fs::path(folder) / kWorkMark, ""); }

  // Every path under folder, relative to it, links not followed.
  static std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(folder)) out.insert(fs::relative(e.path(), folder).string());
    return out;
  }

  FolderOutcome Prepare(std::string* log = nullptr) {
    testing::internal::CaptureStderr();
    FolderOutcome out = PrepareWorkFolder(work);
    std::string text = testing::internal::GetCapturedStderr();
    if (log) *log = text;
    return out;
  }

  std::string root, work, outside;
};

TEST_F(WorkFolderTest, MissingFolderIsCreatedWithItsParentsAndMarked) {
  work = root + "/a/b/work";
  FolderOutcome out = Prepare();
  EXPECT_TRUE(out.Ready);
  EXPECT_FALSE(out.LeftAlone);
  EXPECT_EQ(Entries(work), std::set<std::string>{kWorkMark});
  EXPECT_TRUE(fs::is_regular_file(fs::path(work) / kWorkMark));
}

TEST_F(WorkFolderTest, EmptyFolderGetsTheMarkAndIsEmptiedNextTime) {
  fs::create_directories(work);
  EXPECT_TRUE(Prepare().Ready);
  EXPECT_EQ(Entries(work), std::set<std::string>{kWorkMark});

  Touch(work + "/upload.png");
  FolderOutcome again = Prepare();
  EXPECT_EQ(again.Deleted, 1);
  EXPECT_EQ(Entries(work), std::set<std::string>{kWorkMark});
}

TEST_F(WorkFolderTest, MarkedFolderWithNestedFilesAndFoldersIsEmptied) {
  Mark(work);
  Touch(work + "/top.txt");
  Touch(work + "/.hidden");
  Touch(work + "/a/one.txt");
  Touch(work + "/a/b/c/deep.bin");
  fs::create_directories(work + "/empty/inner");
  ASSERT_EQ(mkfifo((work + "/a/pipe").c_str(), 0600), 0);

  FolderOutcome out = Prepare();
  EXPECT_TRUE(out.Ready);
  EXPECT_FALSE(out.LeftAlone);
  EXPECT_EQ(out.Failures, 0);
  EXPECT_EQ(out.Deleted, 10);  // 4 files, the fifo and 5 folders
  EXPECT_EQ(Entries(work), std::set<std::string>{kWorkMark});
}

TEST_F(WorkFolderTest, UnmarkedNonEmptyFolderIsLeftAloneWithALogLine) {
  Touch(work + "/thesis.docx");
  Touch(work + "/photos/2023/cat.jpg");
  auto before = Entries(work);

  std::string log;
  FolderOutcome out = Prepare(&log);
  EXPECT_TRUE(out.Ready);
  EXPECT_TRUE(out.LeftAlone);
  EXPECT_EQ(out.Deleted, 0);
  EXPECT_EQ(Entries(work), before);
  EXPECT_NE(log.find(work), std::string::npos) << log;
  EXPECT_NE(log.find("left as it is"), std::string::npos) << log;
}

TEST_F(WorkFolderTest, OnlyARegularFileCountsAsTheMark) {
  struct Case {
    const char* What;
    void (*Make)(const std::string& work, const std::string& outside);
  } cases[] = {
      {"mark is a folder", [](const std::string& w, const std::string&) { fs::create_directories(w + "/" + kWorkMark); }},
      {"mark is a link to a file",
       [](const std::string& w, const std::string& o) {
         Touch(o + "/mark");
         fs::create_symlink(o + "/mark", w + "/" + kWorkMark);
       }},
  };
  for (const Case& c : cases) {
    fs::remove_all(root);
    fs::create_directories(work);
    c.Make(work, outside);
    Touch(work + "/keep.txt");
    FolderOutcome out = Prepare();
    EXPECT_TRUE(out.LeftAlone) << c.What;
    EXPECT_TRUE(fs::exists(work + "/keep.txt")) << c.What;
  }
}

TEST_F(WorkFolderTest, SymbolicLinksAreRemovedNeverFollowed) {
  Touch(outside + "/precious.txt");
  Touch(outside + "/sub/also.txt");
  auto outsideBefore = Entries(outside);

  Mark(work);
  fs::create_directories(work + "/nested");
  fs::create_directory_symlink(outside, work + "/to-folder");
  fs::create_directory_symlink(outside + "/sub", work + "/nested/to-sub");
  fs::create_symlink(outside + "/precious.txt", work + "/to-file");
  fs::create_symlink(root + "/nowhere", work + "/dangling");

  FolderOutcome out = Prepare();
  EXPECT_EQ(out.Failures, 0);
  EXPECT_EQ(Entries(work), std::set<std::string>{kWorkMark});
  EXPECT_EQ(Entries(outside), outsideBefore);
  std::ifstream f(outside + "/precious.txt");
  std::string text;
  f >> text;
  EXPECT_EQ(text, "x");
}

TEST_F(WorkFolderTest, EntryThatCannotBeDeletedIsLoggedAndTheRestGoes) {
  Mark(work);
  Touch(work + "/a/stuck.txt");
  Touch(work + "/a/free.txt");
  Touch(work + "/z.txt");
  std::string stuck = work + "/a/stuck.txt";
  // Root ignores permission bits, so the immutable attribute makes the file stick.
  int fd = open(stuck.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  bool pinned = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!pinned) {
    close(fd);
    GTEST_SKIP() << "cannot make a file undeletable here (no immutable attribute on this file system or no "
                    "CAP_LINUX_IMMUTABLE)";
  }

  std::string log;
  FolderOutcome out = Prepare(&log);
  flags &= ~FS_IMMUTABLE_FL;
  ioctl(fd, FS_IOC_SETFLAGS, &flags);
  close(fd);

  EXPECT_EQ(out.Failures, 1);
  EXPECT_EQ(Entries(work), (std::set<std::string>{kWorkMark, "a", "a/stuck.txt"}));
  EXPECT_NE(log.find(stuck), std::string::npos) << log;
}

TEST_F(WorkFolderTest, PathThatIsAFileIsNotUsableAndNotTouched) {
  Touch(work, "not a folder");
  std::string log;
  FolderOutcome out = Prepare(&log);
  EXPECT_FALSE(out.Ready);
  EXPECT_TRUE(fs::is_regular_file(work));
  EXPECT_NE(log.find(work), std::string::npos) << log;
}

TEST_F(WorkFolderTest, PrepareFoldersSetsTheServersWorkFolder) {
  Settings s;
  s.WorkFolder = work;
  CMyServer server(s);
  server.WorkFolder.clear();
  Touch(work + "/old.txt");
  Mark(work);
  PrepareFolders(server);
  EXPECT_EQ(server.WorkFolder, work);
  EXPECT_EQ(Entries(work), std::set<std::string>{kWorkMark});
}

}  // namespace
