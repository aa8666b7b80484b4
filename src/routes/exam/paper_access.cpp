#include "routes/exam/paper_access.h"

#include "db/exam_rows.h"
#include "db/roles.h"

namespace mervane {

bool CallerIsStudent(const ParsedRequest& req) { return RoleIs(req.CallerRole, u"student"); }

std::optional<StudentPaperRow> FindCallersPaper(CDbAccess& db, const ParsedRequest& req,
                                                std::u16string_view studentPaperId) {
  return FindCallersPaper(db, CallerIsStudent(req), req.UserId(), studentPaperId);
}

std::optional<StudentPaperRow> FindCallersPaper(CDbAccess& db, bool student, std::u16string_view callerId,
                                                std::u16string_view studentPaperId) {
  if (studentPaperId.empty()) return std::nullopt;
  if (student) return FindOwnStudentPaper(db, studentPaperId, callerId);
  return FindStudentPaper(db, studentPaperId);
}

}  // namespace mervane
