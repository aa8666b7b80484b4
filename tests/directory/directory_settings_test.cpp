// The directory's settings: checked together when read, the search
// account's password from its file, and a warning for a directory without TLS.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/settings.h"
#include "directory/directory_config.h"
#include "scratch_folder.h"

using namespace mervane;

namespace {

SettingFlags School() {
  setenv("MERVANE_CONFIG", "", 1);  // no machine's settings file
  SettingFlags f;
  f.LdapUri = "ldap://dc1.school.example";
  f.LdapBase = "dc=school,dc=example";
  f.LdapStudentGroup = "cn=pupils,dc=school,dc=example";
  return f;
}

std::string Problem(const SettingFlags& f) {
  Settings s;
  std::string error;
  return ResolveSettings(f, s, &error) ? "" : error;
}

}  // namespace

TEST(DirectorySettings, DefaultsAreOpenLdapsAndTheDirectoryIsOffWithoutAnUri) {
  setenv("MERVANE_CONFIG", "", 1);
  SettingFlags f;
  Settings s;
  std::string error;
  ASSERT_TRUE(ResolveSettings(f, s, &error)) << error;
  EXPECT_EQ(s.LdapUri, "");
  EXPECT_EQ(s.LdapUserFilter, "(uid=%s)");
  EXPECT_EQ(s.LdapNameAttribute, "displayName");
  EXPECT_EQ(s.LdapTimeout, 5);
  EXPECT_FALSE(s.LdapInsecure);
}

TEST(DirectorySettings, RefusesWhatCouldNotWork) {
  const struct {
    void (*Change)(SettingFlags&);
    const char* Says;
  } cases[] = {
      {[](SettingFlags& f) { f.LdapUri = "http://dc1"; }, "must begin with ldap:// (StartTLS) or ldaps://"},
      {[](SettingFlags& f) { f.LdapBase.reset(); }, "ldap-uri needs ldap-base"},
      {[](SettingFlags& f) { f.LdapStudentGroup.reset(); }, "needs ldap-staff-group or ldap-student-group"},
      {[](SettingFlags& f) { f.LdapBindDn = "cn=reader"; }, "ldap-bind-dn and ldap-bind-password-file go together"},
      {[](SettingFlags& f) { f.LdapUserFilter = "uid=%s"; }, "one filter in parentheses with one %s"},
      {[](SettingFlags& f) { f.LdapUserFilter = "(|(uid=%s)(mail=%s))"; }, "one filter in parentheses with one %s"},
      {[](SettingFlags& f) { f.LdapUserFilter = "(uid=%d)"; }, "one filter in parentheses with one %s"},
      {[](SettingFlags& f) { f.LdapTimeout = 0; }, "--ldap-timeout must be an integer from 1 to 300"},
      {[](SettingFlags& f) { f.LdapNameAttribute = "display name"; }, "must be an attribute name"},
  };
  for (const auto& c : cases) {
    SettingFlags f = School();
    c.Change(f);
    EXPECT_NE(Problem(f).find(c.Says), std::string::npos) << Problem(f);
  }
  EXPECT_EQ(Problem(School()), "");
}

TEST(DirectorySettings, TheFileTakesBooleansAndThePasswordComesFromItsFile) {
  const std::string dir = NewScratchFolder("ldap-settings");
  std::ofstream(dir + "/pw") << "reader-secret\nsecond line\n";
  std::ofstream(dir + "/mervane.toml") << "ldap-uri = \"ldap://dc1.school.example\"\n"
                                          "ldap-insecure = true\n"
                                          "ldap-base = \"dc=school,dc=example\"\n"
                                          "ldap-user-filter = \"(sAMAccountName=%s)\"\n"
                                          "ldap-bind-dn = \"cn=reader,dc=school,dc=example\"\n"
                                          "ldap-bind-password-file = \"" +
                                              dir + "/pw\"\n"
                                                    "ldap-staff-group = \"cn=staff,dc=school,dc=example\"\n";
  SettingFlags f;
  f.Config = dir + "/mervane.toml";
  Settings s;
  std::string error;
  ASSERT_TRUE(ResolveSettings(f, s, &error)) << error;
  EXPECT_TRUE(s.LdapInsecure);
  DirectoryConfig c;
  ASSERT_TRUE(DirectoryConfigFrom(s, c, &error)) << error;
  EXPECT_EQ(c.BindPassword, "reader-secret");
  EXPECT_EQ(c.IdAttribute, "sAMAccountName");
  EXPECT_FALSE(c.StartTls);
  EXPECT_NE(DirectoryWarning(s).find("without TLS"), std::string::npos);

  std::ofstream(dir + "/bad.toml") << "ldap-insecure = \"yes\"\n";
  f.Config = dir + "/bad.toml";
  EXPECT_FALSE(ResolveSettings(f, s, &error));
  EXPECT_NE(error.find("ldap-insecure must be true or false"), std::string::npos) << error;

  s.LdapBindPasswordFile = dir + "/missing";
  EXPECT_FALSE(DirectoryConfigFrom(s, c, &error));
  EXPECT_NE(error.find("cannot read ldap-bind-password-file"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

TEST(DirectorySettings, StartTlsUnlessInsecureAndNoWarningWithTls) {
  Settings s;
  s.LdapUri = "ldap://dc1";
  DirectoryConfig c;
  std::string error;
  ASSERT_TRUE(DirectoryConfigFrom(s, c, &error));
  EXPECT_TRUE(c.StartTls);
  EXPECT_EQ(DirectoryWarning(s), "");
  s.LdapUri = "ldaps://dc1";
  s.LdapInsecure = true;  // nothing to weaken: TLS from the start
  ASSERT_TRUE(DirectoryConfigFrom(s, c, &error));
  EXPECT_FALSE(c.StartTls);
  EXPECT_EQ(DirectoryWarning(s), "");
}
