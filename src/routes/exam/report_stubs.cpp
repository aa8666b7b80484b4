// Placeholder handlers until this area is built: they answer nothing.
#include "routes/exam/report_routes.h"

namespace mervane {
void HandleEndExamByRecordId(CMyServer&, ParsedRequest&) {}
void HandleTakeUpStudentPaper(CMyServer&, ParsedRequest&) {}
void HandleGetTeacherPaper(CMyServer&, ParsedRequest&) {}
void HandleGetPaperDetail(CMyServer&, ParsedRequest&) {}
void HandleGetExamRecord(CMyServer&, ParsedRequest&) {}
void HandleGetExamPaperResult(CMyServer&, ParsedRequest&) {}
void HandleGetExamUserByRecordId(CMyServer&, ParsedRequest&) {}
void HandleStatisticsExamRecord(CMyServer&, ParsedRequest&) {}
void HandleStatisticsExamQuestion(CMyServer&, ParsedRequest&) {}
void HandleStatisticsExamStudent(CMyServer&, ParsedRequest&) {}
}  // namespace mervane
