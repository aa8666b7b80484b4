// Presence: the poll keeps an account online; the sweep takes offline every
// account that has not polled for more than ten seconds (the presence-timeout
// setting, which tests shorten).
#pragma once
#include <cstdint>
#include <string>

namespace mervane {
class RouteContext;

// The presence timeout, and how often the sweep runs (the same but in tests).
uint32_t PresenceTimeoutMs(const RouteContext& server);
uint32_t PresenceSweepMs(const RouteContext& server);

// Worker thread; inside a transaction or not.
void SweepPresence(RouteContext& server);
// Sweeps when the last sweep is more than the sweep interval old, and notes the tick.
void SweepPresenceIfDue(RouteContext& server, uint32_t tick);
// The sweep's own timer, so accounts go offline even when nobody polls.
void StartPresenceTimer(RouteContext& server);
// A poll's stamp on its account: online, seen now.
void StampPoll(RouteContext& server, const std::u16string& id);
// Writes the stamps the polls owe from a long write, in one transaction.
void FlushOwedStamps(RouteContext& server);

}  // namespace mervane
