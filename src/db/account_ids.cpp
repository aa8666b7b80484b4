#include "db/account_ids.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "base/text.h"

namespace mervane {

namespace {

struct Range {
  char32_t first, last;
};

// Unicode 15 categories Zs, Zl, Zp and Cf, in code point order.
constexpr Range kInvisible[] = {
    {0x0020, 0x0020},   {0x00A0, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x1680, 0x1680},
    {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},
    {0x3000, 0x3000},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
};

constexpr std::string_view kForbiddenAscii = "&=?%+,\"";

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool IsInvisible(char32_t c) {
  auto it = std::upper_bound(std::begin(kInvisible), std::end(kInvisible), c,
                             [](char32_t v, const Range& r) { return v < r.first; });
  return it != std::begin(kInvisible) && c <= std::prev(it)->last;
}

bool IsForbidden(char32_t c) {
  return IsControl(c) || IsInvisible(c) ||
         (c < 0x80 && kForbiddenAscii.find(static_cast<char>(c)) != std::string_view::npos);
}

constexpr char32_t kMalformed = 0xFFFFFFFF;

// The code point at text[i], advancing i; kMalformed for a byte that starts no
// well-formed sequence (overlong forms, surrogates and values past U+10FFFF
// included), which then takes one byte.
char32_t Decode(std::string_view text, size_t& i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = b(i);
  if (lead < 0x80) return text[i++];
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (more < 0 || lead > 0xF4 || i + static_cast<size_t>(more) >= text.size()) {
    ++i;
    return kMalformed;
  }
  char32_t c = lead & (0x3F >> more);
  for (int k = 1; k <= more; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      ++i;
      return kMalformed;
    }
    c = (c << 6) | (b(i + k) & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (c < kLeast[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return kMalformed;
  }
  i += static_cast<size_t>(more) + 1;
  return c;
}

std::string CodePoint(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

}  // namespace

std::string AccountIdProblem(std::string_view id) {
  if (id.empty()) return "must not be empty";
  if (id.size() > kMaxAccountIdBytes)
    return "must be at most " + std::to_string(kMaxAccountIdBytes) + " bytes (it has " + std::to_string(id.size()) +
           ")";
  for (size_t i = 0; i < id.size();) {
    char32_t c = Decode(id, i);
    if (c == kMalformed) return "must be UTF-8 text";
    if (IsControl(c)) return "must not contain control characters (" + CodePoint(c) + ")";
    if (IsInvisible(c)) return "must not contain blanks or invisible characters (" + CodePoint(c) + ")";
    if (IsForbidden(c))
      return std::string("must not contain ") + static_cast<char>(c) + " (nor any of & = ? % + , \")";
  }
  return {};
}

std::string AccountIdLook(std::string_view id) {
  std::string out;
  for (size_t i = 0; i < id.size();) {
    size_t start = i;
    char32_t c = Decode(id, i);
    if (c != kMalformed && IsForbidden(c)) continue;
    out.append(id.substr(start, i - start));
  }
  return FoldAsciiCase(out);
}

std::string VisibleAccountId(std::string_view id) {
  std::string out;
  for (size_t i = 0; i < id.size();) {
    size_t start = i;
    char32_t c = Decode(id, i);
    if (c != kMalformed && (IsControl(c) || (IsInvisible(c) && c != ' ')))
      out += "<" + CodePoint(c) + ">";
    else
      out.append(id.substr(start, i - start));
  }
  return out;
}

std::optional<std::string> FindLookAlikeAccount(CDbAccess& db, std::string_view id) {
  const std::string look = AccountIdLook(id);
  const std::string folded = FoldAsciiCase(id);
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  Query q(db.Prepare("SELECT FUserId FROM User_Pad ORDER BY rowid"));
  while (q.Next()) {
    std::string stored;
    q->Read("FUserId", stored);
    if (AccountIdLook(stored) != look) continue;
    if (FoldAsciiCase(stored) != folded) return stored;
  }
  return std::nullopt;
}

std::string CheckNewAccountId(CDbAccess& db, std::string_view id) {
  std::string problem = AccountIdProblem(id);
  if (!problem.empty()) return problem;
  if (auto other = FindLookAlikeAccount(db, id)) return "looks like the account \"" + VisibleAccountId(*other) + "\"";
  return {};
}

}  // namespace mervane
