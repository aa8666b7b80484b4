#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "front/route_context.h"
#include "front/tablet_dialect.h"

using namespace mervane;

TEST(JsonWriter, EnvelopesKeepTheirBytes) {
  EXPECT_EQ(WideToUtf8(NullSuccess()), R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,"resultData":null})");
  std::string bad = WideToUtf8(IncorrectHttpDataEnvelope());
  EXPECT_EQ(bad, R"({"resultCode":"2","resultMsg":"IncorrectHTTPData","resultTotal":0,"resultData":null})");
  EXPECT_EQ(bad.size(), 84u);
}

TEST(JsonWriter, EscapesWhatJsonRequires) {
  EXPECT_EQ(WideToUtf8(JsonString(u"a\"b\\c\n\t\x01/\u00e9")), "\"a\\\"b\\\\c\\n\\t\\u0001/\xC3\xA9\"");
}

TEST(JsonWriter, NumberOrString) {
  struct Case {
    std::u16string in;
    std::string out;
  } cases[] = {{u"12", "12"}, {u"-3", "-3"}, {u"0", "0"}, {u"007", "\"007\""}, {u"", "\"\""},
               {u"a1", "\"a1\""}, {u"1.5", "\"1.5\""}, {u"-", "\"-\""}};
  for (const Case& c : cases) {
    std::u16string s;
    AppendJsonNumberOrString(s, c.in);
    EXPECT_EQ(WideToUtf8(s), c.out);
  }
}

TEST(JsonWriter, ObjectMembersInCallOrder) {
  std::u16string s;
  JsonObject o(s);
  o.NumberOrString(u"FID", u"7").Str(u"FUserId", u"s\"1").Flag01(u"FIsLocked", -1).Bool(u"FIsPost", false);
  o.Close();
  EXPECT_EQ(WideToUtf8(s), R"({"FID":7,"FUserId":"s\"1","FIsLocked":1,"FIsPost":false})");
}

TEST(ResponseWriter, ContentLengthCountsUtf8Bytes) {
  EXPECT_EQ(HttpResponse(u"\u4e2d"), "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n\xE4\xB8\xAD");
  std::string block = FileLengthBlock(1234);
  ASSERT_EQ(block.size(), 60u);
  EXPECT_EQ(std::string(block.c_str()), "filelen=1234");
  EXPECT_EQ(block.find_first_not_of('\0', 12), std::string::npos);
}

// The UTF-8 writers give the bytes the UTF-16 ones give once converted.
TEST(JsonWriter, Utf8FormsMatchTheWideOnes) {
  std::u16string controls;
  for (char16_t c = 0; c < 0x20; ++c) controls.push_back(c);
  const std::u16string texts[] = {u"",
                                  u"2027-01-02 15:51:49",
                                  u"\"",
                                  u"\\\\",
                                  u"a\"b\\c\n\r\t\b\f/",
                                  u"\"lead and trail\"",
                                  controls,
                                  u"x\u007fy",
                                  u"caf\u00e9 \u4e2d \U0001F600 \"\u00e9\"",
                                  std::u16string(300, u'a') + u"\n"};
  for (const std::u16string& text : texts) {
    std::string utf8 = "prefix";
    AppendJsonString(utf8, WideToUtf8(text));
    EXPECT_EQ(utf8, "prefix" + WideToUtf8(JsonString(text))) << WideToUtf8(text);
  }
  for (int64_t total : {int64_t{0}, int64_t{7}, int64_t{-12}, INT64_MAX, INT64_MIN}) {
    EXPECT_EQ(Utf8SuccessEnvelope(total, "\"2027-01-02 15:51:49\""),
              WideToUtf8(SuccessEnvelope(total, u"\"2027-01-02 15:51:49\"")));
    std::u16string wide;
    AppendInt(wide, total);
    EXPECT_EQ(WideToUtf8(wide), std::to_string(total));
  }
}

TEST(ResponseWriter, TheHeadCarriesTheExactLength) {
  for (uint64_t length : {uint64_t{0}, uint64_t{9}, uint64_t{10}, uint64_t{1024000}, UINT64_MAX}) {
    std::string out = "x";
    AppendHttpHead(out, length);
    EXPECT_EQ(out, "xHTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n");
  }
}
