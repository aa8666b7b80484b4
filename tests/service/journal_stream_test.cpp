#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "service/journal_stream.h"

using namespace mervane;

// Under systemd JOURNAL_STREAM names stderr's device and inode; a descriptor
// that is not that stream (stderr redirected by hand) still gets the lines.
TEST(JournalStream, OnlyTheNamedDeviceAndInodeCount) {
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat st{};
  ASSERT_EQ(fstat(fd, &st), 0);
  const std::string self = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  const std::string trailing = self + "x";
  const std::string other = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino + 1);
  struct Case {
    const char* value;
    bool journal;
  } cases[] = {{self.c_str(), true}, {other.c_str(), false}, {nullptr, false}, {"", false},
               {"garbage", false},   {trailing.c_str(), false}};
  for (const Case& c : cases) EXPECT_EQ(IsJournalStream(fd, c.value), c.journal) << (c.value ? c.value : "(unset)");
  close(fd);
}
