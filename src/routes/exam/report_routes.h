// Ending exams, the paper catalogue, records, results and statistics.
#pragma once

namespace mervane {
class CMyServer;
struct ParsedRequest;

void HandleEndExamByRecordId(CMyServer& server, ParsedRequest& req);
void HandleTakeUpStudentPaper(CMyServer& server, ParsedRequest& req);
void HandleGetTeacherPaper(CMyServer& server, ParsedRequest& req);
void HandleGetPaperDetail(CMyServer& server, ParsedRequest& req);
void HandleGetExamRecord(CMyServer& server, ParsedRequest& req);
void HandleGetExamPaperResult(CMyServer& server, ParsedRequest& req);
void HandleGetExamUserByRecordId(CMyServer& server, ParsedRequest& req);
void HandleStatisticsExamRecord(CMyServer& server, ParsedRequest& req);
void HandleStatisticsExamQuestion(CMyServer& server, ParsedRequest& req);
void HandleStatisticsExamStudent(CMyServer& server, ParsedRequest& req);
}  // namespace mervane
