// A browser's session: besides its address, a cookie made at its sign-in on
// the web port. The cookie is random; only its hash is stored with the
// session, so neither the database nor a page's storage holds a usable secret.
// The sign-in routes make it and the access check reads it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/sessions.h"

namespace mervane {

class RouteContext;
struct CConnection;
struct ParsedRequest;

// The kind its dialect makes: Browser on the web listener, Tablet elsewhere
// (and without a connection).
SessionKind SessionKindOf(const CConnection* c);

// Cookies ignore ports: the name tells two servers on one host apart.
std::string SessionCookieName(uint16_t webPort);

// The values of every cookie of that name in a Cookie field value, in the
// order sent (at most kMaxSameNameCookies); "a=1; b=2" style, blanks around
// names and values ignored, one pair of double quotes around a value dropped.
inline constexpr size_t kMaxSameNameCookies = 8;
std::vector<std::string_view> CookieValues(std::string_view header, std::string_view name);

// 256 random bits from libsodium, base64url without padding.
std::string NewSessionToken();
// What is stored of a token: its BLAKE2b-256 hash, in hex.
std::string SessionTokenHash(std::string_view token);

// "Set-Cookie: ..." header lines: the session's cookie (HttpOnly,
// SameSite=Strict, Path=/, gone with the browser), and its removal.
std::string SessionCookieLine(std::string_view name, std::string_view token);
std::string ClearedCookieLine(std::string_view name);

// Whether one of the request's session cookies is the session's own.
bool CarriesSessionCookie(const RouteContext& server, const ParsedRequest& req, const SessionEntry& session);

// Header lines for the answer in req.Reply besides the listener's own (a
// browser's cookie); a tablet's dialect writes none.
void AddWebHeaderLines(ParsedRequest& req, std::string_view lines);

}  // namespace mervane
