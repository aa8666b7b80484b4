#include "db/nocase.h"

#include <sqlite3.h>

#include <bit>
#include <cstdint>

#include "base/byte_words.h"
#include "base/text.h"

namespace mervane {

namespace {

int Fold(unsigned char c) { return AsciiLower(c); }

int NoCaseCallback(void*, int lengthA, const void* a, int lengthB, const void* b) {
  return CompareNoCase(lengthA, a, lengthB, b);
}

}  // namespace

int CompareNoCase(int lengthA, const void* a, int lengthB, const void* b) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  const int n = lengthA < lengthB ? lengthA : lengthB;
  int i = 0;
  while (i < n) {
    // Equal words without a NUL decide nothing: skip to the first byte that differs.
    if (i + 8 <= n) {
      const uint64_t u = LoadWord(x + i), v = LoadWord(y + i);
      if (!AnyByteBelow(u, 1)) {
        if (u == v) {
          i += 8;
          continue;
        }
        if constexpr (std::endian::native == std::endian::little) i += std::countr_zero(u ^ v) / 8;
      }
    }
    // SQLite stops at the first text's NUL: what follows it never counts.
    if (x[i] == 0) return y[i] != 0 ? -Fold(y[i]) : lengthA - lengthB;
    const int d = Fold(x[i]) - Fold(y[i]);
    if (d != 0) return d;
    ++i;
  }
  return lengthA - lengthB;
}

bool UseFastNoCase(sqlite3* db) {
  return sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, &NoCaseCallback) == SQLITE_OK;
}

}  // namespace mervane
