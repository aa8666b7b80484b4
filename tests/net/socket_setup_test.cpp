// The descriptor limit the engine asks for at start.
#include "net/socket_setup.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

namespace mervane::net {
namespace {

TEST(SocketSetup, TheSoftDescriptorLimitIsLiftedForEveryPlace) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const rlim_t need = 2001 + 4000 + 1024;
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < need) GTEST_SKIP() << "hard limit below the places";
  rlimit low{1024, saved.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

  const uint64_t got = RaiseDescriptorLimit(need);
  rlimit now{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_GE(got, need);
  EXPECT_EQ(now.rlim_cur, got) << "what it says is what the process has";
  EXPECT_EQ(now.rlim_max, saved.rlim_max) << "a hard limit high enough is left alone";
  setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
}  // namespace mervane::net
