// A set of bytes as a table, for checks that look at every byte of a header.
#pragma once
#include <string_view>

namespace mervane {

// Letters, digits and the given others.
struct AlnumAnd {
  bool Is[256] = {};
  constexpr explicit AlnumAnd(std::string_view others) {
    for (int ch = '0'; ch <= '9'; ++ch) Is[ch] = true;
    for (int ch = 'a'; ch <= 'z'; ++ch) Is[ch] = Is[ch - 'a' + 'A'] = true;
    for (char ch : others) Is[static_cast<unsigned char>(ch)] = true;
  }
  constexpr bool operator()(unsigned char ch) const { return Is[ch]; }
};

}  // namespace mervane
