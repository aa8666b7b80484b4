// Starting an exam, shared by the tablets' start and the console's: the
// record, a paper with its answer rows for each student, and a start command
// telling each one which paper is theirs, written in slices beside the polls.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/rows.h"

namespace mervane {

class RouteContext;
class CDbAccess;
struct ParsedRequest;

struct ExamStart {
  ExamRecordRow Record;  // FID, names, times and teacher set; counts by the write
  std::vector<ExamQuestionRow> Questions;
  std::vector<AccountRow> Students;  // each gets a paper
  int32_t Time = 0;                  // minutes, on every paper
};

// The paper and the online students, or the failure message (nothing written).
// minutes: the paper's when absent. only: when given, just the online
// students among those ids (letter case aside); none of them online is the
// same failure as nobody online.
struct PreparedStart {
  std::optional<ExamStart> Start;
  std::u16string_view Failure;
};
PreparedStart PrepareExamStart(CDbAccess& db, std::u16string_view paperId, std::u16string_view examName,
                               std::u16string_view teacher, std::optional<int32_t> minutes,
                               const std::optional<std::vector<std::u16string>>& only);

// Writes the start in slices inside the request's transaction. before runs in
// the first slice, ahead of any paper (the console ends the exams it
// replaces there); finish answers once everything is committed.
void WriteExamStart(RouteContext& server, ParsedRequest& req, ExamStart start, std::function<void(CDbAccess&)> before,
                    std::function<void(RouteContext&, ParsedRequest&, const ExamRecordRow&)> finish);

// One student paper of the record, its answer rows and its start command from
// teacher (the console's latecomers; the start writes its own in slices).
std::u16string AddExamPaper(CDbAccess& db, const ExamRecordRow& record, const std::vector<ExamQuestionRow>& questions,
                            int32_t minutes, std::u16string_view student, std::u16string_view teacher);

}  // namespace mervane
