// Ending exams, the paper catalogue, records, results and statistics.
#pragma once
#include <string>

namespace mervane {
class CMyServer;
struct ParsedRequest;

void HandleEndExamByRecordId(CMyServer& server, ParsedRequest& req);
// The record, its answer rows and its papers go, in slices beside the polls
// (CMyServer::WriteInSlices); answers null success once committed.
void DeleteExamInSlices(CMyServer& server, ParsedRequest& req, std::u16string recordId);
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
