// The directory's settings at the server's start: a password file that cannot
// be read stops it, a directory without TLS is warned of, and a directory
// that is not there fails only the sign-ins that need it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

using namespace e2e;

namespace {

std::vector<std::string> NoDirectoryThere(std::vector<std::string> more = {}) {
  // A loopback port that nothing listens on.
  std::vector<std::string> flags = {"--ldap-uri", "ldap://127.0.0.1:" + std::to_string(FreePort()), "--ldap-base",
                                    "dc=school,dc=test", "--ldap-student-group", "cn=class,dc=school,dc=test"};
  flags.insert(flags.end(), more.begin(), more.end());
  return flags;
}

}  // namespace

TEST(DirectoryStart, BadDirectorySettingsStopTheServerWithOneLine) {
  std::string out;
  EXPECT_EQ(RunMervane({"serve", "--ldap-uri", "http://dc1"}, &out), 2);
  EXPECT_NE(out.find("--ldap-uri must begin with ldap:// (StartTLS) or ldaps://"), std::string::npos) << out;

  ServerProcess probe;  // a database that opens, so that the file is what stops it
  std::vector<std::string> args = {"serve", "--db", probe.DbPath(), "--network", "always", "--port",
                                   std::to_string(FreePort()), "--web-port", "0"};
  for (const std::string& f :
       NoDirectoryThere({"--ldap-bind-dn", "cn=reader", "--ldap-bind-password-file", "/nonexistent/ldap.pw"}))
    args.push_back(f);
  EXPECT_EQ(RunMervane(args, &out), 2);
  EXPECT_NE(out.find("cannot read ldap-bind-password-file /nonexistent/ldap.pw"), std::string::npos) << out;
}

TEST(DirectoryStart, ADirectoryWithoutTlsIsWarnedOfAtStart) {
  ServerProcess server{ServerOptions{true, NoDirectoryThere({"--ldap-insecure"})}};
  EXPECT_NE(server.Log().find("ldap-insecure is set: passwords go to the directory"), std::string::npos)
      << server.Log();
  ServerProcess safe{ServerOptions{true, NoDirectoryThere()}};
  EXPECT_EQ(safe.Log().find("ldap-insecure"), std::string::npos) << safe.Log();
}

TEST(DirectoryStart, ADirectoryThatIsNotThereFailsItsSignInsAndNoLocalOne) {
  ServerProcess server{ServerOptions{true, NoDirectoryThere()}};
  Client pupil(server.Port()), teacher(server.Port()), student(server.Port());
  EXPECT_EQ(pupil.Login("anna", "x"), Failure("operation failure,database error"));
  EXPECT_EQ(JsonMember(teacher.Login("t1"), "resultCode"), "1");
  EXPECT_EQ(JsonMember(student.Login("s1"), "resultCode"), "1");
  // A local account's wrong password is still a wrong password.
  Client again(server.Port());
  EXPECT_EQ(again.Login("s2", "wrong"), Failure("Wrong accout or password."));
  EXPECT_NE(server.Log().find("is unavailable: cannot reach"), std::string::npos) << server.Log();
}
