#include "papers/paper_json.h"

#include <json/json.h>

#include <cstdint>
#include <sstream>

#include "base/json.h"
#include "base/text.h"
#include "base/json_reader.h"
#include "base/text_checks.h"

namespace mervane {

namespace {

// The members of one JSON object, checked one by one; the first fault is kept
// with its path ("questions[2].FScore").
class Members {
 public:
  Members(const Json::Value& obj, std::string prefix, std::string* error)
      : obj_(obj), prefix_(std::move(prefix)), error_(error) {}

  bool Fail(const std::string& key, const std::string& why) {
    *error_ = prefix_ + key + ": " + why;
    return false;
  }
  const Json::Value* Find(const char* key) const { return obj_.find(key, key + std::char_traits<char>::length(key)); }

  // The values are checked with the whole paper (CheckPaper).
  bool Str(const char* key, bool required, std::u16string& out) {
    const Json::Value* v = Find(key);
    if (!v) return required ? Fail(key, "missing") : true;
    if (!v->isString()) return Fail(key, "must be a string");
    std::string bytes = v->asString();
    // Utf8ToWide would mend malformed text; the check must see it as sent.
    if (!IsUtf8(bytes)) return Fail(key, "must be UTF-8 text");
    out = Utf8ToWide(bytes);
    return true;
  }

  bool Int(const char* key, bool required, int64_t min, int32_t& out, const char* what = "an integer") {
    const Json::Value* v = Find(key);
    if (!v) return required ? Fail(key, "missing") : true;
    // Only JSON integers: 2.0 or 2.5 is more likely a slip than a score.
    if (v->type() != Json::intValue && v->type() != Json::uintValue) return Fail(key, "must be an integer");
    if (!v->isInt() || v->asInt() < min)
      return Fail(key, std::string("must be ") + what + " from " + std::to_string(min) + " to 2147483647");
    out = v->asInt();
    return true;
  }

  bool Date(const char* key, DbDate& out) {
    const Json::Value* v = Find(key);
    if (!v) return true;
    DbDate d = v->isString() ? DbDate::Parse(v->asString()) : DbDate::Invalid();
    if (d.Status != DateStatus::Valid) return Fail(key, "must be a date and time like \"2024-09-02 08:00:00\"");
    out = d;
    return true;
  }

  // A misspelt key would otherwise be dropped without a word.
  bool OnlyKnown(std::initializer_list<const char*> known, bool options) {
    for (const std::string& name : obj_.getMemberNames()) {
      bool ok = false;
      for (const char* k : known) ok = ok || name == k;
      for (int i = 0; options && i < kOptionCount; ++i) ok = ok || name == kOptionColumns[i];
      if (!ok) return Fail(name, "unknown member");
    }
    return true;
  }

 private:
  const Json::Value& obj_;
  std::string prefix_;
  std::string* error_;
};

// jsoncpp reports "* Line 3, Column 5\n  Missing ',' ...\n"; one line of it.
std::string OneLine(const std::string& errs) {
  std::string out;
  std::istringstream in(errs);
  std::string line;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" *");
    if (start == std::string::npos) continue;
    if (!out.empty()) {
      if (out.find("Line ") == 0 && out.find(':') == std::string::npos) {
        out += ": ";
      } else {
        break;  // the first fault is enough
      }
    }
    out += line.substr(start);
  }
  return out;
}

bool ParseQuestion(const Json::Value& v, size_t index, PaperFile& file, std::string* error) {
  std::string prefix = "questions[" + std::to_string(index) + "]";
  if (!v.isObject()) {
    *error = prefix + ": must be an object";
    return false;
  }
  Members m(v, prefix + ".", error);
  ExamQuestionRow q;
  q.FPaperID = file.Paper.FID;
  q.FCreateDate = file.Paper.FCreateDate;
  q.FOrderBy = static_cast<int32_t>(index + 1);
  if (!m.Str("FID", true, q.FID) || !m.Str("FSubject", true, q.FSubject))
    return false;
  for (int i = 0; i < kOptionCount; ++i)
    if (!m.Str(kOptionColumns[i], false, q.FOption[i])) return false;
  if (!m.Int("FScore", true, INT32_MIN, q.FScore) || !m.Str("FAnswer", true, q.FAnswer) ||
      !m.Str("FType", false, q.FType) ||
      !m.Int("FOrderBy", false, INT32_MIN, q.FOrderBy) || !m.Date("FCreateDate", q.FCreateDate) ||
      !m.OnlyKnown({"FID", "FSubject", "FScore", "FAnswer", "FType", "FOrderBy", "FCreateDate"}, true))
    return false;
  file.Questions.push_back(std::move(q));
  return true;
}

// Appends "  "-indented `"key": ` at depth.
void Key(std::u16string& out, int depth, std::u16string_view key) {
  out.append(static_cast<size_t>(depth) * 2, u' ');
  AppendJsonString(out, key);
  out += u": ";
}

void StrMember(std::u16string& out, int depth, std::u16string_view key, std::u16string_view value) {
  Key(out, depth, key);
  AppendJsonString(out, value);
  out += u",\n";
}

void IntMember(std::u16string& out, int depth, std::u16string_view key, int64_t value) {
  Key(out, depth, key);
  AppendInt(out, value);
  out += u",\n";
}

void DateMember(std::u16string& out, int depth, std::u16string_view key, const DbDate& date) {
  if (date.Status == DateStatus::Valid) StrMember(out, depth, key, FormatDateW(date, kDashPattern));
}

// Members end with ",\n"; the last of an object must not.
void CloseObject(std::u16string& out, int depth) {
  if (out.size() >= 2 && out[out.size() - 2] == u',') out.erase(out.size() - 2, 1);
  out.append(static_cast<size_t>(depth) * 2, u' ');
  out += u"}";
}

}  // namespace

std::optional<PaperFile> ParsePaperJson(std::string_view text, const DbDate& now, std::string* error) {
  Json::Value root;
  std::string errs;
  if (!ParseClientJson(text, root, &errs)) {
    *error = "not valid JSON: " + OneLine(errs);
    return std::nullopt;
  }
  if (!root.isObject()) {
    *error = "the file must hold one JSON object (a paper)";
    return std::nullopt;
  }
  PaperFile file;
  file.Paper.FCreateDate = now;
  Members m(root, "", error);
  if (!m.Str("FID", true, file.Paper.FID) ||
      !m.Str("FName", true, file.Paper.FName) ||
      !m.Str("FType", false, file.Paper.FType) ||
      !m.Int("FTime", true, 1, file.Paper.FTime, "a number of minutes") ||
      !m.Date("FCreateDate", file.Paper.FCreateDate) ||
      !m.OnlyKnown({"FID", "FName", "FType", "FTime", "FCreateDate", "questions"}, false))
    return std::nullopt;
  const Json::Value* questions = m.Find("questions");
  if (!questions) {
    m.Fail("questions", "missing");
    return std::nullopt;
  }
  if (!questions->isArray()) {
    m.Fail("questions", "must be an array");
    return std::nullopt;
  }
  for (Json::ArrayIndex i = 0; i < questions->size(); ++i)
    if (!ParseQuestion((*questions)[i], i, file, error)) return std::nullopt;
  *error = CheckPaper(file);
  if (!error->empty()) return std::nullopt;
  return file;
}

std::string WritePaperJson(const PaperFile& file) {
  std::u16string out = u"{\n";
  const ExamPaperRow& p = file.Paper;
  StrMember(out, 1, u"FID", p.FID);
  StrMember(out, 1, u"FName", p.FName);
  StrMember(out, 1, u"FType", p.FType);
  IntMember(out, 1, u"FTime", p.FTime);
  DateMember(out, 1, u"FCreateDate", p.FCreateDate);
  Key(out, 1, u"questions");
  out += u"[";
  bool first = true;
  for (const ExamQuestionRow& q : file.Questions) {
    out += first ? u"\n    {\n" : u",\n    {\n";
    first = false;
    StrMember(out, 3, u"FID", q.FID);
    StrMember(out, 3, u"FSubject", q.FSubject);
    for (int i = 0; i < kOptionCount; ++i)
      if (!q.FOption[i].empty()) StrMember(out, 3, Utf8ToWide(kOptionColumns[i]), q.FOption[i]);
    IntMember(out, 3, u"FScore", q.FScore);
    StrMember(out, 3, u"FAnswer", q.FAnswer);
    StrMember(out, 3, u"FType", q.FType);
    IntMember(out, 3, u"FOrderBy", q.FOrderBy);
    DateMember(out, 3, u"FCreateDate", q.FCreateDate);
    CloseObject(out, 2);
  }
  out += first ? u"]\n" : u"\n  ]\n";
  out += u"}\n";
  return WideToUtf8(out);
}

}  // namespace mervane
