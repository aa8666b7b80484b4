// What the fuzz targets share: a check that stays on in every build (the
// fuzzer counts an abort as a finding), the strict JSON reading of answers and
// the input of the stream targets.
#pragma once
#include <json/json.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(cond)                                                        \
  do {                                                                          \
    if (!(cond)) {                                                              \
      fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      abort();                                                                  \
    }                                                                           \
  } while (0)

// True when text is one JSON value by the strict rules (the ones the server's
// own reader keeps); the value goes to out when given.
inline bool StrictJson(std::string_view text, Json::Value* out = nullptr) {
  static std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder b;
    Json::CharReaderBuilder::strictMode(&b.settings_);
    return std::unique_ptr<Json::CharReader>(b.newCharReader());
  }();
  Json::Value v;
  std::string error;
  return reader->parse(text.data(), text.data() + text.size(), out ? out : &v, &error);
}

// A connection's byte stream and where its receives end.
struct CutStream {
  std::string_view Stream;
  std::vector<size_t> Cuts;  // ascending offsets into Stream
};

// Input: one byte giving the number of cut points, that many bytes of cut
// positions (scaled over the stream), then the stream itself. Nothing for an
// empty input. The corpora are written in this form.
inline std::optional<CutStream> DecodeCutStream(const uint8_t* data, size_t size) {
  if (size < 1) return std::nullopt;
  const size_t cutCount = std::min<size_t>(data[0] % 16, size - 1);
  CutStream in;
  in.Stream = std::string_view(reinterpret_cast<const char*>(data) + 1 + cutCount, size - 1 - cutCount);
  for (size_t i = 0; i < cutCount; ++i) in.Cuts.push_back(in.Stream.size() * data[1 + i] / 256);
  std::sort(in.Cuts.begin(), in.Cuts.end());
  return in;
}

// Hands the stream to step as its receives would arrive: step(held, pos)
// consumes whole requests from held starting at pos and returns false to stop;
// what it leaves waits for the next receive. Returns what is still held at
// the end, or nothing when step stopped.
template <class Step>
std::optional<std::string> FeedInPieces(std::string_view stream, const std::vector<size_t>& cuts, Step step) {
  std::string held;
  size_t start = 0;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    size_t end = i < cuts.size() ? cuts[i] : stream.size();
    if (end < start) continue;
    held.append(stream.substr(start, end - start));
    start = end;
    size_t pos = 0;
    if (!step(held, pos)) return std::nullopt;
    held.erase(0, pos);
  }
  return held;
}
