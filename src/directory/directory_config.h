// What the directory client needs of the settings, with the search account's
// password read from its file.
#pragma once
#include <cstdint>
#include <string>

#include "config/settings.h"

namespace mervane {

struct DirectoryConfig {
  std::string Uri, CaFile, Base, UserFilter, BindDn, BindPassword, NameAttribute, StaffGroup, StudentGroup;
  std::string IdAttribute;  // what the filter compares the id with: the id as the directory spells it
  int64_t TimeoutMs = 5000;
  bool StartTls = true;  // ldap:// unless ldap-insecure; ldaps:// has TLS from the start
};

// False with a reason when the password file cannot be read. Call only with
// ldap-uri set.
bool DirectoryConfigFrom(const Settings& s, DirectoryConfig& out, std::string* error);

// The line the server logs at start for a directory reached without TLS; ""
// when there is none.
std::string DirectoryWarning(const Settings& s);

}  // namespace mervane
