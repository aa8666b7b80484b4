// The console's own exam routes, served to browsers only: starting with a
// duration and a choice of students, ending that keeps the results, deleting
// an exam, and giving a latecomer a paper of the running exam. Their bodies
// are forms whose fields are found by name, every value URL-encoded.
#pragma once

namespace mervane {
class RouteContext;
struct ParsedRequest;

// paperid, name, minutes (the paper's when absent), students (ids; every
// online student when absent), replace (ids of running exams the teacher
// agreed to end). A running exam holding open papers of the students who
// would get the new one, and not named in replace, refuses the start with
// "operation failure,another exam is running" and those exams as resultData
// (FID, FName, FOpenCount); otherwise they are ended first, in the same write.
void HandleStartExam(RouteContext& server, ParsedRequest& req);
// recordid: open papers are taken up and the exam closed (end time now);
// the record, papers and answers stay.
void HandleEndExam(RouteContext& server, ParsedRequest& req);
// recordid: the exam and everything of it goes; a running exam is refused.
void HandleDeleteExam(RouteContext& server, ParsedRequest& req);
// recordid, students: each listed online student without a paper of the
// running exam gets one (the exam's start and end) and its start command.
void HandleAddToExam(RouteContext& server, ParsedRequest& req);
}  // namespace mervane
