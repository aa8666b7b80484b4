#include "db/user_csv.h"

#include <sched.h>

#include <algorithm>
#include <map>
#include <thread>

#include "db/text_checks.h"
#include "base/text.h"
#include "db/account_ids.h"
#include "db/password_helper.h"

namespace mervane {

namespace {

// Splits into records of fields. Quoted fields may hold separators, quotes
// ("") and line breaks; lines ends may be "\r\n" or "\n". Each record keeps
// the line it starts on.
struct Record {
  int Line = 0;
  std::vector<std::string> Fields;
};

bool SplitRecords(std::string_view text, char sep, std::vector<Record>& out, CsvError& error) {
  int line = 1;
  size_t i = 0;
  while (i < text.size()) {
    Record r;
    r.Line = line;
    std::string field;
    bool done = false;
    while (!done) {
      if (i < text.size() && text[i] == '"') {
        int startLine = line;
        ++i;
        for (;;) {
          if (i >= text.size()) {
            error = {startLine, static_cast<int>(r.Fields.size()) + 1, "a quoted field is not closed"};
            return false;
          }
          char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field += '"';
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field += c;
        }
        if (i < text.size() && text[i] != sep && text[i] != '\n' && text[i] != '\r') {
          error = {line, static_cast<int>(r.Fields.size()) + 1, "text after a quoted field"};
          return false;
        }
      }
      while (i < text.size() && text[i] != sep && text[i] != '\n' && !(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
        field += text[i++];
      r.Fields.push_back(std::move(field));
      field.clear();
      if (i >= text.size()) {
        done = true;
      } else if (text[i] == sep) {
        ++i;
      } else {
        i += text[i] == '\r' ? 2 : 1;
        ++line;
        done = true;
      }
    }
    // Blank rows, or rows of empty cells (";;;"), as spreadsheets leave them at
    // the end, are no accounts.
    bool blank = true;
    for (const std::string& f : r.Fields) blank = blank && f.empty();
    if (!blank) out.push_back(std::move(r));
  }
  return true;
}

std::string Trimmed(std::string s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The header's separator: the one it holds (a comma when it holds neither).
char SeparatorOf(std::string_view text) {
  std::string_view first = text.substr(0, text.find('\n'));
  size_t commas = 0, semicolons = 0;
  for (char c : first) {
    commas += c == ',';
    semicolons += c == ';';
  }
  return semicolons > commas ? ';' : ',';
}

}  // namespace

std::vector<CsvAccount> ParseClassList(std::string_view text, std::vector<CsvError>& errors,
                                       const std::function<bool(const std::string& id)>& isStored) {
  std::vector<CsvAccount> out;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (!IsUtf8(text)) {
    int line = 1;
    for (size_t start = 0; start < text.size(); ++line) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      if (!IsUtf8(text.substr(start, end - start))) break;
      start = end + 1;
    }
    errors.push_back({line, 0, "not UTF-8 text (save the file as CSV UTF-8)"});
    return out;
  }
  std::vector<Record> records;
  CsvError split;
  if (!SplitRecords(text, SeparatorOf(text), records, split)) {
    errors.push_back(split);
    return out;
  }
  if (records.empty()) {
    errors.push_back({1, 0, "no header row (id, name, role, password)"});
    return out;
  }
  const char* kNames[] = {"id", "name", "role", "password"};
  int at[4] = {-1, -1, -1, -1};
  const Record& header = records[0];
  for (size_t c = 0; c < header.Fields.size(); ++c) {
    std::string name = FoldAsciiCase(Trimmed(header.Fields[c]));
    bool known = false;
    for (int k = 0; k < 4; ++k) {
      if (name != kNames[k]) continue;
      known = true;
      if (at[k] >= 0) errors.push_back({header.Line, static_cast<int>(c) + 1, "column " + name + " twice"});
      at[k] = static_cast<int>(c);
    }
    if (!known) errors.push_back({header.Line, static_cast<int>(c) + 1, "unknown column \"" + header.Fields[c] +
                                                                            "\" (the columns are id, name, role, password)"});
  }
  for (int k = 0; k < 4; ++k)
    if (at[k] < 0) errors.push_back({header.Line, 0, std::string("no column ") + kNames[k]});
  if (!errors.empty()) return out;

  std::map<std::string, int> seen;  // folded id -> line
  for (size_t r = 1; r < records.size(); ++r) {
    const Record& rec = records[r];
    if (rec.Fields.size() != header.Fields.size()) {
      errors.push_back({rec.Line, 0, std::to_string(rec.Fields.size()) + " fields, the header has " +
                                         std::to_string(header.Fields.size())});
      continue;
    }
    auto bad = [&](int k, const std::string& why) { errors.push_back({rec.Line, at[k] + 1, std::string(kNames[k]) + ": " + why}); };
    CsvAccount a;
    a.Line = rec.Line;
    a.Id = Trimmed(rec.Fields[at[0]]);
    a.Name = Trimmed(rec.Fields[at[1]]);
    a.Password = rec.Fields[at[3]];  // blanks may belong to a password
    if (isStored && !a.Id.empty() && isStored(a.Id)) {
      if (const char* why = CheckId(a.Id)) bad(0, why);
    } else if (std::string why = AccountIdProblem(a.Id); !why.empty()) {
      bad(0, why);
    }
    if (const char* why = CheckLine(a.Name, false)) bad(1, why);
    if (auto role = NormalizeRole(Trimmed(rec.Fields[at[2]])))
      a.Role = *role;
    else
      bad(2, "must be teacher, student or pc, not \"" + rec.Fields[at[2]] + "\"");
    if (a.Password.find_first_of("\r\n", 0) != std::string::npos || a.Password.find('\0') != std::string::npos)
      bad(3, "must be one line");
    auto [it, fresh] = seen.emplace(FoldAsciiCase(a.Id), rec.Line);
    if (!fresh && !a.Id.empty())
      bad(0, "\"" + a.Id + "\" is on line " + std::to_string(it->second) + " already (ids ignore letter case)");
    out.push_back(std::move(a));
  }
  if (out.empty() && errors.empty()) errors.push_back({header.Line, 0, "no accounts after the header row"});
  return out;
}

std::string CsvRow(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    const std::string& f = fields[i];
    if (f.find_first_of(",;\"\r\n") == std::string::npos && (f.empty() || (f.front() != ' ' && f.back() != ' '))) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    out += '"';
  }
  return out + "\n";
}

StoredIds ExistingIds(CDbAccess& db) {
  StoredIds out;
  Query q(db.Prepare("SELECT FUserId FROM User_Pad ORDER BY rowid"));
  while (q.Next()) {
    std::string id = WideToUtf8(q->Text(0));
    out.ByFold.emplace(FoldAsciiCase(id), id);
    out.ByLook.emplace(AccountIdLook(id), id);
  }
  return out;
}

std::vector<CsvError> ImportConflicts(const std::vector<CsvAccount>& rows, const StoredIds& existing, bool replace,
                                      std::string_view replaceHint) {
  std::vector<CsvError> errors;
  for (const CsvAccount& a : rows) {
    auto it = existing.ByFold.find(FoldAsciiCase(a.Id));
    if (it != existing.ByFold.end() && !replace)
      errors.push_back({a.Line, 1,
                        "id: account \"" + VisibleAccountId(it->second) + "\" exists (" + std::string(replaceHint) + ")"});
    if (it == existing.ByFold.end()) {
      // The file was read as updating an old account that has gone meanwhile.
      if (std::string why = AccountIdProblem(a.Id); !why.empty()) errors.push_back({a.Line, 1, "id: " + why});
      auto look = existing.ByLook.find(AccountIdLook(a.Id));
      if (look != existing.ByLook.end())
        errors.push_back({a.Line, 1,
                          "id: \"" + a.Id + "\" looks like the account \"" + VisibleAccountId(look->second) +
                              "\" (ids may not differ only by blanks, invisible characters or & = ? % + , \")"});
    }
    if (it == existing.ByFold.end() && a.Password.empty())
      errors.push_back({a.Line, 4, "password: a new account needs one"});
  }
  return errors;
}

void AddImportConflicts(std::vector<CsvError>& errors, const std::vector<CsvAccount>& rows, const StoredIds& existing,
                        bool replace, std::string_view replaceHint) {
  for (CsvError& e : ImportConflicts(rows, existing, replace, replaceHint)) {
    auto same = [&](const CsvError& o) { return o.Line == e.Line && o.Text == e.Text; };
    if (std::none_of(errors.begin(), errors.end(), same)) errors.push_back(std::move(e));
  }
  std::stable_sort(errors.begin(), errors.end(), [](const CsvError& a, const CsvError& b) { return a.Line < b.Line; });
}

unsigned ImportHashThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) cpus = static_cast<unsigned>(CPU_COUNT(&set));
  return std::clamp(cpus - 1, 1u, 8u);
}

std::vector<std::string> HashClassList(const std::vector<CsvAccount>& rows, unsigned threads,
                                       std::atomic<size_t>* done) {
  std::vector<std::string> hashes(rows.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::max(1u, threads); ++t)
    pool.emplace_back([&] {
      for (size_t i = next++; i < rows.size(); i = next++) {
        if (!rows[i].Password.empty()) hashes[i] = HashPasswordIsolated(rows[i].Password);
        if (done) ++*done;
      }
    });
  for (auto& th : pool) th.join();
  return hashes;
}

}  // namespace mervane
