// Reading one exam record's student papers, and each with its scored answers,
// for the results routes.
#pragma once
#include <string_view>
#include <vector>

#include "db/db_access.h"
#include "db/rows.h"
#include "front/snapshot_answer.h"
#include "routes/exam/paper_document.h"

namespace mervane {

// The record's student papers in FStudentID order.
std::vector<StudentPaperRow> ReadRecordPapers(CDbAccess& db, std::u16string_view recordId);

// Every student paper of the record as a full document: its times, scores and
// submission, and its answer rows in paper order with the correct and the
// student's answers. Empty when the record has no papers.
std::vector<PaperDocument> ReadRecordResults(CDbAccess& db, std::u16string_view recordId);

// The whole answer of /Exam/GetExamPaperResult (the failure envelope when the
// record has no papers), its body streamed into the answer's file when it has
// a spool folder: one paper's rows in memory at a time.
void BuildRecordResultsAnswer(CDbAccess& db, std::u16string_view recordId, SnapshotAnswer& answer);

// One student paper's document from its answer rows, already in paper order.
PaperDocument ResultDocument(const StudentPaperRow& paper, std::vector<StudentAnswerRow> ordered);

}  // namespace mervane
