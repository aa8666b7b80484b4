// The exam records a teacher started, by kind.
#pragma once
#include <string_view>
#include <vector>

#include "db/db_access.h"
#include "db/rows.h"

namespace mervane {

// Kind "1": started before now, not yet ended, papers still out. Kind "2":
// every paper in, or ended. Anything else: all. Only the teacher's records,
// in table order.
std::vector<ExamRecordRow> ListExamRecords(CDbAccess& db, std::u16string_view teacher, std::u16string_view kind,
                                           const DbDate& now);

}  // namespace mervane
