#include "papers/question_file.h"

#include <cstdlib>

#include "base/text.h"
#include "papers/paper_json.h"

namespace mervane {

namespace {

std::string Lower(std::string_view s) { return FoldAsciiCase(s); }

void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The entity at s (after "&"), appended to out; its length, or 0 when it is none.
size_t DecodeEntity(std::string_view s, std::string& out) {
  size_t semi = s.find(';');
  if (semi == std::string_view::npos || semi > 10) return 0;
  std::string_view name = s.substr(0, semi);
  static const struct {
    std::string_view Name, Text;
  } kNamed[] = {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
  for (const auto& n : kNamed)
    if (name == n.Name) {
      out += n.Text;
      return semi + 1;
    }
  if (name.size() >= 2 && name[0] == '#') {
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::string digits(name.substr(hex ? 2 : 1));
    if (digits.empty()) return 0;
    char* end = nullptr;
    unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
    if (*end) return 0;
    AppendUtf8(out, cp);
    return semi + 1;
  }
  return 0;
}

bool BreaksLine(std::string_view tag) {
  std::string name = Lower(tag);
  for (std::string_view t : {"br", "p", "/p", "div", "/div", "li", "/li", "tr", "/tr", "/h1", "/h2", "/h3", "/h4",
                             "/h5", "/h6", "ul", "/ul", "ol", "/ol"})
    if (name == t) return true;
  return false;
}

}  // namespace

std::optional<PaperFormat> FormatByName(std::string_view name) {
  std::string n = Lower(name);
  if (n == "json") return PaperFormat::Json;
  if (n == "gift") return PaperFormat::Gift;
  if (n == "aiken") return PaperFormat::Aiken;
  if (n == "xml" || n == "moodle") return PaperFormat::MoodleXml;
  return std::nullopt;
}

std::optional<PaperFormat> FormatOfFile(std::string_view path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
  std::string ext = Lower(path.substr(dot + 1));
  if (ext == "txt") return PaperFormat::Aiken;
  return FormatByName(ext);
}

const char* FormatName(PaperFormat f) {
  switch (f) {
    case PaperFormat::Json: return "json";
    case PaperFormat::Gift: return "gift";
    case PaperFormat::Aiken: return "aiken";
    case PaperFormat::MoodleXml: return "xml";
  }
  return "json";
}

std::string HtmlToPlain(std::string_view html) {
  const std::string lowerHtml = Lower(html);  // once: a file may hold many scripts
  std::string flat;  // blanks collapsed, "\n" where a line ends
  bool blank = false;
  for (size_t i = 0; i < html.size(); ++i) {
    char c = html[i];
    if (c == '<') {
      size_t close = html.find('>', i);
      if (close == std::string_view::npos) break;
      std::string_view tag = html.substr(i + 1, close - i - 1);
      size_t nameEnd = tag.find_first_of(" \t\r\n/>", tag.starts_with('/') ? 1 : 0);
      std::string_view name = tag.substr(0, nameEnd);
      std::string lower = Lower(name);
      if (lower == "script" || lower == "style") {
        size_t end = lowerHtml.find("</" + lower, close);
        close = end == std::string::npos ? html.size() - 1 : html.find('>', end);
        if (close == std::string_view::npos) break;
      } else if (BreaksLine(name)) {
        while (!flat.empty() && flat.back() == ' ') flat.pop_back();
        flat += '\n';
        blank = true;
      }
      i = close;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!blank) flat += ' ';
      blank = true;
      continue;
    }
    blank = false;
    if (c == '&') {
      size_t used = DecodeEntity(html.substr(i + 1), flat);
      if (used) {
        i += used;
        continue;
      }
    }
    flat += c;
  }
  // Lines trimmed; at most one empty line in a row, none at either end.
  std::string out;
  size_t pos = 0;
  int empties = 0;
  while (pos <= flat.size()) {
    size_t end = flat.find('\n', pos);
    if (end == std::string::npos) end = flat.size();
    std::string line = flat.substr(pos, end - pos);
    pos = end + 1;
    size_t b = line.find_first_not_of(' ');
    line = b == std::string::npos ? "" : line.substr(b, line.find_last_not_of(' ') - b + 1);
    if (line.empty()) {
      ++empties;
      continue;
    }
    if (!out.empty()) out += empties > 1 ? "\n\n" : "\n";
    empties = 0;
    out += line;
  }
  return out;
}

std::u16string_view ExportKind(const ExamQuestionRow& q) {
  for (std::u16string_view k : {kKindSingle, kKindMultiple, kKindTrueFalse, kKindText})
    if (q.FType == k) return k;
  if (OptionsUsed(q) == 0) return kKindText;
  if (FoldAsciiCase(WideToUtf8(q.FType)).find("multi") != std::string::npos) return kKindMultiple;
  return kKindSingle;
}

std::string UnixLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

void RenumberPaper(PaperFile& paper, const std::u16string& id) {
  paper.Paper.FID = id;
  for (size_t i = 0; i < paper.Questions.size(); ++i) {
    paper.Questions[i].FPaperID = id;
    paper.Questions[i].FID = id + u"-q" + Utf8ToWide(std::to_string(i + 1));
  }
}

std::optional<ImportedPaper> ImportQuestionFile(std::string_view text, PaperFormat format, const ImportOptions& o,
                                                const DbDate& now, std::string* error) {
  ImportedPaper out;
  if (format == PaperFormat::Json) {
    std::optional<PaperFile> file = ParsePaperJson(text, now, error);
    if (!file) return std::nullopt;
    out.Paper = std::move(*file);
    if (!o.Name.empty()) out.Paper.Paper.FName = o.Name;
    if (o.Minutes > 0) out.Paper.Paper.FTime = o.Minutes;
    if (!o.Id.empty()) RenumberPaper(out.Paper, o.Id);
    *error = CheckPaper(out.Paper);
    if (!error->empty()) return std::nullopt;
    return out;
  }
  std::optional<QuestionList> list = format == PaperFormat::Gift    ? ReadGift(text, error)
                                     : format == PaperFormat::Aiken ? ReadAiken(text, error)
                                                                    : ReadMoodleXml(text, error);
  if (!list) return std::nullopt;
  out.Skipped = std::move(list->Skipped);
  out.Notes = std::move(list->Notes);
  ExamPaperRow& p = out.Paper.Paper;
  p = {o.Id.empty() ? u"paper" : o.Id, o.Name, u"test", o.Minutes, now};
  if (p.FName.empty()) {
    *error = "the paper needs a name";
    return std::nullopt;
  }
  if (p.FTime < 1) {
    *error = "the paper needs its minutes (1 or more)";
    return std::nullopt;
  }
  for (ReadQuestion& r : list->Questions) {
    if (r.Options.size() > static_cast<size_t>(kOptionCount)) {
      out.Skipped.push_back({r.Where, WideToUtf8(r.Kind), r.Title,
                             "more than " + std::to_string(kOptionCount) + " options"});
      continue;
    }
    ExamQuestionRow q;
    q.FSubject = r.Text;
    q.FType = r.Kind;
    q.FScore = r.Points.value_or(1);
    q.FCreateDate = now;
    q.FOrderBy = static_cast<int32_t>(out.Paper.Questions.size() + 1);
    for (size_t i = 0; i < r.Options.size(); ++i) {
      q.FOption[i] = r.Options[i];
      if (i < r.Right.size() && r.Right[i]) q.FAnswer += OptionLetter(static_cast<int>(i));
    }
    if (r.Kind == kKindText) q.FAnswer = r.Key;
    out.Paper.Questions.push_back(std::move(q));
    out.Paper.Where.push_back(r.Where);
  }
  RenumberPaper(out.Paper, p.FID);
  if (out.Paper.Questions.empty()) {
    *error = "the file holds no question the paper can take";
    return std::nullopt;
  }
  *error = CheckPaper(out.Paper);
  if (!error->empty()) return std::nullopt;
  return out;
}

std::string ExportPaper(const PaperFile& paper, PaperFormat format) {
  switch (format) {
    case PaperFormat::Gift: return WriteGift(paper);
    case PaperFormat::MoodleXml: return WriteMoodleXml(paper);
    case PaperFormat::Aiken:
    case PaperFormat::Json: break;
  }
  return WritePaperJson(paper);
}

}  // namespace mervane
