// The tables of the classroom database and their indexes.
#pragma once
#include <string>

#include "db/db_access.h"

namespace mervane {

// Raised with each step in db/migrations.cpp.
inline constexpr int kSchemaVersion = 2;

enum class SchemaState {
  Empty,    // no tables at all
  Current,  // every table of this schema, at this version
  Older,    // an older version of this schema: MigrateSchema brings it up
  Foreign,  // other tables, a newer version, or none this build knows
};

// What the file holds; why says what does not match when Foreign.
SchemaState InspectSchema(CDbAccess& db, std::string* why);
// Creates every table and index in one transaction and sets user_version.
void CreateSchema(CDbAccess& db);
// The demo classroom: t1, s1..s30, PC01 and two papers, passwords 123456.
void AddDemoData(CDbAccess& db);
// Opens a database for serving: it must exist and have this schema, or an
// older one, which it then upgrades.
bool OpenServingDatabase(CDbAccess& db, const std::string& path, std::string* error);

}  // namespace mervane
