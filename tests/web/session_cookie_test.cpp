// The session cookie: how the web port finds it in a Cookie field, what a
// token looks like, what is stored of it and the header lines that carry it.
#include "web/web_session.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace mervane;

namespace {

using Values = std::vector<std::string>;

Values Found(std::string_view header, std::string_view name = "mervane_8061") {
  Values out;
  for (std::string_view v : CookieValues(header, name)) out.emplace_back(v);
  return out;
}

}  // namespace

TEST(SessionCookie, OnlyPairsOfExactlyThatNameAreFoundInTheOrderSent) {
  struct Case {
    const char* Header;
    Values Expected;
  } cases[] = {
      {"mervane_8061=abc", {"abc"}},
      {"a=1; mervane_8061=abc; b=2", {"abc"}},
      {"mervane_8061=first; mervane_8061=second", {"first", "second"}},
      {"  mervane_8061 =  spaced\t;", {"spaced"}},
      {"mervane_8061=\"quoted\"", {"quoted"}},
      {"mervane_8061=", {""}},
      {"mervane_8061=a=b", {"a=b"}},
      {"", {}},
      {"mervane_8061", {}},                        // no "="
      {"Mervane_8061=abc", {}},                    // names are case-sensitive
      {"mervane_80611=abc; xmervane_8061=abc", {}},  // a longer name is another cookie
      {"mervane_8062=abc", {}},                    // another server's port
      {";;; ; =abc;", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Found(c.Header), c.Expected) << c.Header;
  // A flood of same-named pairs is cut short.
  std::string many;
  for (int i = 0; i < 50; ++i) many += "mervane_8061=" + std::to_string(i) + "; ";
  EXPECT_EQ(Found(many).size(), kMaxSameNameCookies);
}

TEST(SessionCookie, TokensAreRandomUrlSafeAndOnlyTheirHashIsKept) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string token = NewSessionToken();
    EXPECT_EQ(token.size(), 43u);  // 256 bits in base64url without padding
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << token;
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 200u);
  // BLAKE2b-256, in hex.
  EXPECT_EQ(SessionTokenHash(""), "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
  EXPECT_NE(SessionTokenHash("a"), SessionTokenHash("b"));
}

TEST(SessionCookie, HeaderLinesNameThePortAndAskForAStrictHttpOnlyBrowserSessionCookie) {
  EXPECT_EQ(SessionCookieName(8061), "mervane_8061");
  EXPECT_EQ(SessionCookieLine("mervane_8061", "tok"), "Set-Cookie: mervane_8061=tok; HttpOnly; SameSite=Strict; Path=/\r\n");
  EXPECT_EQ(ClearedCookieLine("mervane_9000"),
            "Set-Cookie: mervane_9000=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0\r\n");
}
