#include "routes/exam/paper_access.h"

#include "routes/exam/exam_rows.h"

namespace mervane {

bool CallerIsStudent(const ParsedRequest& req) {
  static constexpr std::u16string_view kStudent = u"student";
  const std::u16string& role = req.CallerRole;
  if (role.size() != kStudent.size()) return false;
  for (size_t i = 0; i < role.size(); ++i) {
    char16_t c = role[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kStudent[i]) return false;
  }
  return true;
}

std::optional<StudentPaperRow> FindCallersPaper(CDbAccess& db, const ParsedRequest& req,
                                                std::u16string_view studentPaperId) {
  if (studentPaperId.empty()) return std::nullopt;
  if (CallerIsStudent(req)) return FindOwnStudentPaper(db, studentPaperId, req.UserId());
  return FindStudentPaper(db, studentPaperId);
}

}  // namespace mervane
