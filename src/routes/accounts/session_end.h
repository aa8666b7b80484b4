// How a session ends besides lapsing: a logout, a changed password (whoever
// knew the old one must not keep the account), or a change that another
// program made to the database, which a running server notices within seconds.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "db/sessions.h"

namespace mervane {
class RouteContext;

// As a logout: the account's session of that kind goes, and unless its other
// kind is still live, the account goes offline, its slot and cached state
// with it. id as the session or the request names it.
void EndAccountSession(RouteContext& server, const std::u16string& id, SessionKind kind);
// The same for both kinds.
void EndAccountSession(RouteContext& server, const std::u16string& id);

// Ends every session of the account but the one of kind keep (none: all of
// them). Inside a unit of work.
void EndSessionsBut(RouteContext& server, std::u16string_view id, std::optional<SessionKind> keep);

// Sessions that another program ended (`mervane user passwd`, `user remove`,
// a hand edit) end on the server within the session-watch interval (a second
// unless a test shortens it).
void StartSessionWatch(RouteContext& server);

}  // namespace mervane
