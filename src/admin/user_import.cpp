// mervane user import | user export
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdio>

#include "admin/admin_io.h"
#include "db/text_checks.h"
#include "admin/commands.h"
#include "db/user_csv.h"
#include "base/text.h"
#include "db/account_ids.h"
#include "db/accounts.h"
#include "db/password_helper.h"
#include "db/sessions.h"
#include "db/values.h"

namespace mervane {

namespace {

// Far more than any school's class list; a file past it is refused unread.
constexpr size_t kMaxClassListBytes = size_t{16} << 20;

// Hashes every non-empty password on a few threads, each in a helper
// process of its own (see HashClassList).
std::vector<std::string> HashAll(const std::vector<CsvAccount>& rows) {
  EnablePasswordHelpers("/proc/self/exe");
  return HashClassList(rows, ImportHashThreads());
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Refuse(const std::string& file, const std::vector<CsvError>& errors) {
  const size_t kShown = 20;
  for (size_t i = 0; i < errors.size() && i < kShown; ++i) {
    const CsvError& e = errors[i];
    std::string where = "line " + std::to_string(e.Line) + (e.Column ? ", column " + std::to_string(e.Column) : "");
    std::fprintf(stderr, "mervane: %s: %s: %s\n", file.c_str(), where.c_str(), e.Text.c_str());
  }
  if (errors.size() > kShown) std::fprintf(stderr, "mervane: %s: %zu more errors\n", file.c_str(), errors.size() - kShown);
  return Complain(kExitFailure, file + ": nothing imported");
}

}  // namespace

int RunUserImport(const Settings& s, const std::string& file, bool replace) {
  std::string text;
  if (!ReadWholeFile(file, &text, kMaxClassListBytes)) {
    if (errno != EFBIG) return Complain(kExitFailure, "cannot read " + file + ": " + std::strerror(errno));
    struct stat st{};
    std::string size =
        stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? std::to_string(st.st_size) + " bytes, " : "";
    return Complain(kExitFailure, file + ": " + size + "larger than the " + std::to_string(kMaxClassListBytes >> 20) +
                                      " MiB a class list may have (split it into several files); nothing imported");
  }

  CDbAccess db;
  if (!OpenAdminDatabase(s, db)) return kExitFailure;
  try {
    // Outside a transaction: plain reads, which take no write lock.
    StoredIds stored = ExistingIds(db);
    std::vector<CsvError> errors;
    std::vector<CsvAccount> rows =
        ParseClassList(text, errors, [&](const std::string& id) { return stored.ByFold.count(FoldAsciiCase(id)) > 0; });
    // Every error of the file in one round: its own and what the table says against it.
    AddImportConflicts(errors, rows, stored, replace);
    if (!errors.empty()) return Refuse(file, errors);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> hashes = HashAll(rows);
    double hashing = SecondsSince(start);

    // Only the writing holds the write lock; the file was checked against the
    // table again inside it, as someone may have added an account meanwhile.
    start = std::chrono::steady_clock::now();
    int added = 0, updated = 0;
    {
      DbTransaction txn(db);
      db.Exec("SELECT 1");  // takes the write lock now (BEGIN IMMEDIATE)
      StoredIds existing = ExistingIds(db);
      errors = ImportConflicts(rows, existing, replace);
      if (!errors.empty()) return Refuse(file, errors);
      unsigned long long number = std::stoull(NextAccountNumber(db));
      std::string now = StoredDate(Now());
      Statement& insert = db.Prepare(kInsertAccountSql);
      Statement& update = db.Prepare("UPDATE User_Pad SET FUserName=?, FRole=? WHERE FUserId=? COLLATE BINARY");
      for (size_t i = 0; i < rows.size(); ++i) {
        const CsvAccount& a = rows[i];
        auto it = existing.ByFold.find(FoldAsciiCase(a.Id));
        if (it == existing.ByFold.end()) {
          insert.BindAll(std::to_string(number++), a.Id, hashes[i], a.Name, a.Role, now, now).Run();
          ++added;
          continue;
        }
        update.BindAll(a.Name, a.Role, it->second).Run();
        if (!hashes[i].empty()) {
          // A new password ends the sessions opened with the old one.
          StorePasswordExact(db, it->second, hashes[i]);
          DeleteStoredSessions(db, it->second);
        }
        ++updated;
      }
      txn.Commit();
    }
    double writing = SecondsSince(start);
    std::printf("imported %s: %d accounts added, %d updated (passwords hashed in %.2f s, written in %.2f s)\n",
                file.c_str(), added, updated, hashing, writing);
  } catch (const std::exception& e) {
    return Complain(kExitFailure, "cannot import " + file + ": " + DbReason(e) + "; nothing imported");
  }
  return kExitOk;
}

int RunUserExport(const Settings& s) {
  CDbAccess db;
  if (!OpenAdminDatabase(s, db)) return kExitFailure;
  std::string out = CsvRow({"id", "name", "role", "password"});
  try {
    {
      ReadSnapshot snapshot(db);
      static const std::string sql = std::string("SELECT FUserId, FUserName, FRole FROM User_Pad ") + kAccountOrderSql;
      Query q(db.Prepare(sql.c_str()));
      // Passwords and their hashes never leave the database.
      while (q.Next()) out += CsvRow({WideToUtf8(q->Text(0)), WideToUtf8(q->Text(1)), WideToUtf8(q->Text(2)), ""});
    }
  } catch (const std::exception& e) {
    return Complain(kExitFailure, std::string("cannot export the accounts: ") + DbReason(e));
  }
  if (!WriteStdout(out)) return Complain(kExitFailure, std::string("cannot write: ") + std::strerror(errno));
  return kExitOk;
}

}  // namespace mervane
