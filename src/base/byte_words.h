// Text looked at eight bytes at a time, for the scans every request makes
// (line ends, header bytes, ids compared without letter case).
#pragma once
#include <cstdint>
#include <cstring>

namespace mervane {

inline constexpr uint64_t kEachByte = 0x0101010101010101ull;
inline constexpr uint64_t kHighBits = 0x8080808080808080ull;

// The eight bytes at p as one word (little-endian on the machines served).
inline uint64_t LoadWord(const void* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Whether a byte of w is below n (n at most 0x80).
inline bool AnyByteBelow(uint64_t w, unsigned n) { return ((w - kEachByte * n) & ~w & kHighBits) != 0; }

// Whether a byte of w is b.
inline bool AnyByteIs(uint64_t w, unsigned char b) { return AnyByteBelow(w ^ (kEachByte * b), 1); }

}  // namespace mervane
