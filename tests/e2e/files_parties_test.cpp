// A file sent with /Upload/PostFile is read by its uploader, its recipients
// and staff only, on either port; a picture stays readable by every signed-in
// account. Upload folders cannot be guessed.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "base/text.h"
#include "e2e/files_support.h"

using namespace files_e2e;

namespace {

class FileParties : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* id : {"t1", "s1", "s3", "s4"}) tablets[id] = LoggedIn(server, id);
    Response login = WebOn(web, WebRequest("/Account/Login", "s5", "userid=s5&password=123456"));
    ASSERT_EQ(JsonMember(login.Body, "resultCode"), "1") << login.Body;
  }
  // The browser's request, with the session cookie its sign-in set.
  Response WebOn(Client& c, std::string_view raw) {
    c.Send(WithCookie(std::string(raw), c.Cookie));
    return c.Read(30s);
  }
  // Sends a file from one account to a list; the travel path of the notice.
  std::string PostFile(const std::string& from, const std::string& to, const std::string& name,
                       const std::string& bytes) {
    Client& c = *tablets.at(from);
    c.Send(Request("/Upload/PostFile", from, to + "&" + name + "&" + std::to_string(bytes.size())));
    c.Send(bytes);
    EXPECT_EQ(c.Read().Body, kNullSuccess);
    auto rows = QueryRows(server.DbPath(),
                          "SELECT FOrderContent FROM Order_List WHERE FOrderType='sync_file_tea' ORDER BY rowid DESC");
    ParsedJson notice = ParseJson(mervane::UrlDecode(rows.at(0).at(0)));
    EXPECT_TRUE(notice.Ok);
    return notice.Root["fileurl"].asString();
  }
  std::string Picture(const std::string& from, const std::string& name, const std::string& bytes) {
    Client& c = *tablets.at(from);
    c.Send(Request("/Upload/Picture", from, name + "&" + std::to_string(bytes.size())));
    c.Send(bytes);
    Response r = c.Read();
    ParsedJson answer = ParseJson(r.Body);
    EXPECT_TRUE(answer.Ok) << r.Body;
    return answer.Root["resultData"].asString();
  }
  // What the tablet gets: the file, or "" with the zero block.
  std::string TabletFetch(const std::string& who, const std::string& travel) {
    Fetched f = Fetch(*tablets.at(who), who, travel);
    if (f.Data.empty()) {
      EXPECT_EQ(f.Block, LengthBlock(0)) << who;
    }
    return f.Data;
  }

  uint16_t webPort = FreePort();
  ServerProcess server{ServerOptions{true, {"--web-port", std::to_string(webPort)}}};
  std::map<std::string, std::unique_ptr<Client>> tablets;
  Client web{webPort};  // s5 in a browser
};

TEST_F(FileParties, AFileSentToOneStudentIsReadOnlyByTheUploaderTheRecipientsAndStaff) {
  const std::string secret = Contents(5000, 1);
  // Letter case of the recipient as a tablet may send it.
  const std::string travel = PostFile("s1", "S3", "answers.txt", secret);
  struct Case {
    const char* who;
    bool reads;
  } cases[] = {{"s1", true}, {"s3", true}, {"t1", true}, {"s4", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    EXPECT_EQ(Digest(TabletFetch(c.who, travel)), Digest(c.reads ? secret : ""));
  }
  Response r = WebOn(web, WebRequest("/Download/PostFile", "s5", travel));
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Body.substr(0, 200), Failure("operation failure,unable to find the file"));
  // A name that resolves to the same file is the same file.
  const std::string twisted = ToTravel(FromTravel(travel).insert(FromTravel(travel).rfind('/'), "/."));
  EXPECT_EQ(TabletFetch("s4", twisted), "");
  EXPECT_EQ(Digest(TabletFetch("s3", twisted)), Digest(secret));
}

TEST_F(FileParties, APictureStaysReadableByEverySignedInAccount) {
  const std::string png = Contents(3000, 2);
  const std::string travel = Picture("s1", "board.png", png);
  for (const char* who : {"s1", "s3", "s4", "t1"}) {
    SCOPED_TRACE(who);
    EXPECT_EQ(Digest(TabletFetch(who, travel)), Digest(png));
  }
  Response r = WebOn(web, WebRequest("/Download/PostFile", "s5", travel));
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(Digest(r.Body), Digest(png));
}

TEST_F(FileParties, EveryUploadGetsAFolderNamedByALongRandomValue) {
  std::set<std::string> folders;
  const std::regex random("[0-9a-f]{16,}");
  for (int i = 0; i < 4; ++i) {
    const std::string path = FromTravel(i % 2 ? Picture("s1", "p.png", "x") : PostFile("s1", "s3", "f.txt", "y"));
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string leaf = folder.substr(folder.rfind('/') + 1);
    EXPECT_TRUE(std::regex_match(leaf, random)) << path;
    folders.insert(leaf);
  }
  EXPECT_EQ(folders.size(), 4u);
}

// A browser is told which file notices come from staff, so that a student's
// page can list only those as the teacher's; a tablet's poll is unchanged.
TEST_F(FileParties, ABrowsersFileNoticeSaysWhetherItsSenderIsStaff) {
  PostFile("t1", "s5,s4", "sheet.pdf", "from the teacher");
  PostFile("s1", "s5,s4", "answers-key.html", "from a student");
  std::vector<std::string> seen;
  for (int i = 0; i < 2; ++i) {
    Response r = WebOn(web, WebRequest("/Pad/GetOrderList", "s5", ""));
    ParsedJson poll = ParseJson(r.Body);
    ASSERT_TRUE(poll.Ok) << r.Body;
    const Json::Value& cmd = poll.Root["resultData"][0];
    seen.push_back(cmd["FFromUser"].asString() + ":" + (cmd["FFromStaff"].asBool() ? "staff" : "not staff"));
    ASSERT_EQ(WebOn(web, WebRequest("/Pad/OrderComplete", "s5", "fid=" + cmd["FID"].asString())).Body, kNullSuccess);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"t1:staff", "s1:not staff"}));
  const std::string tablet = tablets.at("s4")->Post("/Pad/GetOrderList", "s4", "");
  EXPECT_EQ(tablet.find("FFromStaff"), std::string::npos) << tablet;
  EXPECT_NE(tablet.find("\"FPostDate\":\""), std::string::npos) << tablet;
}

}  // namespace
