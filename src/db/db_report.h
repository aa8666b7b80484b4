// The database floor keeps no log of its own: it tells what went wrong (and
// its checkpoint figures) to the one reporter the program installs at start.
// Without one, nothing is told; failures still reach the caller as DbError.
#pragma once
#include <string>

namespace mervane {

enum class DbNote { Error, Debug };
using DbReporter = void (*)(DbNote note, const std::string& line);

// Set once at start, before any thread uses the database.
void SetDbReporter(DbReporter reporter);
void DbReport(DbNote note, const std::string& line);

}  // namespace mervane
