// GIFT, the text format of the learning platforms: questions separated by
// blank lines, "::title::", the answers in braces.
#include <cstdlib>

#include "base/text.h"
#include "papers/question_file.h"

namespace mervane {

namespace {

constexpr std::string_view kSpecial = "~=#{}:";

// Position of the first c in s from `from` that no backslash escapes.
size_t FindBare(std::string_view s, char c, size_t from = 0) {
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] == c) return i;
  }
  return std::string_view::npos;
}

size_t FindBareSeq(std::string_view s, std::string_view seq, size_t from = 0) {
  for (size_t i = from; i + seq.size() <= s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    if (s.substr(i, seq.size()) == seq) return i;
  }
  return std::string_view::npos;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[i + 1];
      if (kSpecial.find(n) != std::string_view::npos || n == '\\') {
        out += n;
        ++i;
        continue;
      }
      if (n == 'n') {
        out += '\n';
        ++i;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string Escape(std::u16string_view text) {
  std::string out;
  for (char ch : UnixLineEnds(WideToUtf8(text))) {
    if (ch == '\n') {
      out += "\\n";
      continue;
    }
    if (kSpecial.find(ch) != std::string_view::npos || ch == '\\') out += '\\';
    out += ch;
  }
  return out;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// One answer of a block: the text before its feedback, and its weight.
struct GiftAnswer {
  char Mark;  // '=' or '~'
  std::string Text;
  std::optional<double> Weight;
};

// Splits "=a ~b#feedback ~%50%c" at the bare marks; false when the block
// does not begin with one.
bool SplitAnswers(std::string_view block, std::vector<GiftAnswer>& out) {
  size_t i = 0;
  while (i < block.size()) {
    char mark = block[i];
    if (mark != '=' && mark != '~') return false;
    size_t next = block.size();
    for (size_t j = i + 1; j < block.size(); ++j) {
      if (block[j] == '\\') {
        ++j;
        continue;
      }
      if (block[j] == '=' || block[j] == '~') {
        next = j;
        break;
      }
    }
    std::string_view body = block.substr(i + 1, next - i - 1);
    size_t hash = FindBare(body, '#');
    if (hash != std::string_view::npos) body = body.substr(0, hash);
    GiftAnswer a{mark, TrimBlanks(body), std::nullopt};
    if (a.Text.size() >= 2 && a.Text[0] == '%') {
      size_t close = a.Text.find('%', 1);
      if (close != std::string::npos) {
        a.Weight = std::strtod(a.Text.c_str() + 1, nullptr);
        a.Text = TrimBlanks(a.Text.substr(close + 1));
      }
    }
    out.push_back(std::move(a));
    i = next;
    while (i < block.size() && (block[i] == ' ' || block[i] == '\t' || block[i] == '\n')) ++i;
  }
  return true;
}

std::u16string Letters(const std::vector<bool>& right) {
  std::u16string out;
  for (size_t i = 0; i < right.size(); ++i)
    if (right[i]) {
      if (!out.empty()) out += u", ";
      out += OptionLetter(static_cast<int>(i));
    }
  return out;
}

// Parses one question; false with error for a bad one. Skips go to list.
bool ParseChunk(std::string_view chunk, int line, QuestionList& list, std::string* error) {
  const std::string where = "line " + std::to_string(line);
  auto fail = [&](const std::string& why) {
    *error = where + ": " + why;
    return false;
  };
  std::string_view rest = chunk;
  std::string title;
  if (rest.starts_with("::")) {
    size_t close = FindBareSeq(rest, "::", 2);
    if (close == std::string_view::npos) return fail("the title's \"::\" is not closed");
    title = TrimBlanks(Unescape(rest.substr(2, close - 2)));
    rest = rest.substr(close + 2);
  }
  size_t open = FindBare(rest, '{');
  size_t stray = FindBare(rest, '}');
  if (stray != std::string_view::npos && (open == std::string_view::npos || stray < open))
    return fail("\"}\" without its \"{\"");
  auto skip = [&](const char* kind, const char* why) {
    list.Skipped.push_back({where, kind, Utf8ToWide(title.empty() ? TrimBlanks(Unescape(rest)).substr(0, 60) : title), why});
    return true;
  };
  if (open == std::string_view::npos) return skip("description", "no answers: a text to read");
  size_t close = FindBare(rest, '}', open + 1);
  if (close == std::string_view::npos) return fail("\"{\" is not closed before the blank line");
  if (size_t again = FindBare(rest, '{', close + 1); again != std::string_view::npos)
    return skip("cloze", "several answer blocks in one question");

  std::string before = TrimBlanks(rest.substr(0, open)), after = TrimBlanks(rest.substr(close + 1));
  bool html = false;
  for (std::string_view marker : {"[html]", "[markdown]", "[plain]", "[moodle]"}) {
    if (before.starts_with(marker)) {
      html = marker == "[html]";
      before = TrimBlanks(before.substr(marker.size()));
      break;
    }
  }
  std::string text = Unescape(before);
  if (!after.empty()) text += " _____ " + Unescape(after);
  if (html) text = HtmlToPlain(text);
  text = TrimBlanks(text);

  ReadQuestion q;
  q.Title = Utf8ToWide(title);
  q.Text = Utf8ToWide(text);
  q.Where = where;
  std::string block = TrimBlanks(rest.substr(open + 1, close - open - 1));
  if (block.empty()) return skip("essay", "an answer written freely");
  if (block[0] == '#') return skip("numerical", "a number with a tolerance");
  std::string head = block;
  if (size_t hash = FindBare(head, '#'); hash != std::string::npos) head = head.substr(0, hash);
  head = Upper(TrimBlanks(head));
  if (head == "T" || head == "TRUE" || head == "F" || head == "FALSE") {
    q.Kind = kKindTrueFalse;
    q.Options = {std::u16string(kTrueText), std::u16string(kFalseText)};
    q.Right = {head[0] == 'T', head[0] == 'F'};
    if (text.empty()) return fail("the question has no text");
    list.Questions.push_back(std::move(q));
    return true;
  }
  std::vector<GiftAnswer> answers;
  if (!SplitAnswers(block, answers)) return fail("each answer must begin with \"=\" or \"~\"");
  bool anyWrong = false, weighted = false, pairs = answers.size() >= 2;
  for (const GiftAnswer& a : answers) {
    anyWrong = anyWrong || a.Mark == '~';
    weighted = weighted || (a.Mark == '~' && a.Weight);
    pairs = pairs && FindBareSeq(a.Text, "->") != std::string::npos;
  }
  // Pairs are every answer "=a -> b"; one "->" in a text or an option is text.
  if (pairs && !anyWrong) return skip("matching", "pairs to match");
  if (text.empty()) return fail("the question has no text");
  if (!anyWrong) {
    q.Kind = kKindText;
    q.Key = Utf8ToWide(Unescape(answers[0].Text));
    if (q.Key.empty()) return fail("the expected answer is empty");
    if (answers.size() > 1)
      list.Notes.push_back(where + ": the first of " + std::to_string(answers.size()) +
                           " accepted answers is the key; the others are left out");
    list.Questions.push_back(std::move(q));
    return true;
  }
  int right = 0;
  for (const GiftAnswer& a : answers) {
    std::string t = TrimBlanks(Unescape(a.Text));
    if (t.empty()) return fail("an answer is empty");
    bool ok = a.Mark == '=' || (a.Weight && *a.Weight > 0);
    q.Options.push_back(Utf8ToWide(t));
    q.Right.push_back(ok);
    right += ok ? 1 : 0;
  }
  if (right == 0) return fail("no answer is marked right (\"=\" or a positive \"%weight%\")");
  q.Kind = weighted || right > 1 ? kKindMultiple : kKindSingle;
  if (weighted)
    list.Notes.push_back(where + ": weighted answers stored as the options with a positive weight (" +
                         WideToUtf8(Letters(q.Right)) + ")");
  list.Questions.push_back(std::move(q));
  return true;
}

}  // namespace

std::optional<QuestionList> ReadGift(std::string_view file, std::string* error) {
  if (file.starts_with("\xEF\xBB\xBF")) file.remove_prefix(3);
  const std::string unix = UnixLineEnds(file);
  std::string_view text = unix;
  QuestionList list;
  std::string chunk;
  int chunkLine = 0, lineNo = 0;
  auto flush = [&]() {
    bool ok = true;
    std::string body = TrimBlanks(chunk);
    if (!body.empty()) ok = ParseChunk(body, chunkLine, list, error);
    chunk.clear();
    return ok;
  };
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    ++lineNo;
    pos = end + 1;
    std::string trimmed = TrimBlanks(line);
    if (trimmed.empty()) {
      if (!flush()) return std::nullopt;
      continue;
    }
    if (trimmed.starts_with("//") || trimmed.starts_with("$CATEGORY:")) continue;
    if (chunk.empty()) chunkLine = lineNo;
    chunk += std::string(line) + "\n";
  }
  if (!flush()) return std::nullopt;
  return list;
}

std::string WriteGift(const PaperFile& paper) {
  std::string out = "// " + WideToUtf8(paper.Paper.FName) + "\n\n";
  for (const ExamQuestionRow& q : paper.Questions) {
    std::u16string_view kind = ExportKind(q);
    out += "::" + Escape(q.FID) + "::[plain]" + Escape(q.FSubject) + " {";
    if (kind == kKindTrueFalse) {
      out += q.FAnswer == u"A" ? "TRUE" : "FALSE";
    } else if (kind == kKindText) {
      out += "=" + Escape(q.FAnswer);
    } else {
      int right = 0;
      for (int i = 0; i < kOptionCount; ++i)
        if (!q.FOption[i].empty() && q.FAnswer.find(OptionLetter(i)) != std::u16string::npos) ++right;
      char weight[32];
      std::snprintf(weight, sizeof weight, "%.5g", right ? 100.0 / right : 0.0);
      out += "\n";
      for (int i = 0; i < kOptionCount; ++i) {
        if (q.FOption[i].empty()) continue;
        bool ok = q.FAnswer.find(OptionLetter(i)) != std::u16string::npos;
        if (kind == kKindMultiple)
          out += ok ? std::string("  ~%") + weight + "%" : std::string("  ~%-100%");
        else
          out += ok ? "  =" : "  ~";
        out += Escape(q.FOption[i]) + "\n";
      }
    }
    out += "}\n\n";
  }
  return out;
}

}  // namespace mervane
