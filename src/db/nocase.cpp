#include "db/nocase.h"

#include <sqlite3.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace mervane {

namespace {

inline unsigned Fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32u : c; }

inline bool HasZeroByte(uint64_t v) { return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0; }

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
      uint64_t u, v;
      std::memcpy(&u, x + i, 8);
      std::memcpy(&v, y + i, 8);
      if (!HasZeroByte(u)) {
        if (u == v) {
          i += 8;
          continue;
        }
        if constexpr (std::endian::native == std::endian::little) i += std::countr_zero(u ^ v) / 8;
      }
    }
    // SQLite stops at the first text's NUL: what follows it never counts.
    if (x[i] == 0) return y[i] != 0 ? -static_cast<int>(Fold(y[i])) : lengthA - lengthB;
    const int d = static_cast<int>(Fold(x[i])) - static_cast<int>(Fold(y[i]));
    if (d != 0) return d;
    ++i;
  }
  return lengthA - lengthB;
}

bool UseFastNoCase(sqlite3* db) {
  return sqlite3_create_collation(db, "NOCASE", SQLITE_UTF8, nullptr, &NoCaseCallback) == SQLITE_OK;
}

}  // namespace mervane
