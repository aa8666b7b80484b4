// mervane user sync, mervane ldap test
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "admin/admin_io.h"
#include "admin/commands.h"
#include "base/text.h"
#include "db/accounts.h"
#include "db/directory_accounts.h"
#include "db/sessions.h"
#include "directory/directory_client.h"

namespace mervane {

namespace {

// The directory's settings, or a complaint's status.
int LoadDirectory(const Settings& s, DirectoryConfig& c) {
  if (s.LdapUri.empty())
    return Complain(kExitUsage, "no directory: set ldap-uri and the other ldap- settings (see mervane(8))");
  std::string error;
  if (!DirectoryConfigFrom(s, c, &error)) return Complain(kExitFailure, error);
  // A directory that closes on us must not end the command silently.
  signal(SIGPIPE, SIG_IGN);
  return kExitOk;
}

const char* RoleWord(DirectoryRole r) { return r == DirectoryRole::Staff ? "teacher" : "student"; }

std::string AsciiFolded(std::u16string_view id) {
  std::string s = WideToUtf8(id);
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

}  // namespace

int RunUserSync(const Settings& s, bool dryRun, bool removeMissing) {
  DirectoryConfig config;
  if (int status = LoadDirectory(s, config); status != kExitOk) return status;
  DirectoryListing listing = ListDirectoryAccounts(config);
  if (!listing.Ok) return Complain(kExitFailure, "cannot list the directory's accounts: " + listing.Why);
  CDbAccess db;
  if (!OpenAdminDatabase(s, db)) return kExitFailure;
  const char* would = dryRun ? "would " : "";
  std::string out;
  int added = 0, updated = 0, unchanged = 0, local = 0, skipped = 0, gone = 0;
  try {
    DbTransaction txn(db);
    std::map<std::string, bool> listed;
    for (const DirectoryAccount& a : listing.Accounts) {
      const std::u16string id = Utf8ToWide(a.Id);
      listed[AsciiFolded(id)] = true;
      const std::string line = a.Id + " (" + a.Name + ", " + RoleWord(a.Role) + ")\n";
      std::string why;
      switch (StoreDirectoryAccount(db, id, Utf8ToWide(a.Name), Utf8ToWide(RoleWord(a.Role)), &why)) {
        case DirectoryRowChange::Added:
          ++added;
          out += std::string(would) + "add " + line;
          break;
        case DirectoryRowChange::Updated:
          ++updated;
          out += std::string(would) + "update " + line;
          break;
        case DirectoryRowChange::Unchanged:
          ++unchanged;
          break;
        case DirectoryRowChange::LocalAccount:
          ++local;
          out += "keep the local account " + a.Id + ": it has a password of its own, not the directory's\n";
          break;
        case DirectoryRowChange::BadId:
          ++skipped;
          out += "skip " + a.Id + " (" + a.Dn + "): " + why + "\n";
          break;
      }
    }
    for (const std::u16string& id : ListDirectoryAccountIds(db)) {
      if (listed.contains(AsciiFolded(id))) continue;
      ++gone;
      const std::string text = WideToUtf8(id);
      if (!removeMissing) {
        out += text + " has left the groups (kept; --remove-missing removes it)\n";
        continue;
      }
      out += std::string(would) + "remove " + text + " (it has left the groups)\n";
      db.Prepare("DELETE FROM User_Pad WHERE FUserId=? COLLATE BINARY").BindAll(id).Run();
      DeleteStoredSessions(db, text);
    }
    if (!dryRun) txn.Commit();  // a dry run rolls back what it tried
  } catch (const std::exception& e) {
    return Complain(kExitFailure, std::string("cannot store the accounts: ") + DbReason(e));
  }
  const std::string done = dryRun ? " would be " : " ";
  out += std::to_string(listing.Accounts.size()) + " in the directory's groups: " + std::to_string(added) + done +
         "added, " + std::to_string(updated) + done + "updated, " + std::to_string(unchanged) + " unchanged, " +
         std::to_string(local) + " local kept, " + std::to_string(skipped) + " skipped; " + std::to_string(gone) +
         " left the groups" +
         (gone && removeMissing ? (dryRun ? " (would be removed)" : " (removed)") : "") +
         (dryRun ? "; nothing changed (--dry-run)\n" : "\n");
  if (!WriteStdout(out)) return Complain(kExitFailure, std::string("cannot write: ") + std::strerror(errno));
  return kExitOk;
}

int RunLdapTest(const Settings& s, const std::string& id) {
  DirectoryConfig config;
  if (int status = LoadDirectory(s, config); status != kExitOk) return status;
  std::string password;
  if (!ReadSecretLine("directory password of " + id + ": ", &password) || password.empty())
    return Complain(kExitUsage, "no password on standard input (one line, not empty)");
  std::printf("directory %s, accounts under %s found by %s\n", config.Uri.c_str(), config.Base.c_str(),
              config.UserFilter.c_str());
  SignInResult r = DirectorySignIn(config, id, password, 0, [](std::string_view step, bool ok, const std::string& d) {
    std::printf("%-8.*s %-6s %s\n", static_cast<int>(step.size()), step.data(), ok ? "ok" : "FAILED", d.c_str());
  });
  if (r.Outcome == SignInOutcome::Ok) {
    std::printf("%s signs in as %s \"%s\"\n", r.Account.Id.c_str(), RoleWord(r.Account.Role), r.Account.Name.c_str());
    return kExitOk;
  }
  std::printf("%s cannot sign in: %s\n", id.c_str(), r.Why.c_str());
  return kExitFailure;
}

}  // namespace mervane
