// Aiken: a question's text, its options "A." or "A)", then "ANSWER: B".
#include "base/text.h"
#include "papers/question_file.h"

namespace mervane {

namespace {

// The option letter of "B) text" or "B. text", or 0.
char OptionOf(std::string_view line) {
  if (line.size() >= 2 && line[0] >= 'A' && line[0] <= 'Z' && (line[1] == '.' || line[1] == ')') &&
      (line.size() == 2 || line[2] == ' ' || line[2] == '\t'))
    return line[0];
  return 0;
}

}  // namespace

std::optional<QuestionList> ReadAiken(std::string_view file, std::string* error) {
  if (file.starts_with("\xEF\xBB\xBF")) file.remove_prefix(3);
  const std::string unix = UnixLineEnds(file);
  std::string_view text = unix;
  QuestionList list;
  ReadQuestion q;
  std::string subject;
  int lineNo = 0, startLine = 0;
  auto fail = [&](int line, const std::string& why) {
    *error = "line " + std::to_string(line) + ": " + why;
    return std::nullopt;
  };
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line = TrimBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    if (line.empty()) continue;
    if (line.starts_with("ANSWER:")) {
      if (q.Options.size() < 2) return fail(lineNo, "ANSWER comes before two options");
      std::string key = TrimBlanks(line.substr(7));
      size_t index = key.size() == 1 ? static_cast<size_t>(key[0] - 'A') : q.Options.size();
      if (index >= q.Options.size())
        return fail(lineNo, "the answer must be the letter of one of the " + std::to_string(q.Options.size()) +
                                " options");
      q.Right.assign(q.Options.size(), false);
      q.Right[index] = true;
      q.Kind = kKindSingle;
      q.Text = Utf8ToWide(subject);
      q.Where = "line " + std::to_string(startLine);
      list.Questions.push_back(std::move(q));
      q = ReadQuestion();
      subject.clear();
      continue;
    }
    char letter = subject.empty() ? 0 : OptionOf(line);
    if (letter) {
      if (static_cast<size_t>(letter - 'A') != q.Options.size())
        return fail(lineNo, std::string("option ") + letter + " where option " +
                                static_cast<char>('A' + q.Options.size()) + " was expected");
      std::string option = TrimBlanks(line.substr(2));
      // As in the other formats: an option without a text is no choice, and
      // written out again it would vanish and move the answer's letter.
      if (option.empty()) return fail(lineNo, std::string("option ") + letter + " has no text");
      q.Options.push_back(Utf8ToWide(option));
      continue;
    }
    if (!q.Options.empty()) return fail(lineNo, "a line that is no option after the options (\"ANSWER:\" missing?)");
    if (subject.empty()) startLine = lineNo;
    subject += subject.empty() ? line : "\n" + line;
  }
  if (!subject.empty()) return fail(startLine, "the question has no \"ANSWER:\" line");
  return list;
}

}  // namespace mervane
