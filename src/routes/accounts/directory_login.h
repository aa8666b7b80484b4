// Sign-in against the school's directory, for login ids that are not local
// accounts (or are the directory's own): the directory checks the password,
// the account's row is made or brought up to date, and the login goes on as
// for any account.
#pragma once
#include <memory>
#include <string>

#include "config/settings.h"
#include "db/db_access.h"
#include "db/rows.h"
#include "directory/directory_client.h"
#include "routes/accounts/authenticate.h"

namespace mervane {

// The directory of a server's settings, and what the worker knows of it.
struct DirectoryLogin {
  std::shared_ptr<const DirectoryConfig> Config;  // null when it could not be read (Problem says why)
  std::string Problem;
  bool Down = false;     // an outage is under way (it has been logged)
  bool Probing = false;  // while down: the one sign-in that asks the directory
};

// The directory of these settings (one per process and ldap settings), or
// null when ldap-uri is not set. Worker thread.
DirectoryLogin* DirectoryOf(const Settings& s);

// With a directory: the attempt is for it when the id is no local account or
// is one of the directory's.
bool GoesToDirectory(const LoginAttempt& a);

// What the worker does with a directory's answer: the account's row made or
// updated and the login stamped (the row as the login answers it), or an
// empty FID for a refusal. unavailable is set when the answer is the
// database-error failure. Logs refusals of accounts outside the groups, and
// each outage once, when it begins and when it ends.
AccountRow FinishDirectoryLogin(CDbAccess& db, DirectoryLogin& dir, const LoginAttempt& a, const SignInResult& r,
                                bool* unavailable);

}  // namespace mervane
