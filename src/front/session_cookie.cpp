#include "front/session_cookie.h"

#include <sodium.h>

#include "front/dialect.h"
#include "front/parsed_request.h"
#include "front/route_context.h"

namespace mervane {

namespace {

constexpr size_t kTokenBytes = 32;

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

SessionKind SessionKindOf(const CConnection* c) {
  return DialectOf(c).Sessions;
}

std::string SessionCookieName(uint16_t webPort) { return "mervane_" + std::to_string(webPort); }

std::vector<std::string_view> CookieValues(std::string_view header, std::string_view name) {
  std::vector<std::string_view> values;
  while (!header.empty() && values.size() < kMaxSameNameCookies) {
    const size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos || TrimBlanks(pair.substr(0, eq)) != name) continue;
    std::string_view value = TrimBlanks(pair.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    values.push_back(value);
  }
  return values;
}

std::string NewSessionToken() {
  unsigned char bytes[kTokenBytes];
  randombytes_buf(bytes, sizeof bytes);
  char text[sodium_base64_ENCODED_LEN(kTokenBytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(bytes, sizeof bytes);
  return text;
}

std::string SessionTokenHash(std::string_view token) {
  unsigned char hash[crypto_generichash_BYTES];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                     0);
  char hex[2 * crypto_generichash_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

std::string SessionCookieLine(std::string_view name, std::string_view token) {
  // No Max-Age and no Expires: the cookie goes when the browser closes. No
  // Secure: the web port speaks plain HTTP.
  return "Set-Cookie: " + std::string(name) + "=" + std::string(token) + "; HttpOnly; SameSite=Strict; Path=/\r\n";
}

std::string ClearedCookieLine(std::string_view name) {
  return "Set-Cookie: " + std::string(name) + "=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0\r\n";
}

bool CarriesSessionCookie(const RouteContext& server, const ParsedRequest& req, const SessionEntry& session) {
  if (session.CookieHash.size() != 2 * crypto_generichash_BYTES) return false;
  for (std::string_view value : CookieValues(req.CookieHeader, SessionCookieName(server.Config.WebPort))) {
    const std::string hash = SessionTokenHash(value);
    if (sodium_memcmp(hash.data(), session.CookieHash.data(), hash.size()) == 0) return true;
  }
  return false;
}

void AddWebHeaderLines(ParsedRequest& req, std::string_view lines) {
  if (req.Reply) req.Reply->HeaderLines += lines;
}

}  // namespace mervane
