#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "front/typed_answer.h"

using mervane::TypedAnswer;

namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// An answer with the read end of a fresh pipe as its file; the write end is closed.
TypedAnswer WithFile(int& fd) {
  int p[2];
  EXPECT_EQ(pipe(p), 0);
  close(p[1]);
  fd = p[0];
  TypedAnswer a = mervane::BlockAnswer("filelen=1");
  a.File = fd;
  a.FileSize = 1;
  return a;
}

}  // namespace

// A download's answer may be dropped (its connection went) or replaced (the
// commit failed): its file must not stay open for the life of the process.
TEST(TypedAnswer, OwnsItsFileUntilADialectTakesIt) {
  int fd = -1;
  {
    TypedAnswer dropped = WithFile(fd);
    ASSERT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd)) << "dropped";

  std::optional<TypedAnswer> reply = WithFile(fd);
  reply = mervane::BlockAnswer("filelen=0");
  EXPECT_FALSE(IsOpen(fd)) << "replaced by the failure answer";

  TypedAnswer moved = WithFile(fd);
  TypedAnswer to = std::move(moved);
  EXPECT_EQ(moved.File, -1);
  EXPECT_TRUE(IsOpen(fd)) << "moved, not closed";
  const int taken = to.TakeFile();
  EXPECT_EQ(taken, fd);
  EXPECT_EQ(to.File, -1);
  { TypedAnswer gone = std::move(to); }
  EXPECT_TRUE(IsOpen(fd)) << "taken by the dialect, which closes it";
  close(taken);
}
