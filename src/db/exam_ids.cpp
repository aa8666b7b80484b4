#include "db/exam_ids.h"

#include <sodium.h>

#include <cstdint>
#include <mutex>

namespace mervane {

namespace {

// Random bytes fetched in blocks: thousands of ids per start would otherwise
// mean thousands of system calls.
class RandomPool {
 public:
  uint64_t Next() {
    if (used_ == kWords) {
      randombytes_buf(words_, sizeof words_);
      used_ = 0;
    }
    return words_[used_++];
  }

 private:
  static constexpr size_t kWords = 512;
  uint64_t words_[kWords];
  size_t used_ = kWords;
};

void PutHex(char* out, uint64_t value, int digits) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = kHex[value & 0xf];
    value >>= 4;
  }
}

}  // namespace

std::string NewTimeOrderedId(uint64_t unixMs) {
  static std::mutex mutex;
  static uint64_t lastMs = 0;
  static uint32_t sequence = 0;
  static RandomPool pool;
  static const int kSodium = sodium_init();  // idempotent; readies the random source
  (void)kSodium;

  uint64_t ms = unixMs;
  uint64_t random;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Never behind the last id, also when the clock is set back.
    if (ms <= lastMs) {
      ms = lastMs;
      if (++sequence > 0xfff) {
        ++ms;
        sequence = 0;
      }
    } else {
      sequence = 0;
    }
    lastMs = ms;
    random = pool.Next();
  }
  // tttttttt-tttt-7sss-vrrr-rrrrrrrrrrrr
  std::string id(36, '-');
  PutHex(&id[0], ms >> 16, 8);
  PutHex(&id[9], ms & 0xffff, 4);
  id[14] = '7';
  PutHex(&id[15], sequence, 3);
  PutHex(&id[19], 0x8 | (random >> 62), 1);
  PutHex(&id[20], (random >> 48) & 0xfff, 3);
  PutHex(&id[24], random & 0xffffffffffffull, 12);
  return id;
}

}  // namespace mervane
