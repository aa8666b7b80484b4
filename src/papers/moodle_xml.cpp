// Moodle XML: <quiz> of <question type="...">, read with pugixml.
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "base/text.h"
#include "papers/question_file.h"

namespace mervane {

namespace {

int LineAt(std::string_view text, ptrdiff_t offset) {
  if (offset < 0) return 1;
  size_t end = std::min(text.size(), static_cast<size_t>(offset));
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(end), '\n'));
}

// Lines of offsets that only grow (the questions in file order), counted
// from the last one asked: a file of many questions is read once.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}
  int At(ptrdiff_t offset) {
    size_t end = offset < 0 ? 0 : std::min(text_.size(), static_cast<size_t>(offset));
    if (end < at_) return LineAt(text_, offset);
    line_ += static_cast<int>(std::count(text_.begin() + static_cast<ptrdiff_t>(at_),
                                         text_.begin() + static_cast<ptrdiff_t>(end), '\n'));
    at_ = end;
    return line_;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
  int line_ = 1;
};

// The <text> of an element, as plain text when its format is HTML (Moodle's
// default).
std::string TextOf(pugi::xml_node holder) {
  std::string text = holder.child("text").text().get();
  std::string format = holder.attribute("format").as_string("html");
  if (format == "html" || format == "moodle_auto_format") return HtmlToPlain(text);
  return TrimBlanks(text);
}

double Fraction(pugi::xml_node answer) { return std::strtod(answer.attribute("fraction").as_string("0"), nullptr); }

}  // namespace

std::optional<QuestionList> ReadMoodleXml(std::string_view text, std::string* error) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    *error = "line " + std::to_string(LineAt(text, parsed.offset)) + ": not valid XML: " + parsed.description();
    return std::nullopt;
  }
  pugi::xml_node quiz = doc.child("quiz");
  if (!quiz) {
    *error = "line 1: the file's root element must be <quiz>";
    return std::nullopt;
  }
  QuestionList list;
  LineCounter lines(text);
  int index = 0;
  for (pugi::xml_node node : quiz.children("question")) {
    ++index;
    const std::string type = node.attribute("type").as_string();
    if (type == "category") continue;
    const int line = lines.At(node.offset_debug());
    ReadQuestion q;
    q.Where = "<question> " + std::to_string(index) + " (line " + std::to_string(line) + ")";
    q.Title = Utf8ToWide(TrimBlanks(node.child("name").child("text").text().get()));
    auto fail = [&](const std::string& why) {
      *error = "line " + std::to_string(line) + ": " + why;
      return std::nullopt;
    };
    if (type != "multichoice" && type != "truefalse" && type != "shortanswer") {
      list.Skipped.push_back({q.Where, type.empty() ? "unnamed" : type, q.Title, "a kind the paper cannot hold"});
      continue;
    }
    q.Text = Utf8ToWide(TextOf(node.child("questiontext")));
    if (q.Text.empty()) return fail("the question has no text");
    if (pugi::xml_node grade = node.child("defaultgrade")) {
      double points = std::strtod(grade.text().get(), nullptr);
      if (!(points >= 0 && points <= 1e9)) return fail("<defaultgrade> must be a number of points");
      q.Points = static_cast<int32_t>(std::lround(points));
      if (std::fabs(points - std::round(points)) > 1e-6)
        list.Notes.push_back(q.Where + ": " + TrimBlanks(grade.text().get()) + " points rounded to " +
                             std::to_string(*q.Points));
    }
    std::vector<pugi::xml_node> answers;
    for (pugi::xml_node a : node.children("answer")) answers.push_back(a);
    if (answers.empty()) return fail("the question has no <answer>");
    if (type == "truefalse") {
      q.Kind = kKindTrueFalse;
      q.Options = {std::u16string(kTrueText), std::u16string(kFalseText)};
      bool isTrue = false, found = false;
      for (pugi::xml_node a : answers) {
        if (Fraction(a) <= 0) continue;
        std::string t = TrimBlanks(a.child("text").text().get());
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
        if (t != "true" && t != "false") return fail("a true/false answer must be \"true\" or \"false\"");
        isTrue = t == "true";
        found = true;
      }
      if (!found) return fail("no answer has a positive fraction");
      q.Right = {isTrue, !isTrue};
    } else if (type == "shortanswer") {
      q.Kind = kKindText;
      pugi::xml_node best = answers.front();
      for (pugi::xml_node a : answers)
        if (Fraction(a) > Fraction(best)) best = a;
      if (Fraction(best) <= 0) return fail("no answer has a positive fraction");
      q.Key = Utf8ToWide(TrimBlanks(best.child("text").text().get()));
      if (q.Key.empty()) return fail("the expected answer is empty");
      if (answers.size() > 1)
        list.Notes.push_back(q.Where + ": the best of " + std::to_string(answers.size()) +
                             " accepted answers is the key; the others are left out");
    } else {
      std::string single = TrimBlanks(node.child("single").text().get());
      const bool one = single != "false" && single != "0";
      int right = 0;
      bool partial = false;
      for (pugi::xml_node a : answers) {
        std::string t = TextOf(a);
        if (t.empty()) return fail("an answer is empty");
        double f = Fraction(a);
        q.Options.push_back(Utf8ToWide(t));
        q.Right.push_back(f > 0);
        right += f > 0 ? 1 : 0;
        partial = partial || (f > 0 && f < 99.9);
      }
      if (right == 0) return fail("no answer has a positive fraction");
      q.Kind = one && right == 1 ? kKindSingle : kKindMultiple;
      if (partial || !one) {
        std::string letters;
        for (size_t i = 0; i < q.Right.size(); ++i)
          if (q.Right[i]) letters += (letters.empty() ? "" : ", ") + std::string(1, static_cast<char>('A' + i));
        list.Notes.push_back(q.Where + ": weighted answers stored as the options with a positive weight (" +
                             letters + ")");
      }
    }
    list.Questions.push_back(std::move(q));
  }
  return list;
}

namespace {

void AddText(pugi::xml_node parent, const char* name, std::u16string_view text, const char* format = nullptr) {
  pugi::xml_node holder = parent.append_child(name);
  if (format) holder.append_attribute("format") = format;
  holder.append_child("text").text() = WideToUtf8(text).c_str();
}

void AddAnswer(pugi::xml_node q, const std::string& fraction, std::u16string_view text) {
  pugi::xml_node a = q.append_child("answer");
  a.append_attribute("fraction") = fraction.c_str();
  a.append_attribute("format") = "plain_text";
  a.append_child("text").text() = WideToUtf8(text).c_str();
}

}  // namespace

std::string WriteMoodleXml(const PaperFile& paper) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node quiz = doc.append_child("quiz");
  for (const ExamQuestionRow& row : paper.Questions) {
    std::u16string_view kind = ExportKind(row);
    pugi::xml_node q = quiz.append_child("question");
    q.append_attribute("type") = kind == kKindTrueFalse ? "truefalse" : kind == kKindText ? "shortanswer" : "multichoice";
    AddText(q, "name", row.FID);
    AddText(q, "questiontext", row.FSubject, "plain_text");
    q.append_child("defaultgrade").text() = std::to_string(row.FScore).c_str();
    if (kind == kKindTrueFalse) {
      AddAnswer(q, row.FAnswer == u"A" ? "100" : "0", u"true");
      AddAnswer(q, row.FAnswer == u"B" ? "100" : "0", u"false");
    } else if (kind == kKindText) {
      AddAnswer(q, "100", row.FAnswer);
    } else {
      int right = 0;
      for (int i = 0; i < kOptionCount; ++i)
        if (!row.FOption[i].empty() && row.FAnswer.find(OptionLetter(i)) != std::u16string::npos) ++right;
      q.append_child("single").text() = kind == kKindSingle ? "true" : "false";
      std::ostringstream share;
      share.precision(7);
      share << (right ? 100.0 / right : 0.0);
      for (int i = 0; i < kOptionCount; ++i) {
        if (row.FOption[i].empty()) continue;
        bool ok = row.FAnswer.find(OptionLetter(i)) != std::u16string::npos;
        AddAnswer(q, ok ? (kind == kKindSingle ? std::string("100") : share.str()) : std::string("0"), row.FOption[i]);
      }
    }
  }
  std::ostringstream out;
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

}  // namespace mervane
