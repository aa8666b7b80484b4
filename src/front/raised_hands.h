// Students whose hand is up, for every staff page to read: the hand-up route's
// commands reach only the online teachers, and a page that reloads has lost
// them. Kept in memory on the engine's worker thread: a hand is a moment of a
// lesson, not a record.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "db/values.h"

namespace mervane {

struct RaisedHand {
  std::u16string UserId;  // as the hand-up's caller named itself
  DbDate Since;           // when it first went up
};

struct RaisedHands {
  std::vector<RaisedHand> Up;  // in the order they went up
};

// One hand per student (ids compared as the NOCASE columns do): raising it
// again keeps its place and first time.
void RaiseHand(RaisedHands& hands, std::u16string_view userId, DbDate when);
// The id the hand went up with; empty when that student's hand was not up.
std::u16string LowerHand(RaisedHands& hands, std::u16string_view userId);

}  // namespace mervane
