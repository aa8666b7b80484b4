#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "service/network.h"

using namespace mervane;

namespace {

struct FakeInterface {
  std::string Name;
  unsigned Flags;
  int Family;  // AF_INET, AF_INET6, or 0 for no address
};

// getifaddrs' list, built from a table: one node per row, in order.
struct FakeList {
  explicit FakeList(const std::vector<FakeInterface>& rows) : nodes(rows.size()), v4(rows.size()), v6(rows.size()) {
    for (size_t i = 0; i < rows.size(); ++i) {
      ifaddrs& n = nodes[i];
      n.ifa_name = const_cast<char*>(rows[i].Name.c_str());
      n.ifa_flags = rows[i].Flags;
      n.ifa_next = i + 1 < rows.size() ? &nodes[i + 1] : nullptr;
      v4[i].sin_family = AF_INET;
      v6[i].sin6_family = AF_INET6;
      if (rows[i].Family == AF_INET) n.ifa_addr = reinterpret_cast<sockaddr*>(&v4[i]);
      if (rows[i].Family == AF_INET6) n.ifa_addr = reinterpret_cast<sockaddr*>(&v6[i]);
    }
  }
  const ifaddrs* Head() const { return nodes.empty() ? nullptr : &nodes[0]; }
  std::vector<ifaddrs> nodes;
  std::vector<sockaddr_in> v4;
  std::vector<sockaddr_in6> v6;
};

constexpr unsigned kUpRunning = IFF_UP | IFF_RUNNING;
const FakeInterface kLoopback{"lo", kUpRunning | IFF_LOOPBACK, AF_INET};

}  // namespace

TEST(NetworkTest, UsableInterfaceNeedsUpRunningIPv4OtherThanLoopback) {
  struct Case {
    const char* What;
    std::vector<FakeInterface> Rows;
    bool Up;
  } cases[] = {
      {"no interfaces at all", {}, false},
      {"loopback only", {kLoopback}, false},
      {"loopback flag counts, not the name", {{"eth0", kUpRunning | IFF_LOOPBACK, AF_INET}}, false},
      {"ethernet up, running, IPv4", {kLoopback, {"eth0", kUpRunning, AF_INET}}, true},
      {"up but no carrier", {kLoopback, {"eth0", IFF_UP, AF_INET}}, false},
      {"administratively down", {kLoopback, {"eth0", IFF_RUNNING, AF_INET}}, false},
      {"IPv6 address only", {kLoopback, {"eth0", kUpRunning, AF_INET6}}, false},
      {"no address (link-layer node)", {kLoopback, {"eth0", kUpRunning, 0}}, false},
      {"second interface is the usable one",
       {kLoopback, {"eth0", IFF_UP, AF_INET}, {"wlan0", kUpRunning, AF_INET6}, {"wlan0", kUpRunning, AF_INET}},
       true},
  };
  for (const Case& c : cases) {
    FakeList list(c.Rows);
    EXPECT_EQ(HasUsableInterface(list.Head()), c.Up) << c.What;
  }
}

TEST(NetworkTest, AlwaysCountsAsUp) { EXPECT_TRUE(NetworkIsUp("always")); }
