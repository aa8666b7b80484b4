#include "routes/exam/exam_close.h"

#include <mutex>

#include "db/accounts.h"
#include "db/exam_rows.h"
#include "db/values.h"

namespace mervane {

std::optional<ExamRecordRow> FindExamRecord(CDbAccess& db, std::u16string_view recordId) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  Query q(db.Prepare("SELECT * FROM Exam_Record WHERE FID=? ORDER BY rowid LIMIT 1").BindAll(recordId));
  if (!q.Next()) return std::nullopt;
  return ReadExamRecordRow(*q);
}

bool ExamRunning(const ExamRecordRow& record, const DbDate& now) {
  return record.FEndTime.Status == DateStatus::Valid && record.FEndTime.Seconds > now.Seconds &&
         record.FManCount != record.FPostCount;
}

std::vector<std::u16string> OpenPaperStudents(CDbAccess& db, std::u16string_view recordId) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  Query q(db.Prepare("SELECT FStudentID FROM Exam_StudentPaper WHERE FRecordID=? AND FIsPost=0 ORDER BY rowid")
              .BindAll(recordId));
  std::vector<std::u16string> out;
  while (q.Next()) {
    std::u16string id;
    q->Read("FStudentID", id);
    out.push_back(std::move(id));
  }
  return out;
}

size_t CloseExam(CDbAccess& db, const ExamRecordRow& record, std::u16string_view sender, const DbDate& now) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  const std::vector<std::u16string> open = OpenPaperStudents(db, record.FID);
  // The tablets hand in what they hold when told to; their answers are taken
  // whatever the end time says.
  for (const std::u16string& student : open)
    QueueCommand(db, MakeCommand(sender, student, u"take_up_student_paper", record.FPaperID));
  db.Prepare("UPDATE Exam_StudentPaper SET FEndTime=?1 WHERE FRecordID=?2 AND FIsPost=0 AND FEndTime>?1")
      .BindAll(now, record.FID)
      .Run();
  db.Prepare("UPDATE Exam_Record SET FEndTime=?1 WHERE FID=?2 AND FEndTime>?1").BindAll(now, record.FID).Run();
  return open.size();
}

}  // namespace mervane
