// The login check and what a login sets off: the presence stamp, the notices to
// online teachers and the re-sent start command of a running exam.
//
// The check is split so that the slow part, the password hash, can run off the
// worker thread: LookUpLogin reads the stored password, CheckLoginPassword
// (no database) compares it, CompleteLogin rereads the account and stamps it.
#pragma once
#include <string>
#include <string_view>

#include "db/db_access.h"
#include "db/rows.h"

namespace mervane {

struct LoginAttempt {
  std::u16string Id;        // as given
  std::u16string Password;  // as given
  bool Found = false;       // an account with exactly this id exists
  std::string Stored;       // its FPassword
};

struct PasswordCheck {
  bool Ok = false;
  std::string NewHash;  // set when a matching plain-text password is to be replaced
};

LoginAttempt LookUpLogin(CDbAccess& db, std::string_view idBytes, std::string_view passwordBytes);
// Any thread.
PasswordCheck CheckLoginPassword(const LoginAttempt& attempt);
// The account as AuthenticateAccount returns it. Empty FID when the password
// did not match, or when the account or its password changed meanwhile.
AccountRow CompleteLogin(CDbAccess& db, const LoginAttempt& attempt, const PasswordCheck& check);

// What every successful login sets off, for the row as the login answers it
// (FUserId and FPassword as given): the presence stamp (into FLastLoginDate),
// the notices to online teachers, the running exam's start command.
AccountRow StampLogin(CDbAccess& db, AccountRow row);

// All three in a row. Exact id and password; an empty FID in the result means
// no account matched, and then nothing was written. FUserId and FPassword are
// the given ones; FRemark is not read.
AccountRow AuthenticateAccount(CDbAccess& db, std::string_view idBytes, std::string_view passwordBytes);

// Queues "startdotest" for the first of the account's papers whose exam is
// running and that is not handed in yet, from and to the account itself.
void ResumeRunningExam(CDbAccess& db, std::u16string_view userId);

}  // namespace mervane
