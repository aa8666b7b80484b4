// mervane paper import|list|export
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "admin/admin_io.h"
#include "admin/commands.h"
#include "base/text.h"
#include "db/exam_rows.h"
#include "papers/paper_store.h"
#include "papers/question_file.h"

namespace mervane {

namespace {

// "quiz" of "/tmp/quiz.gift".
std::string FileStem(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void PrintSkipsAndNotes(const ImportedPaper& imported) {
  for (const SkippedQuestion& s : imported.Skipped)
    std::fprintf(stderr, "skipped %s: %s%s%s (%s)\n", s.Where.c_str(), s.Kind.c_str(), s.Title.empty() ? "" : " \"",
                 s.Title.empty() ? "" : (WideToUtf8(s.Title) + "\"").c_str(), s.Why.c_str());
  for (const std::string& n : imported.Notes) std::fprintf(stderr, "note %s\n", n.c_str());
}

}  // namespace

int RunPaperImport(const Settings& s, const PaperImportArgs& a) {
  const std::string& path = a.File;
  // Any other extension is read as JSON, as the import always did.
  std::optional<PaperFormat> format =
      a.Format.empty() ? FormatOfFile(path).value_or(PaperFormat::Json) : FormatByName(a.Format);
  if (!format) return Complain(kExitUsage, "--format must be json, gift, aiken or xml");
  if (*format != PaperFormat::Json && a.Minutes <= 0)
    return Complain(kExitUsage, std::string("--minutes is needed for a ") + FormatName(*format) + " file");
  std::string text;
  if (!ReadWholeFile(path, &text)) return Complain(kExitFailure, "cannot read " + path + ": " + std::strerror(errno));
  CDbAccess db;
  if (!OpenAdminDatabase(s, db)) return kExitFailure;
  try {
    DbTransaction txn(db);
    ImportOptions options;
    options.Name = Utf8ToWide(a.Name.empty() && *format != PaperFormat::Json ? FileStem(path) : a.Name);
    options.Minutes = a.Minutes;
    if (!a.Id.empty()) options.Id = Utf8ToWide(a.Id);
    else if (*format != PaperFormat::Json) options.Id = UnusedPaperId(db, options.Name);
    std::string error;
    std::optional<ImportedPaper> imported = ImportQuestionFile(text, *format, options, Now(), &error);
    if (!imported) return Complain(kExitFailure, path + ": " + error + "; nothing imported");
    const PaperFile& file = imported->Paper;
    bool replaced = false;
    std::string refusal;
    if (a.Replace && FindExamPaper(db, file.Paper.FID)) {
      refusal = ReplacePaper(db, file);
      replaced = true;
    } else {
      refusal = StoreNewPaper(db, file);
      if (refusal.ends_with("already exists")) refusal += " (--replace replaces it)";
    }
    if (!refusal.empty()) return Complain(kExitFailure, path + ": " + refusal + "; nothing imported");
    txn.Commit();
    PrintSkipsAndNotes(*imported);
    std::printf("%s paper %s (%s) with %zu question%s\n", replaced ? "replaced" : "imported",
                WideToUtf8(file.Paper.FID).c_str(), WideToUtf8(file.Paper.FName).c_str(), file.Questions.size(),
                file.Questions.size() == 1 ? "" : "s");
  } catch (const std::exception& e) {
    return Complain(kExitFailure, std::string("cannot import ") + path + ": " + DbReason(e) + "; nothing imported");
  }
  return kExitOk;
}

int RunPaperList(const Settings& s) {
  CDbAccess db;
  if (!OpenAdminDatabase(s, db)) return kExitFailure;
  std::string out;
  try {
    ReadSnapshot snapshot(db);
    for (const PaperSummary& row : ListPapers(db)) {
      const ExamPaperRow& p = row.Paper;
      out += WideToUtf8(p.FID) + "\t" + WideToUtf8(p.FName) + "\t" + WideToUtf8(p.FType) + "\t" +
             std::to_string(p.FTime) + " min\t" + std::to_string(row.Questions) + " question" +
             (row.Questions == 1 ? "" : "s") + "\t" + FormatDate(p.FCreateDate, kDashPattern) + "\n";
    }
  } catch (const std::exception& e) {
    return Complain(kExitFailure, std::string("cannot list the papers: ") + DbReason(e));
  }
  if (!WriteStdout(out)) return Complain(kExitFailure, std::string("cannot write: ") + std::strerror(errno));
  return kExitOk;
}

int RunPaperExport(const Settings& s, const std::string& id, const std::string& formatName) {
  std::optional<PaperFormat> format = FormatByName(formatName);
  if (!format || *format == PaperFormat::Aiken) return Complain(kExitUsage, "--format must be json, gift or xml");
  CDbAccess db;
  if (!OpenAdminDatabase(s, db)) return kExitFailure;
  std::optional<PaperFile> file;
  try {
    ReadSnapshot snapshot(db);
    file = LoadPaper(db, Utf8ToWide(id));
  } catch (const std::exception& e) {
    return Complain(kExitFailure, std::string("cannot export the paper: ") + DbReason(e));
  }
  if (!file) return Complain(kExitFailure, "no paper \"" + id + "\"");
  if (!WriteStdout(ExportPaper(*file, *format)))
    return Complain(kExitFailure, std::string("cannot write: ") + std::strerror(errno));
  return kExitOk;
}

}  // namespace mervane
