// Ending exams, the paper catalogue, records, results and statistics.
#pragma once
#include <string>

namespace mervane {
class RouteContext;
struct ParsedRequest;

void HandleEndExamByRecordId(RouteContext& server, ParsedRequest& req);
// The record, its answer rows and its papers go, in slices beside the polls
// (RouteContext::WriteInSlices); answers null success once committed.
void DeleteExamInSlices(RouteContext& server, ParsedRequest& req, std::u16string recordId);
void HandleTakeUpStudentPaper(RouteContext& server, ParsedRequest& req);
void HandleGetTeacherPaper(RouteContext& server, ParsedRequest& req);
void HandleGetPaperDetail(RouteContext& server, ParsedRequest& req);
void HandleGetExamRecord(RouteContext& server, ParsedRequest& req);
void HandleGetExamPaperResult(RouteContext& server, ParsedRequest& req);
void HandleGetExamUserByRecordId(RouteContext& server, ParsedRequest& req);
void HandleStatisticsExamRecord(RouteContext& server, ParsedRequest& req);
void HandleStatisticsExamQuestion(RouteContext& server, ParsedRequest& req);
void HandleStatisticsExamStudent(RouteContext& server, ParsedRequest& req);
}  // namespace mervane
