// A file descriptor closed when its owner goes out of scope.
#pragma once
#include <unistd.h>

namespace mervane {

struct UniqueFd {
  int Value = -1;
  explicit UniqueFd(int v) : Value(v) {}
  ~UniqueFd() {
    if (Value >= 0) close(Value);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
};

}  // namespace mervane
