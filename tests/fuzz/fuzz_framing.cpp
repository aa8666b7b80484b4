// A connection's byte stream through the framing and the body and text
// helpers. The stream is framed twice, once as one receive and once in the
// pieces a client's writes might arrive in, holding incomplete bytes as the
// dispatcher does; both must see the same requests.
#include <json/json.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/values.h"
#include "front/json.h"
#include "front/parsed_request.h"
#include "front/text.h"

#include "fuzz_check.h"

using namespace mervane;

namespace {

struct Framed {
  FrameStatus Status;
  std::string Bytes;  // what the request took from the stream
  std::string Path, Body, UserId, Net;
  bool UrlEncoded = false;
  bool operator==(const Framed&) const = default;
};

struct Outcome {
  std::vector<Framed> Requests;
  std::string Held;  // incomplete at the end
  bool Closed = false;
  bool operator==(const Outcome&) const = default;
};

bool Within(std::string_view part, std::string_view whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

bool ParsesAsJson(const std::string& text, Json::Value* out) {
  static std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder b;
    Json::CharReaderBuilder::strictMode(&b.settings_);
    return std::unique_ptr<Json::CharReader>(b.newCharReader());
  }();
  Json::Value v;
  std::string error;
  bool ok = reader->parse(text.data(), text.data() + text.size(), out ? out : &v, &error);
  return ok;
}

// What handlers do with a body, with the invariants each helper promises.
void ExerciseBody(const ParsedRequest& req) {
  const std::string_view body = req.Body;
  for (char sep : {'&', '=', ','}) {
    auto pieces = SplitTokens(body, sep);
    size_t kept = 0;
    for (std::string_view p : pieces) {
      FUZZ_CHECK(!p.empty() && p.find(sep) == std::string_view::npos && Within(p, body));
      kept += p.size();
    }
    size_t others = 0;
    for (char ch : body) others += ch != sep;
    FUZZ_CHECK(kept == others);
    for (size_t index = 0; index < 4; ++index)
      for (size_t skip : {0, 5, 6, 7, 8, 9, 11, 14}) FUZZ_CHECK(Within(FieldAfter(pieces, index, skip), body));
  }
  std::string_view value = ValueAfterEquals(body);
  FUZZ_CHECK(Within(value, body) && value.find('=') == std::string_view::npos);

  for (bool decode : {false, true}) {
    std::u16string wide = Utf8ToWide(body, decode);
    std::string utf8 = WideToUtf8(wide);
    // Decoding produced no lone surrogates, so the round trip is exact.
    FUZZ_CHECK(Utf8ToWide(utf8) == wide);
    FUZZ_CHECK(UrlDecode(UrlEncode(wide)) == utf8);
    FUZZ_CHECK(WideToAnsi(wide) == utf8);

    Json::Value parsed;
    // The strict reader wants an array or object at the top.
    FUZZ_CHECK(ParsesAsJson("[" + WideToUtf8(JsonString(wide)) + "]", &parsed));
    FUZZ_CHECK(parsed.size() == 1 && parsed[0].isString() && parsed[0].asString() == utf8);
    std::u16string member = u"[";
    AppendJsonNumberOrString(member, wide);
    member += u"]";
    FUZZ_CHECK(ParsesAsJson(WideToUtf8(member), nullptr));
    FUZZ_CHECK(ParsesAsJson(WideToUtf8(FailureEnvelope(wide)), nullptr));
    std::u16string object;
    JsonObject(object).Str(u"FName", wide).NumberOrString(u"FID", wide).Close();
    FUZZ_CHECK(ParsesAsJson(WideToUtf8(object), nullptr));
  }
  for (const std::u16string& id : SplitIdList(body)) FUZZ_CHECK(id.find(u',') == std::u16string::npos);
  (void)req.UserId();
}

// Frames input as the dispatcher does, from pos on; appends what it finds.
// Returns false once the connection would be closed.
bool FrameFrom(std::string_view input, size_t& pos, Outcome& out, bool exercise) {
  while (pos < input.size()) {
    ParsedRequest req;
    size_t consumed = 0;
    FrameStatus st = FrameRequest(input.substr(pos), req, consumed);
    if (st == FrameStatus::NeedMore) {
      FUZZ_CHECK(consumed == 0);
      return true;
    }
    if (st == FrameStatus::LineBreaks) {
      // Dropped; in pieces a run may be dropped in parts.
      FUZZ_CHECK(consumed > 0 && input.substr(pos, consumed).find_first_not_of("\r\n") == std::string_view::npos);
      pos += consumed;
      continue;
    }
    FUZZ_CHECK(consumed > 0 && consumed <= input.size() - pos);
    std::string_view taken = input.substr(pos, consumed);
    Framed f{st, {}, {}, {}, {}, {}, false};
    if (st == FrameStatus::Malformed) {
      // It took the rest of what had arrived, which differs with the pieces.
      out.Requests.push_back(std::move(f));
      out.Closed = true;
      return false;
    }
    FUZZ_CHECK(req.ContentLength >= 0 && static_cast<size_t>(req.ContentLength) == req.Body.size());
    FUZZ_CHECK(consumed <= kMaxRequestBytes);
    FUZZ_CHECK(Within(req.Body, taken) && Within(req.Path, taken) && Within(req.UserIdBytes, taken));
    FUZZ_CHECK(std::memchr(taken.data(), 0, taken.size()) == nullptr);
    f.Bytes = taken;
    if (st == FrameStatus::Complete) {
      FUZZ_CHECK(!req.Path.empty());
      f.Path = req.Path;
      f.Body = req.Body;
      f.UserId = req.UserIdBytes;
      f.Net = req.NetLine;
      f.UrlEncoded = req.UrlEncoded;
      if (exercise) ExerciseBody(req);
    }
    out.Requests.push_back(std::move(f));
    pos += consumed;
  }
  return true;
}

Outcome FrameInPieces(std::string_view stream, const std::vector<size_t>& cuts, bool exercise) {
  Outcome out;
  std::optional<std::string> held = FeedInPieces(
      stream, cuts, [&](const std::string& held, size_t& pos) { return FrameFrom(held, pos, out, exercise); });
  if (held) out.Held = *held;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<CutStream> in = DecodeCutStream(data, size);
  if (!in) return 0;
  Outcome whole = FrameInPieces(in->Stream, {}, true);
  Outcome pieces = FrameInPieces(in->Stream, in->Cuts, false);
  FUZZ_CHECK(whole == pieces);
  return 0;
}
