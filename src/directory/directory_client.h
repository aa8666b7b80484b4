// The school's directory through OpenLDAP's libldap: a sign-in (search the
// account, check its groups, bind as it) and the members of the two groups.
// Each call opens its own connection and closes it; any thread may call.
// Nothing here waits longer than the configured timeout for the directory.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "directory/directory_config.h"

namespace mervane {

enum class DirectoryRole { None, Staff, Student };

struct DirectoryAccount {
  std::string Id;    // as the directory spells it
  std::string Name;  // the name attribute, else cn, else the id
  std::string Dn;
  DirectoryRole Role = DirectoryRole::None;
};

enum class SignInOutcome {
  Ok,
  Refused,      // no such account, more than one, or a wrong password
  NoGroup,      // the password is right but the account is in neither group
  Unavailable,  // the directory did not answer, or not as it should (Why says)
};

struct SignInResult {
  SignInOutcome Outcome = SignInOutcome::Unavailable;
  DirectoryAccount Account;  // filled from the search on Ok and NoGroup
  std::string Why;           // for the log
};

// One step of a sign-in as `mervane ldap test` tells it: connect, TLS,
// search, bind, groups, role.
using DirectoryTrace = std::function<void(std::string_view step, bool ok, const std::string& detail)>;

// deadlineMs: the steady-clock time (ms, SteadyMs) by which the whole sign-in
// must be over; 0 for the configured timeout from now. An empty id or password
// is refused without asking (an empty password would be an anonymous bind).
SignInResult DirectorySignIn(const DirectoryConfig& c, std::string_view id, std::string_view password,
                             int64_t deadlineMs = 0, const DirectoryTrace& trace = {});

struct DirectoryListing {
  bool Ok = false;
  std::string Why;
  std::vector<DirectoryAccount> Accounts;  // by id; a member of both groups is staff
};
// The members of the staff and student groups: by the groups' member,
// uniqueMember or memberUid, and by the accounts' memberOf.
DirectoryListing ListDirectoryAccounts(const DirectoryConfig& c);

int64_t SteadyMs();

}  // namespace mervane
