// Forward steps of the schema. Each step brings a file from one version (in
// PRAGMA user_version) to the next; a file older than this build's schema
// takes every step it lacks in one transaction, so it is upgraded whole or
// not at all. A step's statements are written out as they were on the day it
// was added: they must not follow later changes to the current schema.
#pragma once
#include "db/db_access.h"

namespace mervane {

// The oldest version a step starts from.
inline constexpr int kOldestSchemaVersion = 1;

// Runs the steps from the file's version up to kSchemaVersion; returns the
// version the file had (kSchemaVersion when there was nothing to do). Throws
// DbError when a step fails, and then nothing has changed.
int MigrateSchema(CDbAccess& db);

}  // namespace mervane
