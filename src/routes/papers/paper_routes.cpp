#include "routes/papers/paper_routes.h"

#include <json/json.h>


#include "base/json.h"
#include "base/text.h"
#include "db/values.h"
#include "front/route_context.h"
#include "papers/paper_json.h"
#include "papers/paper_store.h"
#include "papers/question_file.h"
#include "routes/json_body.h"

namespace mervane {

namespace {

void Refuse(ParsedRequest& req, const std::string& why) {
  SendResponse(req, FailureEnvelope(u"operation failure," + Utf8ToWide(why)));
}

// "paperid=ID&format=gift": the value of name as sent (ids go raw, as on the
// tablets' routes), "" when absent.
std::u16string FormValue(std::string_view body, std::string_view name) {
  return FormField(body, name, false).value_or(u"");
}

std::u16string PaperJsonData(const PaperFile& paper) { return Utf8ToWide(WritePaperJson(paper)); }

// How a paper from the editor is stored: as new, or in place of its id's.
void StorePaper(RouteContext& server, ParsedRequest& req, bool replace) {
  std::string error;
  std::optional<PaperFile> paper = ParsePaperJson(req.Body, Now(), &error);
  if (!paper) return Refuse(req, error);
  std::string refusal = replace ? ReplacePaper(server.Db, *paper) : StoreNewPaper(server.Db, *paper);
  if (!refusal.empty()) return Refuse(req, refusal);
  std::u16string data;
  JsonObject(data).Str(u"FID", paper->Paper.FID).Int(u"FQuestionCount", static_cast<int64_t>(paper->Questions.size())).Close();
  SendResponse(req, SuccessEnvelope(1, data));
}

}  // namespace

void HandlePaperList(RouteContext& server, ParsedRequest& req) {
  std::vector<PaperSummary> papers = ListPapers(server.Db);
  std::u16string data = JsonArray(papers, [](std::u16string& out, const PaperSummary& s) {
    JsonObject(out)
        .Str(u"FID", s.Paper.FID)
        .Str(u"FName", s.Paper.FName)
        .Str(u"FType", s.Paper.FType)
        .Int(u"FTime", s.Paper.FTime)
        .Str(u"FCreateDate", FormatDateW(s.Paper.FCreateDate, kDashPattern))
        .Int(u"FQuestionCount", s.Questions)
        .Int(u"FRecordCount", s.Records)
        .Close();
  });
  SendResponse(req, SuccessEnvelope(static_cast<int64_t>(papers.size()), data));
}

void HandlePaperGet(RouteContext& server, ParsedRequest& req) {
  std::optional<PaperFile> paper = LoadPaper(server.Db, FormValue(req.Body, "paperid"));
  if (!paper) return Refuse(req, "no such paper");
  std::u16string data;
  JsonObject(data).Raw(u"paper", PaperJsonData(*paper)).Int(u"records", CountExamRecords(server.Db, paper->Paper.FID)).Close();
  SendResponse(req, SuccessEnvelope(1, data));
}

void HandlePaperCreate(RouteContext& server, ParsedRequest& req) { StorePaper(server, req, false); }
void HandlePaperSave(RouteContext& server, ParsedRequest& req) { StorePaper(server, req, true); }

void HandlePaperDelete(RouteContext& server, ParsedRequest& req) {
  std::string refusal = DeletePaper(server.Db, FormValue(req.Body, "paperid"));
  if (!refusal.empty()) return Refuse(req, refusal);
  SendResponse(req, NullSuccess());
}

void HandlePaperImport(RouteContext& server, ParsedRequest& req) {
  std::optional<Json::Value> body = ReadJsonBody(req.Body);
  if (!body) return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
  const Json::Value& root = *body;
  if (!root["file"].isString() || !root["format"].isString() || !root["name"].isString() ||
      !root["minutes"].isInt() || !root["store"].isBool())
    return SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
  std::optional<PaperFormat> format = FormatByName(root["format"].asString());
  if (!format) return Refuse(req, "the format must be json, gift, aiken or xml");
  ImportOptions options;
  options.Name = Utf8ToWide(root["name"].asString());
  options.Minutes = root["minutes"].asInt();
  if (*format != PaperFormat::Json) options.Id = UnusedPaperId(server.Db, options.Name);
  std::string error;
  std::optional<ImportedPaper> imported = ImportQuestionFile(root["file"].asString(), *format, options, Now(), &error);
  if (!imported) return Refuse(req, error + "; nothing imported");
  if (root["store"].asBool()) {
    std::string refusal = StoreNewPaper(server.Db, imported->Paper);
    if (!refusal.empty()) return Refuse(req, refusal + "; nothing imported");
  }
  std::u16string skipped = JsonArray(imported->Skipped, [](std::u16string& out, const SkippedQuestion& s) {
    JsonObject(out)
        .Str(u"where", Utf8ToWide(s.Where))
        .Str(u"kind", Utf8ToWide(s.Kind))
        .Str(u"title", s.Title)
        .Str(u"why", Utf8ToWide(s.Why))
        .Close();
  });
  std::u16string notes = JsonArray(imported->Notes, [](std::u16string& out, const std::string& n) {
    AppendJsonString(out, Utf8ToWide(n));
  });
  std::u16string data;
  JsonObject(data)
      .Raw(u"paper", PaperJsonData(imported->Paper))
      .Raw(u"skipped", skipped)
      .Raw(u"notes", notes)
      .Bool(u"stored", root["store"].asBool())
      .Close();
  SendResponse(req, SuccessEnvelope(static_cast<int64_t>(imported->Paper.Questions.size()), data));
}

void HandlePaperExport(RouteContext& server, ParsedRequest& req) {
  std::u16string formatName = FormValue(req.Body, "format");
  std::optional<PaperFormat> format = FormatByName(WideToUtf8(formatName.empty() ? u"json" : formatName));
  if (!format || *format == PaperFormat::Aiken) return Refuse(req, "the format must be json, gift or xml");
  std::optional<PaperFile> paper = LoadPaper(server.Db, FormValue(req.Body, "paperid"));
  if (!paper) return Refuse(req, "no such paper");
  // A file name every browser and file system takes.
  std::string name;
  for (char16_t ch : paper->Paper.FID) {
    if (name.size() >= 80) break;
    const bool plain = (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') ||
                       ch == u'-' || ch == u'_';
    name += plain ? static_cast<char>(ch) : '_';
  }
  const char* ext = *format == PaperFormat::Gift ? ".gift" : *format == PaperFormat::MoodleXml ? ".xml" : ".json";
  const char* type = *format == PaperFormat::Gift      ? "text/plain"
                     : *format == PaperFormat::MoodleXml ? "application/xml"
                                                         : "application/octet-stream";
  req.Reply = BodyAnswer(ExportPaper(*paper, *format),
                         std::string("Content-Type: ") + type + "; charset=utf-8\r\nCache-Control: no-store\r\n"
                         "Content-Disposition: attachment; filename=\"" + name + ext + "\"\r\n");
}

}  // namespace mervane
