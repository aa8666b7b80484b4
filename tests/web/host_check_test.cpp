// Which Host values the browsers' listener answers: names and addresses of
// this machine only, so that a page of another site whose name was pointed
// at the server (DNS rebinding) gets nothing.
#include "web/host_check.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "web/http_parser.h"

using namespace mervane;

namespace {

const char* Name(HostVerdict v) {
  switch (v) {
    case HostVerdict::Admitted: return "admitted";
    case HostVerdict::Misdirected: return "misdirected";
    case HostVerdict::Bad: return "bad";
  }
  return "?";
}

WebHostSet Classroom() {
  WebHostSet set;
  for (const char* name : {"localhost", "srv", "srv.school.lan", "srv.local", "Console.Example."})
    AddHostName(set, name);
  AddHostAddress(set, 0x0A000005);  // 10.0.0.5
  return set;
}

TEST(HostCheck, OnlyTheServersOwnNamesAndAddressesAreAdmittedWhateverPortCaseOrTrailingDot) {
  const WebHostSet set = Classroom();
  struct Case {
    std::string Host;
    HostVerdict Want;
  } cases[] = {
      {"localhost", HostVerdict::Admitted},
      {"LocalHost", HostVerdict::Admitted},
      {"localhost.", HostVerdict::Admitted},
      {"localhost:8061", HostVerdict::Admitted},
      {"LOCALHOST.:80", HostVerdict::Admitted},
      {"localhost:", HostVerdict::Admitted},  // an empty port is still a port
      {"srv", HostVerdict::Admitted},
      {"SRV.school.lan:8061", HostVerdict::Admitted},
      {"srv.local", HostVerdict::Admitted},
      {"console.example", HostVerdict::Admitted},  // listed with its case and dot
      {"127.0.0.1", HostVerdict::Admitted},
      {"127.0.0.1:8061", HostVerdict::Admitted},
      {"127.0.0.1.", HostVerdict::Admitted},
      {"127.9.8.7", HostVerdict::Admitted},  // all of loopback
      {"10.0.0.5:8061", HostVerdict::Admitted},
      // Names and addresses that are not the server's.
      {"evil.example", HostVerdict::Misdirected},
      {"evil.example:8061", HostVerdict::Misdirected},
      {"srv.evil.example", HostVerdict::Misdirected},
      {"localhost.evil.example", HostVerdict::Misdirected},
      {"evil-localhost", HostVerdict::Misdirected},
      {"localhost..", HostVerdict::Misdirected},
      {"srv.school", HostVerdict::Misdirected},
      {"10.0.0.6", HostVerdict::Misdirected},
      {"10.0.0.5.evil.example", HostVerdict::Misdirected},
      {"2130706433", HostVerdict::Misdirected},  // 127.0.0.1 as one number is no literal
      {"0x7f.0.0.1", HostVerdict::Misdirected},
      {"127.000.000.001", HostVerdict::Misdirected},
      {"[::1]:8061", HostVerdict::Misdirected},  // the listener is IPv4 only
      {std::string(300, 'a'), HostVerdict::Misdirected},
      // Not a Host value at all.
      {"", HostVerdict::Bad},
      {".", HostVerdict::Bad},
      {":8061", HostVerdict::Bad},
      {"localhost:80:80", HostVerdict::Bad},
      {"localhost:8o", HostVerdict::Bad},
      {"local host", HostVerdict::Bad},
      {"t1@localhost", HostVerdict::Bad},
      {"localhost/x", HostVerdict::Bad},
      {"[::1", HostVerdict::Bad},
      {"l\xD0\xBE" "calhost", HostVerdict::Bad},  // a Cyrillic o
      {std::string("localhost\0", 10), HostVerdict::Bad},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(Name(CheckHost(c.Host, set)), Name(c.Want)) << '"' << c.Host << '"';
}

TEST(HostCheck, ARequestNeedsExactlyOneHostField) {
  const WebHostSet set = Classroom();
  struct Case {
    const char* Fields;
    HostVerdict Want;
  } cases[] = {
      {"Host: localhost\r\n", HostVerdict::Admitted},
      {"hOST: localhost\r\n", HostVerdict::Admitted},
      {"Hostname: localhost\r\n", HostVerdict::Bad},
      {"", HostVerdict::Bad},
      {"Host: localhost\r\nHost: localhost\r\n", HostVerdict::Bad},
      {"Host: localhost\r\nhost: evil.example\r\n", HostVerdict::Bad},
      {"Host: evil.example\r\n", HostVerdict::Misdirected},
  };
  for (const Case& c : cases) {
    std::string bytes = std::string("GET / HTTP/1.1\r\n") + c.Fields + "\r\n";
    HttpRequest req;
    ASSERT_GT(ParseHttpRequest(bytes, req), 0) << c.Fields;
    EXPECT_STREQ(Name(CheckHostFields(req, set)), Name(c.Want)) << c.Fields;
  }
}

TEST(HostCheck, ListedNamesAreLabelsOfLettersDigitsDashesAndUnderscores) {
  for (const char* good : {"console", "Console.School.Lan.", "srv-2.school_a.lan", "10.0.0.5", "a"})
    EXPECT_TRUE(IsHostName(good)) << good;
  for (const char* bad : {"", ".", ".lan", "a..b", "lan..", "a b", "srv:8061", "[::1]", "t1@srv", "srv/x", "caf\xC3\xA9"})
    EXPECT_FALSE(IsHostName(bad)) << bad;
  EXPECT_FALSE(IsHostName(std::string(254, 'a')));
}

TEST(HostCheck, TheMachinesNamesAddressesAndListedNamesAreAdmitted) {
  char name[256] = {};
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  std::string host = name;
  std::string shortName = host.substr(0, host.find('.'));
  const WebHostSet set = MachineWebHosts({"Proxy.School.Lan.", "console"});
  for (const std::string& h : {std::string("localhost"), host, shortName, shortName + ".local", std::string("127.0.0.1"),
                               std::string("proxy.school.lan:443"), std::string("CONSOLE")})
    EXPECT_EQ(CheckHost(h, set), HostVerdict::Admitted) << h;
  EXPECT_EQ(CheckHost("evil.example", set), HostVerdict::Misdirected);
  ifaddrs* list = nullptr;
  ASSERT_EQ(getifaddrs(&list), 0);
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    EXPECT_EQ(CheckHost(text, set), HostVerdict::Admitted) << text << " of " << i->ifa_name;
  }
  freeifaddrs(list);
}

}  // namespace

namespace {
// A Host of a name's characters is judged by the names; any other byte makes
// it malformed.
TEST(HostCheck, EveryByteOfAHostNameIsJudged) {
  const WebHostSet set = Classroom();
  const std::string_view nameChars = "-._~!$&'()*+,;=%";
  for (unsigned b = 1; b < 256; ++b) {
    const char ch = static_cast<char>(b);
    const bool isName = std::isalnum(static_cast<unsigned char>(b)) && b < 128;
    const bool allowed = isName || nameChars.find(ch) != std::string_view::npos;
    const std::string host = std::string("srv") + ch;
    const HostVerdict v = CheckHost(host, set);
    if (ch == ':' || ch == '.') continue;  // a port, a trailing dot
    EXPECT_STREQ(Name(v), allowed ? "misdirected" : "bad") << b;
  }
}
}  // namespace
