// The paper file: one paper and its questions as JSON, with the column names
// as keys.
//
//   {"FID": "arith-1", "FName": "Arithmetic 1", "FType": "test", "FTime": 45,
//    "FCreateDate": "2024-09-02 08:00:00",
//    "questions": [{"FID": "arith-1-q1", "FSubject": "2 + 3 = ?", "FOptionA": "4",
//                   "FOptionB": "5", "FScore": 2, "FAnswer": "B", "FType": "single",
//                   "FOrderBy": 1, "FCreateDate": "2024-09-02 08:00:00"}]}
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "papers/paper_model.h"

namespace mervane {

// Parses and checks everything in the file. A missing FCreateDate of the paper
// becomes now, of a question the paper's; a missing FOrderBy the question's
// position (from 1); missing options, FType of either, "". On failure error
// names the entry and field ("questions[2].FScore: must be an integer"); the
// values pass CheckPaper.
std::optional<PaperFile> ParsePaperJson(std::string_view text, const DbDate& now, std::string* error);

// The file for a paper as read from the database: every field, options only
// when not empty, a date only when it is readable; UTF-8, indented.
std::string WritePaperJson(const PaperFile& paper);

}  // namespace mervane
