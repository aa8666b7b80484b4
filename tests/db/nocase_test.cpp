#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "db/db_access.h"
#include "db/nocase.h"
#include "scratch_folder.h"

using namespace mervane;

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

// SQLite's own NOCASE, on a connection that keeps the built-in one.
class BuiltIn {
 public:
  BuiltIn() {
    sqlite3_open(":memory:", &db_);
    sqlite3_prepare_v2(db_,
                       "SELECT CASE WHEN ?1 = ?2 COLLATE NOCASE THEN 0 WHEN ?1 < ?2 COLLATE NOCASE THEN -1 ELSE 1 END",
                       -1, &stmt_, nullptr);
  }
  ~BuiltIn() {
    sqlite3_finalize(stmt_);
    sqlite3_close(db_);
  }
  int Compare(const std::string& a, const std::string& b) {
    sqlite3_reset(stmt_);
    sqlite3_bind_text(stmt_, 1, a.data(), static_cast<int>(a.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt_, 2, b.data(), static_cast<int>(b.size()), SQLITE_STATIC);
    sqlite3_step(stmt_);
    return sqlite3_column_int(stmt_, 0);
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

int Ours(const std::string& a, const std::string& b) {
  return Sign(CompareNoCase(static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()), b.data()));
}

using namespace std::string_literals;

}  // namespace

TEST(NoCase, OrdersAsSqlitesOwn) {
  BuiltIn builtIn;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"", "a"},
      {"a", "A"},
      {"abc", "ABCD"},
      {"Z", "["},  // '[' lies between the capitals and the small letters
      {"_", "A"},
      {"\xc3\xa9", "\xc3\x89"},  // no folding beyond ASCII
      {"\x7f", "\x80"},
      {"a\0x"s, "a\0y"s},   // SQLite's comparison ends at the first text's NUL
      {"a\0x"s, "a\0yz"s},  // ... and the lengths then decide
      {"a\0"s, "ab"},
      {"ab", "a\0"s},
      {"0189ab12-34cd-7ef0-8123-456789abcdef", "0189AB12-34CD-7EF0-8123-456789ABCDEF"},
      {"0189ab12-34cd-7ef0-8123-456789abcdef", "0189ab12-34cd-7ef0-8123-456789abcdeg"},
      {"0189ab12-34cd-7ef0-8123-456789abcdef", "0189ab12-34cd-7ef0-8123-456789abcde"},
      {"abcdefgh\0ijklmnop"s, "ABCDEFGH\0IJKLMNOQ"s},  // a NUL inside an equal word
      {"abcdefghijklmnoP", "abcdefghijklmnop"},
      {"abcdefghijklmno[", "abcdefghijklmnoZ"},
  };
  for (auto& [a, b] : cases) {
    EXPECT_EQ(Ours(a, b), builtIn.Compare(a, b)) << "\"" << a << "\" against \"" << b << "\"";
    EXPECT_EQ(Ours(b, a), builtIn.Compare(b, a)) << "\"" << b << "\" against \"" << a << "\"";
  }
  // Short texts of the bytes that matter, at every length around a word.
  const std::string alphabet = "aAzZ[`@_\0\x7f\xc3\xa9"s;
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    std::string a, b;
    for (size_t n = random() % 20; n > 0; --n) a += alphabet[random() % alphabet.size()];
    b = a;  // mostly a long common stretch, as ids have
    for (size_t n = random() % 3; n > 0; --n)
      if (!b.empty()) b[random() % b.size()] = alphabet[random() % alphabet.size()];
    if (random() % 4 == 0) b.resize(random() % 20, alphabet[random() % alphabet.size()]);
    ASSERT_EQ(Ours(a, b), builtIn.Compare(a, b)) << i;
  }
}

// The file a server writes is checked by the sqlite3 shell and the other way
// round: an index in one order and a lookup in another would lose rows.
TEST(NoCase, FilesWrittenByEitherPassTheOther) {
  const std::string dir = NewScratchFolder("nocase");
  const std::string path = dir + "/t.db";
  std::vector<std::string> values;
  std::mt19937 random(11);
  const std::string alphabet = "abcdefABCDEF-[_\xc3\xa9"s;
  for (int i = 0; i < 3000; ++i) {
    std::string v = "0189ab12-34cd-7ef0-";
    for (size_t n = random() % 12; n > 0; --n) v += alphabet[random() % alphabet.size()];
    values.push_back(v + std::to_string(i));
  }
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    sqlite3_exec(raw, "CREATE TABLE T (FID TEXT COLLATE NOCASE, UNIQUE (FID)); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(raw, "INSERT INTO T VALUES (?)", -1, &insert, nullptr);
    for (size_t i = 0; i < values.size() / 2; ++i) {
      sqlite3_bind_text(insert, 1, values[i].data(), static_cast<int>(values[i].size()), SQLITE_STATIC);
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  }
  {
    CDbAccess db;
    ASSERT_TRUE(db.Open(path, false, nullptr));
    for (size_t i = values.size() / 2; i < values.size(); ++i) db.Exec("INSERT INTO T VALUES ('" + values[i] + "')");
    Query check(db.Prepare("PRAGMA integrity_check"));
    ASSERT_TRUE(check.Next());
    EXPECT_EQ(check->Text(0), u"ok");
    // Found through the index by another spelling, old rows and new.
    for (size_t i : {size_t{0}, values.size() - 1}) {
      std::string upper = values[i];
      for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      Query q(db.Prepare("SELECT count(*) FROM T WHERE FID=?"));
      q->Bind(1, std::string_view(upper));
      ASSERT_TRUE(q.Next());
      EXPECT_EQ(q->Int(0), 1) << upper;
    }
  }
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &check, nullptr);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(raw);
  std::filesystem::remove_all(dir);
}
