// Closing a running exam without losing it: open papers are taken up and the
// end time of the record and of its open papers becomes now, so that a login
// no longer resends their start; the record, papers and answers stay.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_access.h"
#include "db/rows.h"

namespace mervane {

std::optional<ExamRecordRow> FindExamRecord(CDbAccess& db, std::u16string_view recordId);

// Running: not past its end and not every paper in (as the running list says).
bool ExamRunning(const ExamRecordRow& record, const DbDate& now);

// The students of the record's papers not yet handed in, in table order.
std::vector<std::u16string> OpenPaperStudents(CDbAccess& db, std::u16string_view recordId);

// Queues take_up_student_paper (from sender) to every open paper's student and
// closes the exam at now; returns the papers taken up. An exam already past
// its end keeps its times.
size_t CloseExam(CDbAccess& db, const ExamRecordRow& record, std::u16string_view sender, const DbDate& now);

}  // namespace mervane
