// A suite whose tests share one server: started before the first test, killed
// after the last. Suite names it (CRTP) and gives its flags.
#pragma once
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace e2e {

// A silent connection is closed after 1.5 s instead of a minute, so the
// tests on closing do not wait long.
inline ServerOptions ShortIdleServer() { return ServerOptions{true, {"--test-idle-timeout-ms", "1500"}}; }

template <class Suite>
class SharedServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server = new ServerProcess(Suite::Options()); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  static inline ServerProcess* server = nullptr;
};

}  // namespace e2e
