// The console's paper editor and question-file import: browsers' routes only,
// staff only (the route table says so), each request one transaction.
//
//   /Paper/List      ""                    the papers with their question and exam-record counts
//   /Paper/Get       "paperid=ID"          {"paper": the paper file's JSON, "records": N}
//   /Paper/Create    the paper file's JSON stored as a new paper (its ids must be free)
//   /Paper/Save      the paper file's JSON in place of the paper of its id (no exam records)
//   /Paper/Delete    "paperid=ID"          (no exam records)
//   /Paper/Import    {"format", "name", "minutes", "file", "store"}: the preview, and with
//                    "store": true the new paper; {"paper", "skipped", "notes"}
//   /Paper/Export    "paperid=ID&format=json|gift|xml"  the file, as an attachment
//
// A refusal is the failure envelope with the reason the checks give
// ("operation failure,questions[2].FAnswer: must be one option letter").
#pragma once

namespace mervane {

class RouteContext;
struct ParsedRequest;

void HandlePaperList(RouteContext& server, ParsedRequest& req);
void HandlePaperGet(RouteContext& server, ParsedRequest& req);
void HandlePaperCreate(RouteContext& server, ParsedRequest& req);
void HandlePaperSave(RouteContext& server, ParsedRequest& req);
void HandlePaperDelete(RouteContext& server, ParsedRequest& req);
void HandlePaperImport(RouteContext& server, ParsedRequest& req);
void HandlePaperExport(RouteContext& server, ParsedRequest& req);

}  // namespace mervane
