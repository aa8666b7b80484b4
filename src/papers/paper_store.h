// Papers in the database. Each call runs inside the caller's transaction, so
// that a save is stored whole or not at all; a refusal writes nothing.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_access.h"
#include "papers/paper_model.h"

namespace mervane {

// Stores a paper under its own id; "" when stored, else why not (the id is
// taken, a question id belongs to another paper).
std::string StoreNewPaper(CDbAccess& db, const PaperFile& paper);
// Puts paper in place of the stored paper of its id; refused while that paper
// has exam records, whose answers are found through its question ids.
std::string ReplacePaper(CDbAccess& db, const PaperFile& paper);
// Removes the paper and its questions; refused like ReplacePaper.
std::string DeletePaper(CDbAccess& db, std::u16string_view paperId);

int32_t CountExamRecords(CDbAccess& db, std::u16string_view paperId);
std::optional<PaperFile> LoadPaper(CDbAccess& db, std::u16string_view paperId);

struct PaperSummary {
  ExamPaperRow Paper;
  int32_t Questions = 0;
  int32_t Records = 0;
};
// In table order.
std::vector<PaperSummary> ListPapers(CDbAccess& db);

// base made into an id (letters, digits and "-"), with "-2", "-3", ... when
// a paper has it already.
std::u16string UnusedPaperId(CDbAccess& db, std::u16string_view base);

}  // namespace mervane
