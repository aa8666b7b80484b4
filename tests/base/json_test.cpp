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
