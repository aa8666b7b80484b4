// The login check and what a login sets off: the presence stamp, the notices to
// online teachers and the re-sent start command of a running exam.
#pragma once
#include <string_view>

#include "db/db_access.h"
#include "db/rows.h"

namespace mervane {

// Exact id and password. An empty FID in the result means no account matched;
// then nothing was written. A matching plain-text password is replaced by its
// hash. FUserId and FPassword are the given ones; FRemark is not read.
AccountRow AuthenticateAccount(CDbAccess& db, std::string_view idBytes, std::string_view passwordBytes);

// Queues "startdotest" for the first of the account's papers whose exam is
// running and that is not handed in yet, from and to the account itself.
void ResumeRunningExam(CDbAccess& db, std::u16string_view userId);

}  // namespace mervane
