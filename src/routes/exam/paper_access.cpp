#include "routes/exam/paper_access.h"

#include "db/roles.h"
#include "routes/exam/exam_rows.h"

namespace mervane {

bool CallerIsStudent(const ParsedRequest& req) { return RoleIs(req.CallerRole, u"student"); }

std::optional<StudentPaperRow> FindCallersPaper(CDbAccess& db, const ParsedRequest& req,
                                                std::u16string_view studentPaperId) {
  if (studentPaperId.empty()) return std::nullopt;
  if (CallerIsStudent(req)) return FindOwnStudentPaper(db, studentPaperId, req.UserId());
  return FindStudentPaper(db, studentPaperId);
}

}  // namespace mervane
