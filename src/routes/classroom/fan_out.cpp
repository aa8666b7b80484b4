#include "routes/classroom/fan_out.h"

#include <algorithm>
#include <unordered_set>

#include "base/json.h"
#include "db/sessions.h"

namespace mervane {

std::vector<std::u16string> ListedAccounts(CDbAccess& db, const std::vector<std::u16string>& ids) {
  std::vector<std::u16string> unique;
  {
    std::unordered_set<std::u16string> seen;
    for (const std::u16string& id : ids)
      if (seen.insert(SessionKey(id)).second) unique.push_back(id);
  }
  if (unique.empty()) return unique;
  std::vector<size_t> found;
  {
    std::lock_guard<std::recursive_mutex> lock(db.DbLock);
    // The whole list in one statement; each id is one look-up in the index.
    Query q(db.Prepare(
        "SELECT j.key FROM json_each(?1) AS j "
        "WHERE EXISTS (SELECT 1 FROM User_Pad WHERE FUserId = j.value COLLATE NOCASE)"));
    // The ids as a JSON array for json_each, escaped as the answers are.
    q->BindAll(JsonArray(unique, [](std::u16string& out, const std::u16string& id) { AppendJsonString(out, id); }));
    while (q.Next()) found.push_back(static_cast<size_t>(q->Int64(0)));
  }
  std::sort(found.begin(), found.end());
  std::vector<std::u16string> out;
  out.reserve(found.size());
  for (size_t i : found)
    if (i < unique.size()) out.push_back(std::move(unique[i]));
  return out;
}

bool FanOutFits(size_t copies, size_t contentBytes, size_t requestBytes) {
  if (copies == 0 || contentBytes == 0) return true;
  const size_t budget = std::max(kFanOutFloorBytes, kFanOutMultiple * requestBytes);
  return contentBytes <= budget / copies;
}

}  // namespace mervane
