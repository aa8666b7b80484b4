#include "front/poll_cache.h"

#include "db/sessions.h"

namespace mervane {

const PollCache::Entry* PollCache::Find(std::u16string_view id) const {
  auto it = byKey_.find(SessionKey(id));
  return it == byKey_.end() ? nullptr : &it->second;
}

bool PollCache::StampFresh(std::u16string_view id, int64_t second) const {
  const Entry* e = Find(id);
  return e && e->StampSecond == second;
}

void PollCache::Stamped(std::u16string_view id, int64_t second) { byKey_[SessionKey(id)].StampSecond = second; }

bool PollCache::KnownEmpty(std::u16string_view id) const {
  const Entry* e = Find(id);
  return e && e->Empty;
}

void PollCache::MarkEmpty(std::u16string_view id) { byKey_[SessionKey(id)].Empty = true; }

void PollCache::Forget(std::u16string_view id) {
  auto it = byKey_.find(SessionKey(id));
  if (it != byKey_.end()) it->second.StampSecond = INT64_MIN;
}

void PollCache::Owe(std::u16string_view id) { owed_.try_emplace(SessionKey(id), id); }

std::vector<std::u16string> PollCache::TakeOwed() {
  std::vector<std::u16string> out;
  out.reserve(owed_.size());
  for (auto& [key, id] : owed_) out.push_back(std::move(id));
  owed_.clear();
  return out;
}

void PollCache::CommandFor(std::u16string_view target) {
  auto it = byKey_.find(SessionKey(target));
  if (it != byKey_.end()) it->second.Empty = false;
}

}  // namespace mervane
