// Ending exams, the paper catalogue, records, results and statistics.
#pragma once

namespace mervane {
class RouteContext;
struct ParsedRequest;

void HandleEndExamByRecordId(RouteContext& server, ParsedRequest& req);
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
