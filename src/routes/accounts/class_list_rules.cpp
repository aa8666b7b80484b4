#include "routes/accounts/class_list_rules.h"

#include <map>
#include <mutex>

#include "db/roles.h"
#include "db/values.h"

namespace mervane {

namespace {

constexpr std::u16string_view kOwnRoleMsg = u"operation failure,you cannot take the staff role from your own account";
constexpr std::u16string_view kOwnAccountMsg = u"operation failure,you cannot remove your own account";
constexpr std::u16string_view kLastStaffMsg = u"operation failure,the last staff account must stay";

bool Staff(std::u16string_view role) { return !RoleIs(role, u"student"); }

// Every account's role, by the id as the database compares ids.
std::map<std::u16string, std::u16string> Roles(CDbAccess& db) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::map<std::u16string, std::u16string> out;
  Query q(db.Prepare("SELECT FUserId, FRole FROM User_Pad ORDER BY rowid"));
  while (q.Next()) out.emplace(NoCaseKey(q->Text(0)), q->Text(1));
  return out;
}

size_t StaffCount(const std::map<std::u16string, std::u16string>& roles) {
  size_t n = 0;
  for (const auto& [id, role] : roles) n += Staff(role);
  return n;
}

}  // namespace

std::pair<size_t, std::u16string> RoleChangesProblem(
    CDbAccess& db, std::u16string_view caller, const std::vector<std::pair<std::u16string, std::u16string>>& changes) {
  std::map<std::u16string, std::u16string> roles = Roles(db);
  const std::u16string self = NoCaseKey(caller);
  for (size_t i = 0; i < changes.size(); ++i) {
    const std::u16string key = NoCaseKey(changes[i].first);
    if (key == self && roles.count(key) && Staff(roles[key]) && !Staff(changes[i].second)) return {i, std::u16string(kOwnRoleMsg)};
    roles[key] = changes[i].second;
  }
  if (StaffCount(roles) == 0) return {changes.empty() ? 0 : changes.size() - 1, std::u16string(kLastStaffMsg)};
  return {changes.size(), u""};
}

std::u16string RoleChangeProblem(CDbAccess& db, std::u16string_view caller, std::u16string_view account,
                                 std::u16string_view newRole) {
  return RoleChangesProblem(db, caller, {{std::u16string(account), std::u16string(newRole)}}).second;
}

std::u16string RemovalProblem(CDbAccess& db, std::u16string_view caller, std::u16string_view account) {
  if (NoCaseKey(account) == NoCaseKey(caller)) return std::u16string(kOwnAccountMsg);
  std::map<std::u16string, std::u16string> roles = Roles(db);
  roles.erase(NoCaseKey(account));
  if (StaffCount(roles) == 0) return std::u16string(kLastStaffMsg);
  return u"";
}

}  // namespace mervane
