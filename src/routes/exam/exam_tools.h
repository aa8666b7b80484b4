// The console's exam tools (browsers only, staff only; JSON bodies): more
// time, one student's paper, the item analysis and regrading a question.
#pragma once
#include <optional>
#include <string_view>

#include "db/db_access.h"
#include "db/rows.h"

namespace mervane {
class RouteContext;
struct ParsedRequest;

// {"recordid","minutes","studentid"}: the end of the record and of its open
// papers (or of one student's, with "studentid") moves by minutes (1 to 600).
void HandleExtendExam(RouteContext& server, ParsedRequest& req);
// {"paperid"}: every question of the student paper with the answer given,
// the key and the points.
void HandleStudentAnswers(RouteContext& server, ParsedRequest& req);
// {"recordid"}: per question, how many chose each option, the facility and
// the discrimination, over the handed-in papers.
void HandleItemAnalysis(RouteContext& server, ParsedRequest& req);
// {"recordid","questionid","answer","score"}: the key and points of one
// question in that exam's answer rows, every paper's score recomputed.
void HandleRegrade(RouteContext& server, ParsedRequest& req);

}  // namespace mervane
