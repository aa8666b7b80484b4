// What the maintenance sub-commands share: the database, error lines on stderr,
// and passwords from the command line or standard input.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "config/settings.h"
#include "db/db_access.h"
#include "db/read_pool.h"

namespace mervane {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // database, files, what the database holds
inline constexpr int kExitUsage = 2;    // bad arguments

// Prints "mervane: <line>" on stderr and returns status.
int Complain(int status, const std::string& line);

// The whole file into text; false with errno set when it cannot be read (a
// folder, no such file, no permission), EFBIG when it holds more than limit
// bytes: a regular file is refused by its size before anything is read.
bool ReadWholeFile(const std::string& path, std::string* text, size_t limit = SIZE_MAX);

// Run as root, a maintenance command acts as the owner of the database (or of
// the folder it is to be made in), so that it never leaves files there that
// the server, running as that user, cannot write. False with a reason when
// it cannot switch.
bool ActAsDatabaseOwner(const std::string& db, std::string* error);
// The user the command switched to, or "" when it did not.
const std::string& ActingAs();

// A database error's reason, without the statement it came from.
std::string DbReason(const std::exception& e);

// "no database PATH (...)" with where to make it or name another.
std::string NoDatabase(const Settings& s);

// Commands that only read do so in a ReadSnapshot (a read transaction, no
// write lock) and print what they collected only after it has ended, so a
// reader of their output that stops reading holds no writer of the server up.
// Writes that output to stdout; false with errno set when it cannot (a closed
// pipe, a full disk).
bool WriteStdout(const std::string& text);

// Opens the settings' database, which must have the classroom schema; says why
// on stderr when it cannot.
bool OpenAdminDatabase(const Settings& s, CDbAccess& db);

// The given password, or one line of standard input without its line end (on a
// terminal: asked twice without echo). False with a reason when it is empty,
// not UTF-8, or the two entries differ.
bool ObtainPassword(const std::optional<std::string>& given, const std::string& account, std::string* password,
                    std::string* error);

// One line of standard input without its line end; on a terminal the prompt
// goes to stderr and nothing is echoed. False at the end of the input.
bool ReadSecretLine(const std::string& prompt, std::string* line);

}  // namespace mervane
