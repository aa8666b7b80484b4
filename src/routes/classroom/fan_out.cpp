#include "routes/classroom/fan_out.h"

#include <algorithm>
#include <unordered_set>

#include "db/sessions.h"

namespace mervane {

namespace {

// The ids as a JSON array for json_each: quote, backslash and control
// characters escaped, everything else as it is.
std::u16string IdArray(const std::vector<std::u16string>& ids) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string out = u"[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out.push_back(u',');
    out.push_back(u'"');
    for (char16_t c : ids[i]) {
      if (c == u'"' || c == u'\\') {
        out.push_back(u'\\');
        out.push_back(c);
      } else if (c < 0x20) {
        out += u"\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      } else {
        out.push_back(c);
      }
    }
    out.push_back(u'"');
  }
  out.push_back(u']');
  return out;
}

}  // namespace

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
    q->BindAll(IdArray(unique));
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
