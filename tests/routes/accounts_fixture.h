// A small classroom on a scratch database, with requests run through the real
// dispatcher from a connection whose answers a reply sink keeps.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/text.h"
#include "db/schema.h"
#include "db_fixture.h"
#include "front/my_server.h"
#include "routes/reply_sink.h"

class AccountsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = NewScratchFolder("accounts");
    ASSERT_NO_FATAL_FAILURE(OpenScratchDb(server.Db, dir + "/test.db"));
    // Plain-text passwords, as an older tool wrote them.
    server.Db.Exec(
        "INSERT INTO User_Pad (FID, FUserId, FPassword, FUserName, FRole, FIsOnline, FIsLocked, FIsExam, "
        "FIsBlackScreen, FIsSync) VALUES "
        "('1','t1','Teach1','T1','teacher',0,0,0,0,0), ('2','s1','Pass1','S1','student',0,0,0,0,0), "
        "('3','s2','Pass2','S2','student',0,0,0,0,0), ('4','s3','Pass3','S3','student',0,0,0,0,0)");
    conn.RemoteText = "10.0.0.5";
    server.DeferInline = true;  // no engine runs here to finish deferred work
  }
  void TearDown() override {
    server.Db.Close();
    std::filesystem::remove_all(dir);
  }

  void LogIn(const std::string& id, const std::string& role) {
    server.Sessions.Start(server.Db, mervane::Utf8ToWide(id), conn.RemoteText, mervane::Utf8ToWide(role),
                          mervane::CIOCPServer::MonotonicMs());
  }

  // The answer's body, as the dispatcher produces it.
  std::string Call(const std::string& path, const std::string& caller, const std::string& body) {
    mervane::ParsedRequest req;
    req.Path = path;
    req.UserIdBytes = caller;
    req.Body = body;
    req.ContentLength = static_cast<int64_t>(body.size());
    server.RunRequest(&conn, req);
    std::vector<mervane::TypedAnswer> sent = sink.Take();
    if (sent.empty()) return "<no answer>";
    EXPECT_EQ(sent.size(), 1u) << path << ": one request, one answer";
    return sent.back().Bytes;
  }

  std::string Text(const std::string& sql) {
    mervane::Query q(server.Db.Prepare(sql.c_str()));
    return q.Next() ? mervane::WideToUtf8(q->Text(0)) : "<none>";
  }

  std::string dir;
  mervane::CMyServer server{mervane::Settings{}};
  mervane::CConnection conn;
  ReplySink sink{conn};
};

inline std::string Failure(const std::string& msg) {
  return R"({"resultCode":"2","resultMsg":")" + msg + R"(","resultTotal":0,"resultData":null})";
}
inline const std::string kNullSuccess = R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,"resultData":null})";
