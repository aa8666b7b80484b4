#include "front/raised_hands.h"

#include <algorithm>

namespace mervane {

namespace {

auto Find(RaisedHands& hands, std::u16string_view userId) {
  const std::u16string key = NoCaseKey(userId);
  return std::find_if(hands.Up.begin(), hands.Up.end(),
                      [&](const RaisedHand& h) { return NoCaseKey(h.UserId) == key; });
}

}  // namespace

void RaiseHand(RaisedHands& hands, std::u16string_view userId, DbDate when) {
  if (userId.empty() || Find(hands, userId) != hands.Up.end()) return;
  hands.Up.push_back({std::u16string(userId), when});
}

std::u16string LowerHand(RaisedHands& hands, std::u16string_view userId) {
  auto it = Find(hands, userId);
  if (it == hands.Up.end()) return {};
  std::u16string id = std::move(it->UserId);
  hands.Up.erase(it);
  return id;
}

}  // namespace mervane
