// The exam clock, starting a test, delivering and scoring papers.
#pragma once

namespace mervane {
class CMyServer;
struct ParsedRequest;

void HandleGetNowTime(CMyServer& server, ParsedRequest& req);
void HandleStartDoTest(CMyServer& server, ParsedRequest& req);
void HandleGetStudentPaper(CMyServer& server, ParsedRequest& req);
void HandlePostAnswer(CMyServer& server, ParsedRequest& req);
}  // namespace mervane
