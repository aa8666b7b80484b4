// Where a report's body goes: the answer in memory while small, then a file of
// the spool folder, else a memory file; past the memory cap with no folder to
// take it, a failure rather than an answer built whole in memory.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "front/snapshot_answer.h"
#include "scratch_folder.h"

using namespace mervane;

namespace {

std::string ReadAll(int fd, uint64_t length) {
  std::string out(length, '\0');
  return pread(fd, out.data(), out.size(), 0) == static_cast<ssize_t>(out.size()) ? out : "(short)";
}

}  // namespace

TEST(BodyWriter, LargeBodiesGoToAFileOrFailPastTheMemoryCap) {
  const std::string folder = NewScratchFolder("body");
  struct Case {
    const char* Name;
    std::string Folder;
    size_t Pieces;  // of 100 KB
    uint64_t Cap;
    bool InFile;  // else the whole body in Bytes
    bool Fails;
  } const kCases[] = {
      {"small, in memory", folder, 5, 64u << 20, false, false},
      {"large, the folder's file", folder, 40, 1u << 20, true, false},  // the cap is for memory only
      {"large, no folder: a memory file", folder + "/missing", 40, 64u << 20, true, false},
      {"no folder and past the cap", folder + "/missing", 40, 2u << 20, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Name);
    SnapshotAnswer answer;
    answer.SpoolFolder = c.Folder;
    answer.SpoolFrom = 1u << 20;
    answer.MemoryCap = c.Cap;
    std::string expected;
    bool failed = false;
    try {
      BodyWriter body(answer);
      for (size_t i = 0; i < c.Pieces; ++i) {
        const std::u16string piece(100 * 1024, static_cast<char16_t>(u'a' + i % 26));
        body.Append(piece);
        expected += std::string(piece.size(), static_cast<char>('a' + i % 26));
      }
      body.Finish();
    } catch (const AnswerTooLarge&) {
      failed = true;
    }
    EXPECT_EQ(failed, c.Fails);
    if (c.Fails) continue;
    EXPECT_EQ(answer.BodyFd >= 0, c.InFile);
    if (answer.BodyFd >= 0) {
      EXPECT_EQ(answer.Bytes, "");  // the head is the listener's to write
      EXPECT_EQ(answer.BodyLength, expected.size());
      EXPECT_TRUE(ReadAll(answer.BodyFd, answer.BodyLength) == expected);
    } else {
      EXPECT_TRUE(answer.Bytes == expected);
    }
  }
  // Unnamed files only: nothing is left in the folder.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::filesystem::remove_all(folder);
}
