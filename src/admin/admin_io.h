// What the maintenance sub-commands share: the database, error lines on stderr,
// and passwords from the command line or standard input.
#pragma once
#include <optional>
#include <string>

#include "db/db_access.h"
#include "service/settings.h"

namespace mervane {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // database, files, what the database holds
inline constexpr int kExitUsage = 2;    // bad arguments

// Prints "mervane: <line>" on stderr and returns status.
int Complain(int status, const std::string& line);

// Opens the settings' database, which must have the classroom schema; says why
// on stderr when it cannot.
bool OpenAdminDatabase(const Settings& s, CDbAccess& db);

// The given password, or one line of standard input without its line end (on a
// terminal: asked twice without echo). False with a reason when it is empty,
// not UTF-8, or the two entries differ.
bool ObtainPassword(const std::optional<std::string>& given, const std::string& account, std::string* password,
                    std::string* error);

}  // namespace mervane
