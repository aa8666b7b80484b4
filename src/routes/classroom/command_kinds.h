// Command kinds that only the pages know. A tablet never completes a kind it
// does not know, and the poll hands out the newest command first, so one such
// command would hide everything queued before it: these are queued only for
// accounts signed in from a browser.
#pragma once
#include <string_view>

namespace mervane {
class RouteContext;

// The teacher lowered the student's hand.
inline constexpr std::u16string_view kHanddownKind = u"handdown_stu";

bool IsBrowserOnlyKind(std::u16string_view kind);
// Whether a command of that kind may be queued for the account.
bool MayQueueKindFor(RouteContext& server, std::u16string_view kind, std::u16string_view userId);

}  // namespace mervane
