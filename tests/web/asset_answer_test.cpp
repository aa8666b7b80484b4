#include "web/asset_answer.h"

#include <gtest/gtest.h>

#include <string>

using namespace mervane;

TEST(AssetAnswer, AcceptEncodingHonoursListsAndZeroWeights) {
  struct Case {
    const char* Field;
    bool Gzip, Br;
  } cases[] = {
      {"gzip, deflate, br", true, true},
      {"gzip;q=0.5", true, false},
      {"GZIP", true, false},
      {"br;q=0, gzip", true, false},
      {"gzip; q=0", false, false},
      {"*", true, true},
      {"gzip;q=0, *", false, true},
      {"*;q=0, br", false, true},
      {"identity", false, false},
      {"", false, false},
      {"gzipx, xbr", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AcceptsEncoding(c.Field, "gzip"), c.Gzip) << c.Field;
    EXPECT_EQ(AcceptsEncoding(c.Field, "br"), c.Br) << c.Field;
  }
}

TEST(AssetAnswer, IfNoneMatchComparesTagsWeakly) {
  const std::string tag = "\"abc-gz\"";
  EXPECT_TRUE(NoneMatchNames("\"abc-gz\"", tag));
  EXPECT_TRUE(NoneMatchNames("\"x\", W/\"abc-gz\"", tag));
  EXPECT_TRUE(NoneMatchNames("*", tag));
  EXPECT_FALSE(NoneMatchNames("\"abc\"", tag));  // another encoding's tag
  EXPECT_FALSE(NoneMatchNames("abc-gz", tag));   // unquoted is another tag
  EXPECT_FALSE(NoneMatchNames("", tag));
}

namespace {

HttpRequest Get(std::string& storage, const std::string& path, const std::string& fields) {
  storage = "GET " + path + " HTTP/1.1\r\nHost: localhost\r\n" + fields + "\r\n";
  HttpRequest req;
  EXPECT_GT(ParseHttpRequest(storage, req), 0);
  return req;
}

}  // namespace

TEST(AssetAnswer, VersionedScriptsAreCompressedValidatedAndCachedForEver) {
  std::string bytes;
  const std::string versioned = std::string("/v/") + kWebAssetVersion + "/console.js";
  const WebAsset* asset = FindWebAsset("/console.js");
  ASSERT_NE(asset, nullptr);

  AssetAnswer plain = AnswerAsset(Get(bytes, versioned, ""), versioned);
  EXPECT_EQ(plain.Status, 200);
  EXPECT_EQ(plain.Body.size(), asset->Size);
  EXPECT_NE(plain.HeaderLines.find("immutable"), std::string::npos);
  EXPECT_EQ(plain.HeaderLines.find("Content-Encoding"), std::string::npos);

  std::string bytes2;
  AssetAnswer gz = AnswerAsset(Get(bytes2, versioned, "Accept-Encoding: gzip\r\n"), versioned);
  ASSERT_NE(asset->Gzip, nullptr);
  EXPECT_EQ(gz.Body.size(), asset->GzipSize);
  EXPECT_LT(gz.Body.size(), asset->Size);
  EXPECT_NE(gz.HeaderLines.find("Content-Encoding: gzip\r\n"), std::string::npos);
  EXPECT_NE(gz.HeaderLines.find("Vary: Accept-Encoding\r\n"), std::string::npos);

  // The tag of the gzip form gives a 304 for it, not for the plain form.
  std::string tag = std::string("\"") + asset->Tag + "-gz\"";
  std::string bytes3, bytes4;
  EXPECT_EQ(AnswerAsset(Get(bytes3, versioned, "Accept-Encoding: gzip\r\nIf-None-Match: " + tag + "\r\n"), versioned)
                .Status,
            304);
  EXPECT_EQ(AnswerAsset(Get(bytes4, versioned, "If-None-Match: " + tag + "\r\n"), versioned).Status, 200);

  // Pages themselves are asked for again each time; an old version's URL is not kept for ever.
  std::string bytes5, bytes6;
  AssetAnswer page = AnswerAsset(Get(bytes5, "/console", ""), "/console");
  EXPECT_NE(page.HeaderLines.find("Cache-Control: no-cache"), std::string::npos);
  std::string body(page.Body);
  EXPECT_NE(body.find(versioned), std::string::npos);
  AssetAnswer old = AnswerAsset(Get(bytes6, "/v/0000/console.js", ""), "/v/0000/console.js");
  EXPECT_EQ(old.Status, 200);
  EXPECT_NE(old.HeaderLines.find("Cache-Control: no-cache"), std::string::npos);
  EXPECT_EQ(FindWebAsset(std::string("/v/") + kWebAssetVersion + "/console"), nullptr);  // pages are not versioned
}
