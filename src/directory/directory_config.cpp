#include "directory/directory_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "directory/filter.h"

namespace mervane {

namespace {

bool ReadFirstLine(const std::string& path, std::string& line, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    *error = "cannot read ldap-bind-password-file " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buf[4096];
  ssize_t n;
  while (text.size() < 65536 && (n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fd);
  line = text.substr(0, text.find_first_of("\r\n"));
  if (line.empty()) {
    *error = "ldap-bind-password-file " + path + " holds no password on its first line";
    return false;
  }
  return true;
}

}  // namespace

bool DirectoryConfigFrom(const Settings& s, DirectoryConfig& c, std::string* error) {
  c.Uri = s.LdapUri;
  c.CaFile = s.LdapCaFile;
  c.Base = s.LdapBase;
  c.UserFilter = s.LdapUserFilter;
  c.IdAttribute = IdAttribute(s.LdapUserFilter);
  c.BindDn = s.LdapBindDn;
  c.NameAttribute = s.LdapNameAttribute;
  c.StaffGroup = s.LdapStaffGroup;
  c.StudentGroup = s.LdapStudentGroup;
  c.TimeoutMs = s.LdapTimeout * 1000;
  c.StartTls = s.LdapUri.rfind("ldap://", 0) == 0 && !s.LdapInsecure;
  c.BindPassword.clear();
  if (!s.LdapBindPasswordFile.empty() && !ReadFirstLine(s.LdapBindPasswordFile, c.BindPassword, error)) return false;
  return true;
}

std::string DirectoryWarning(const Settings& s) {
  if (s.LdapUri.rfind("ldap://", 0) != 0 || !s.LdapInsecure) return {};
  return "ldap-insecure is set: passwords go to the directory " + s.LdapUri +
         " without TLS, readable by anyone on the network between";
}

}  // namespace mervane
