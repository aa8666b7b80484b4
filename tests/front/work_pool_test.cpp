#include "front/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace mervane {
namespace {

TEST(WorkPool, AJobThatThrowsEndsNeitherItsThreadNorTheProcess) {
  std::atomic<int> ran{0};
  {
    WorkPool pool(1);
    pool.Run([] { throw std::runtime_error("out of memory while hashing a password"); });
    pool.Run([] { throw 42; });
    pool.Run([&] { ++ran; });
  }  // the destructor finishes the queued jobs
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace mervane
