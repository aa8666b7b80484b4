#include "db/migrations.h"

#include <string>

#include "db/schema.h"

namespace mervane {

namespace {

int StoredVersion(CDbAccess& db) {
  Query q(db.Prepare("PRAGMA user_version"));
  return q.Next() ? q->Int(0) : 0;
}

// 1 -> 2: sessions get a kind (0 tablets, 1 browsers) and a browser's the
// hash of its cookie; an account holds one session of each kind. The sessions
// of version 1 carried no cookie, so they all stay tablets' ones.
void SessionsOfTwoKinds(CDbAccess& db) {
  db.Exec(
      "CREATE TABLE User_Session_2 (FUserId TEXT COLLATE NOCASE, FAddress TEXT COLLATE NOCASE, FLoginDate TEXT, "
      "FKind INTEGER NOT NULL DEFAULT 0, FCookieHash TEXT, UNIQUE (FUserId, FKind))");
  db.Exec(
      "INSERT INTO User_Session_2 (FUserId, FAddress, FLoginDate, FKind) "
      "SELECT FUserId, FAddress, FLoginDate, 0 FROM User_Session");
  db.Exec("DROP TABLE User_Session");
  db.Exec("ALTER TABLE User_Session_2 RENAME TO User_Session");
  db.Exec("CREATE INDEX IX_User_Session_Cookie ON User_Session (FCookieHash)");
}

using Step = void (*)(CDbAccess& db);
// kSteps[i] brings version kOldestSchemaVersion + i to the next one.
constexpr Step kSteps[] = {SessionsOfTwoKinds};
static_assert(kOldestSchemaVersion + static_cast<int>(std::size(kSteps)) == kSchemaVersion,
              "every schema version needs its step");

}  // namespace

int MigrateSchema(CDbAccess& db) {
  DbTransaction txn(db);
  // Read inside the transaction: another process may have upgraded it meanwhile.
  const int from = StoredVersion(db);
  if (from >= kSchemaVersion) return from;
  if (from < kOldestSchemaVersion) throw DbError("schema version " + std::to_string(from) + " has no upgrade");
  for (int v = from; v < kSchemaVersion; ++v) kSteps[v - kOldestSchemaVersion](db);
  db.Exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
  txn.Commit();
  return from;
}

}  // namespace mervane
