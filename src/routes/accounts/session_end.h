// How a session ends besides lapsing: a logout, a changed password (whoever
// knew the old one must not keep the account), or a change that another
// program made to the database, which a running server notices within seconds.
#pragma once
#include <string>
#include <string_view>

namespace mervane {
class CMyServer;

// As a logout: the account goes offline, its slot and cached state go, and so
// does its session. id as the session or the request names it.
void EndAccountSession(CMyServer& server, const std::u16string& id);

// Ends the account's session unless it is the one from keepAddress (empty:
// ends it wherever it is). Inside a unit of work.
void EndSessionUnlessFrom(CMyServer& server, std::u16string_view id, std::string_view keepAddress);

// Sessions that another program ended (`mervane user passwd`, `user remove`,
// a hand edit) end on the server within kSessionWatchMs.
inline constexpr int kSessionWatchMs = 1000;
void StartSessionWatch(CMyServer& server);

}  // namespace mervane
