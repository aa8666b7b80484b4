// Shared setup of the whole-server exam report tests: a server with the demo
// classroom, the teacher logged in, and exam rows put in by hand.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/harness.h"

namespace e2e {

class ExamReport : public ::testing::Test {
 protected:
  void SetUp() override {
    teacher = std::make_unique<Client>(server.Port());
    std::string answer = teacher->Login("t1");
    ASSERT_EQ(JsonMember(answer, "resultCode"), "1") << answer;
  }

  // Posts as the logged-in teacher; every answer must be valid JSON.
  std::string Post(const std::string& path, const std::string& body, const std::string& net = "NET: tablet") {
    std::string answer = teacher->Post(path, "t1", body, net);
    ParsedJson j = ParseJson(answer);
    EXPECT_TRUE(j.Ok) << path << ": " << j.Error << "\n" << answer;
    return answer;
  }
  Json::Value Data(const std::string& path, const std::string& body) {
    ParsedJson j = ParseJson(Post(path, body));
    return j.Root["resultData"];
  }

  void Sql(const std::string& sql) { Exec(server.DbPath(), sql); }
  int64_t Rows(const std::string& table, const std::string& where = "1") {
    return QueryInt(server.DbPath(), "SELECT COUNT(*) FROM " + table + " WHERE " + where);
  }

  // Times are SQL expressions, e.g. "datetime('now','localtime','-5 minutes')".
  void AddRecord(const std::string& id, const std::string& teacherId, const std::string& start,
                 const std::string& end, int manCount, int postCount) {
    Sql("INSERT INTO Exam_Record VALUES ('" + id + "', 'arith-1', 'Arithmetic 1', " + start + ", " + end + ", " +
        std::to_string(manCount) + ", 'Quiz', " + std::to_string(postCount) + ", '" + teacherId + "')");
  }
  void AddPaper(const std::string& id, const std::string& record, const std::string& student, int total, int score,
                bool posted) {
    Sql("INSERT INTO Exam_StudentPaper VALUES ('" + id + "', 'arith-1', 'Arithmetic 1', '" + student + "', '" +
        record + "', '2017-05-02 10:00:00', '2017-05-02 10:45:00', 45, " + std::to_string(total) + ", " +
        std::to_string(score) + ", '" + (posted ? "2017-05-02 10:30:05" : "1899-12-30 00:00:00") + "', " +
        (posted ? "1" : "0") + ")");
  }
  void AddAnswer(const std::string& id, const std::string& paper, const std::string& record,
                 const std::string& question, int score, const std::string& answer,
                 const std::string& studentAnswer, int studentScore) {
    Sql("INSERT INTO Exam_StudentAnswer (FID, FStudentPaperID, FQuestionID, FRecordID, FSubject, FOptionA, FOptionB, "
        "FScore, FAnswer, FType, FStudentAnswer, FStudentScore) VALUES ('" +
        id + "', '" + paper + "', '" + question + "', '" + record + "', 'Q', 'x', 'y', " + std::to_string(score) +
        ", '" + answer + "', 'single', '" + studentAnswer + "', " + std::to_string(studentScore) + ")");
  }

  ServerProcess server;
  std::unique_ptr<Client> teacher;
};

}  // namespace e2e
