// The browsers' HTTP parser on a connection's byte stream. The stream is
// parsed as it would arrive in pieces, holding incomplete bytes as the
// dispatcher does, and at once; both must see the same requests, and every
// view must lie inside the bytes given.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/http_parser.h"

#include "fuzz_check.h"

using namespace mervane;

namespace {

bool Within(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

struct Seen {
  std::string Method, Target, Body;
  size_t Taken = 0;
  int Error = 0;
  bool KeepAlive = false;
  bool operator==(const Seen&) const = default;
};

// Parses from the front of input; false once the connection would close.
bool ParseFrom(std::string_view input, size_t& pos, std::vector<Seen>& out) {
  const HttpLimits limits{2048, 8192, 16};  // small, so the limits are reached
  while (pos < input.size()) {
    std::string_view rest = input.substr(pos);
    HttpRequest req;
    ptrdiff_t n = ParseHttpRequest(rest, req, limits);
    if (n == kHttpNeedMore) {
      FUZZ_CHECK(rest.size() <= limits.MaxRequestBytes);
      return true;
    }
    if (n == kHttpMalformed) {
      FUZZ_CHECK(req.ErrorStatus >= 400 && req.ErrorStatus < 500 && req.ErrorText[0] != '\0');
      out.push_back(Seen{{}, {}, {}, 0, req.ErrorStatus, false});
      return false;
    }
    FUZZ_CHECK(n > 0 && static_cast<size_t>(n) <= rest.size() && static_cast<size_t>(n) <= limits.MaxRequestBytes);
    std::string_view taken = rest.substr(0, static_cast<size_t>(n));
    FUZZ_CHECK(Within(req.Method, taken) && Within(req.Target, taken) && Within(req.Body, taken));
    FUZZ_CHECK(!req.Method.empty() && !req.Target.empty() && req.Target[0] == '/');
    FUZZ_CHECK(req.HeaderCount <= limits.MaxHeaders);
    for (size_t i = 0; i < req.HeaderCount; ++i) {
      const HttpHeader& h = req.Headers[i];
      FUZZ_CHECK(Within(h.Name, taken) && Within(h.Value, taken) && !h.Name.empty());
      FUZZ_CHECK(h.Value.find('\0') == std::string_view::npos && h.Value.find('\r') == std::string_view::npos);
    }
    // The body is the last thing the request took.
    FUZZ_CHECK(req.Body.empty() || req.Body.data() + req.Body.size() == taken.data() + taken.size());
    FUZZ_CHECK(req.Method != "POST" || req.HasContentLength);
    out.push_back(Seen{std::string(req.Method), std::string(req.Target), std::string(req.Body),
                       static_cast<size_t>(n), 0, req.KeepAlive});
    pos += static_cast<size_t>(n);
  }
  return true;
}

std::vector<Seen> InPieces(std::string_view stream, const std::vector<size_t>& cuts) {
  std::vector<Seen> out;
  FeedInPieces(stream, cuts, [&](const std::string& held, size_t& pos) { return ParseFrom(held, pos, out); });
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<CutStream> in = DecodeCutStream(data, size);
  if (!in) return 0;
  FUZZ_CHECK(InPieces(in->Stream, {}) == InPieces(in->Stream, in->Cuts));
  return 0;
}
