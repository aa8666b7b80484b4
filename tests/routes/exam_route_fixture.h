// A small classroom for the exam handlers, run the way the front runs them:
// inside one transaction, with the caller's role set, the answer read from a
// reply sink.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/text.h"
#include "db/schema.h"
#include "db_fixture.h"
#include "front/my_server.h"
#include "routes/reply_sink.h"

class ExamRouteFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = NewScratchFolder("exam");
    ASSERT_NO_FATAL_FAILURE(OpenScratchDb(server.Db, dir + "/test.db"));
    Exec(
        "INSERT INTO User_Pad (FID, FUserId, FUserName, FRole, FIsOnline) VALUES "
        "('1','t1','T1','teacher',0), ('2','s1','S1','student',0), ('3','s2','S2','student',0), "
        "('4','s3','S3','student',0)");
  }
  void TearDown() override {
    server.Db.Close();
    std::filesystem::remove_all(dir);
  }

  void Exec(const std::string& sql) { server.Db.Exec(sql); }

  int64_t Int(const char* sql) {
    mervane::Query q(server.Db.Prepare(sql));
    return q.Next() ? q->Int64(0) : -1;
  }
  // Each row's first `columns` columns as text.
  std::vector<std::vector<std::string>> Rows(const char* sql, int columns) {
    std::vector<std::vector<std::string>> out;
    mervane::Query q(server.Db.Prepare(sql));
    while (q.Next()) {
      std::vector<std::string> row;
      for (int i = 0; i < columns; ++i) row.push_back(mervane::WideToUtf8(q->Text(i)));
      out.push_back(row);
    }
    return out;
  }

  // The answer's JSON body; "<no answer>" when the handler sent none.
  std::string Call(mervane::RouteHandler handler, const std::string& caller, const std::string& role,
                   const std::string& body, bool urlEncoded = false) {
    mervane::ParsedRequest req;
    req.UserIdBytes = caller;
    req.Body = body;
    req.ContentLength = static_cast<int64_t>(body.size());
    req.UrlEncoded = urlEncoded;
    req.CallerRole = mervane::Utf8ToWide(role);
    std::vector<mervane::TypedAnswer> sent = sink.Run(server, handler, req);
    if (sent.empty()) return "<no answer>";
    EXPECT_EQ(sent.size(), 1u) << "one request, one answer";
    return sent.back().Bytes;
  }

  static std::string Failure(const std::string& msg) {
    return R"({"resultCode":"2","resultMsg":")" + msg + R"(","resultTotal":0,"resultData":null})";
  }
  // What a handler that threw is answered with.
  static std::string DbFailure() { return Failure("operation failure,database error"); }
  static constexpr const char* kNullSuccess = R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,"resultData":null})";

  std::string dir;
  mervane::CMyServer server{mervane::Settings{}};
  mervane::CConnection conn;
  ReplySink sink{conn};
};
