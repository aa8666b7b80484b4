#include "routes/accounts/directory_login.h"

#include <map>
#include <mutex>

#include "base/log.h"
#include "base/text.h"
#include "db/accounts.h"
#include "db/directory_accounts.h"
#include "db/passwords.h"

namespace mervane {

namespace {

std::u16string RoleOf(DirectoryRole r) { return r == DirectoryRole::Staff ? u"teacher" : u"student"; }

}  // namespace

DirectoryLogin* DirectoryOf(const Settings& s) {
  if (s.LdapUri.empty()) return nullptr;
  // Servers are rebuilt when the network comes back: the state (an outage
  // logged) outlives them. In-process tests run servers of other settings.
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<DirectoryLogin>> known;
  const std::string key = s.LdapUri + '\n' + s.LdapCaFile + '\n' + s.LdapBase + '\n' + s.LdapUserFilter + '\n' +
                          s.LdapBindDn + '\n' + s.LdapBindPasswordFile + '\n' + s.LdapNameAttribute + '\n' +
                          s.LdapStaffGroup + '\n' + s.LdapStudentGroup + '\n' + std::to_string(s.LdapTimeout) +
                          (s.LdapInsecure ? "\ni" : "\ns");
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<DirectoryLogin>& d = known[key];
  if (!d) {
    d = std::make_unique<DirectoryLogin>();
    auto config = std::make_shared<DirectoryConfig>();
    if (DirectoryConfigFrom(s, *config, &d->Problem))
      d->Config = std::move(config);
    else
      LogError("directory sign-in is off: %s", d->Problem.c_str());
  }
  return d.get();
}

bool GoesToDirectory(const LoginAttempt& a) { return !a.Found || IsPasswordMarker(a.Stored); }

AccountRow FinishDirectoryLogin(CDbAccess& db, DirectoryLogin& dir, const LoginAttempt& a, const SignInResult& r,
                                bool* unavailable) {
  *unavailable = r.Outcome == SignInOutcome::Unavailable;
  const std::string uri = dir.Config ? dir.Config->Uri : std::string();
  if (*unavailable) {
    if (!dir.Down) LogError("directory %s is unavailable: %s; directory sign-ins fail until it answers", uri.c_str(),
                            r.Why.c_str());
    dir.Down = true;
    return AccountRow{};
  }
  if (dir.Down) LogInfo("directory %s answers again", uri.c_str());
  dir.Down = false;
  const std::string given = WideToUtf8(a.Id);
  if (r.Outcome == SignInOutcome::NoGroup) {
    LogInfo("directory sign-in of %s refused: %s", given.c_str(), r.Why.c_str());
    return AccountRow{};
  }
  if (r.Outcome != SignInOutcome::Ok) {
    LogDebug("directory sign-in of %s refused: %s", given.c_str(), r.Why.c_str());
    return AccountRow{};
  }
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  const std::u16string id = Utf8ToWide(r.Account.Id);
  std::string why;
  switch (StoreDirectoryAccount(db, id, Utf8ToWide(r.Account.Name), RoleOf(r.Account.Role), &why)) {
    case DirectoryRowChange::LocalAccount:
      LogInfo("directory sign-in of %s refused: a local account has the id %s", given.c_str(), r.Account.Id.c_str());
      return AccountRow{};
    case DirectoryRowChange::BadId:
      LogInfo("directory sign-in of %s refused: the directory's id cannot be an account's: %s", given.c_str(),
              why.c_str());
      return AccountRow{};
    default:
      break;
  }
  std::optional<AccountRow> row = FindAccount(db, id);
  if (!row) return AccountRow{};
  row->FUserId = id;
  row->FPassword = a.Password;
  return StampLogin(db, std::move(*row));
}

}  // namespace mervane
