#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "admin/admin_io.h"
#include "admin/commands.h"
#include "db/migrations.h"
#include "db/schema.h"

namespace mervane {

int RunDbInit(const Settings& s, bool demo) {
  namespace fs = std::filesystem;
  std::error_code ec;
  bool existed = fs::exists(s.Db, ec);
  if (existed && !fs::is_regular_file(s.Db, ec)) {
    std::fprintf(stderr, "mervane: %s is not a regular file; left as it is\n", s.Db.c_str());
    return 1;
  }
  if (!existed) {
    fs::path parent = fs::path(s.Db).parent_path();
    if (!parent.empty() && !fs::exists(parent, ec) && !fs::create_directories(parent, ec)) {
      std::fprintf(stderr, "mervane: cannot create folder %s: %s\n", parent.c_str(), ec.message().c_str());
      return 1;
    }
  }
  CDbAccess db;
  std::string why;
  if (!db.Open(s.Db, !existed, &why)) {
    std::fprintf(stderr, "mervane: %s is not a database this server can use: %s; left as it is\n", s.Db.c_str(),
                 why.c_str());
    return 1;
  }
  try {
    SchemaState state = InspectSchema(db, &why);
    if (state == SchemaState::Current) {
      std::printf("%s already has the classroom schema; nothing changed\n", s.Db.c_str());
      return 0;
    }
    if (state == SchemaState::Older) {
      db.Configure();
      const int from = MigrateSchema(db);
      std::printf("%s upgraded from schema version %d to %d\n", s.Db.c_str(), from, kSchemaVersion);
      return 0;
    }
    if (state == SchemaState::Foreign) {
      std::fprintf(stderr, "mervane: %s holds other tables (%s); left as it is\n", s.Db.c_str(), why.c_str());
      return 1;
    }
    db.Configure();
    CreateSchema(db);
    if (demo) AddDemoData(db);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mervane: cannot initialise %s: %s\n", s.Db.c_str(), DbReason(e).c_str());
    if (!existed) {
      db.Close();
      fs::remove(s.Db, ec);
    }
    return 1;
  }
  db.Close();
  std::printf("created %s%s\n", s.Db.c_str(), demo ? " with the demo classroom" : "");
  return 0;
}

}  // namespace mervane
