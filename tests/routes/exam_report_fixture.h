// A server object on a scratch database for calling the exam report handlers
// directly, with helpers that put exam rows in by hand.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/json.h"
#include "db/db_access.h"
#include "db/schema.h"
#include "front/my_server.h"
#include "front/parsed_request.h"
#include "routes/reply_sink.h"
#include "scratch_folder.h"

class ReportFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = NewScratchFolder("report");
    mervane::Settings s;
    s.Db = dir + "/test.db";
    {
      mervane::CDbAccess init;
      std::string error;
      ASSERT_TRUE(init.Open(s.Db, true, &error)) << error;
      mervane::CreateSchema(init);
    }
    server = std::make_unique<mervane::CMyServer>(s);
    std::string error;
    ASSERT_TRUE(server->OpenDatabase(&error)) << error;
  }
  void TearDown() override {
    server.reset();
    std::filesystem::remove_all(dir);
  }

  using Handler = mervane::RouteHandler;

  // Runs the handler on the front, in one transaction, and returns the
  // answer's body from the reply sink ("" when it answered nothing).
  std::string Call(Handler h, const std::string& body, bool urlEncoded = false, const std::string& user = "t1") {
    mervane::ParsedRequest req;
    req.Body = body;
    req.ContentLength = static_cast<int64_t>(body.size());
    req.UserIdBytes = user;
    req.UrlEncoded = urlEncoded;
    std::vector<mervane::TypedAnswer> sent = sink.Run(*server, h, req);
    if (sent.empty()) return {};
    EXPECT_EQ(sent.size(), 1u) << "one request, one answer";
    return sent.back().Bytes;
  }

  void Exec(const std::string& sql) { server->Db.Exec(sql); }
  int64_t Count(const std::string& table) {
    mervane::Query q(server->Db.Prepare(("SELECT COUNT(*) FROM " + table).c_str()));
    return q.Next() ? q->Int64(0) : -1;
  }

  void AddRecord(const std::string& id, const std::string& teacher, const std::string& start, const std::string& end,
                 int manCount, int postCount) {
    server->Db
        .Prepare(
            "INSERT INTO Exam_Record (FID, FPaperID, FPaperName, FStartTime, FEndTime, FManCount, FName, FPostCount, "
            "FUserID) VALUES (?, 'p1', 'Paper', ?, ?, ?, 'Quiz', ?, ?)")
        .BindAll(id, start, end, static_cast<int32_t>(manCount), static_cast<int32_t>(postCount), teacher)
        .Run();
  }
  void AddPaper(const std::string& id, const std::string& record, const std::string& student, int total, int score,
                bool posted = false, const std::string& paperId = "p1") {
    server->Db
        .Prepare(
            "INSERT INTO Exam_StudentPaper (FID, FPaperID, FPaperName, FStudentID, FRecordID, FStartTime, FEndTime, "
            "FTime, FTotalScore, FStudentScore, FPostTime, FIsPost) VALUES (?, ?, 'Paper', ?, ?, "
            "'2017-05-02 10:00:00', '2017-05-02 10:45:00', 45, ?, ?, ?, ?)")
        .BindAll(id, paperId, student, record, static_cast<int32_t>(total), static_cast<int32_t>(score),
                 posted ? "2017-05-02 10:30:05" : "1899-12-30 00:00:00", static_cast<int32_t>(posted ? 1 : 0))
        .Run();
  }
  void AddAnswer(const std::string& id, const std::string& paper, const std::string& record,
                 const std::string& question, int score, const std::string& answer, const std::string& studentAnswer,
                 int studentScore) {
    server->Db
        .Prepare(
            "INSERT INTO Exam_StudentAnswer (FID, FStudentPaperID, FQuestionID, FRecordID, FSubject, FOptionA, "
            "FOptionB, FScore, FAnswer, FType, FStudentAnswer, FStudentScore) VALUES (?, ?, ?, ?, 'Q', 'x', 'y', ?, "
            "?, 'single', ?, ?)")
        .BindAll(id, paper, question, record, static_cast<int32_t>(score), answer, studentAnswer,
                 static_cast<int32_t>(studentScore))
        .Run();
  }

  std::string dir;
  std::unique_ptr<mervane::CMyServer> server;
  mervane::CConnection conn;
  ReplySink sink{conn};
};

inline const std::string kNullSuccess = R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,"resultData":null})";
inline std::string Failure(const std::string& msg) {
  return R"({"resultCode":"2","resultMsg":")" + msg + R"(","resultTotal":0,"resultData":null})";
}
