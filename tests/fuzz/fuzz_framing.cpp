// A connection's byte stream through the framing and the body and text
// helpers. The stream is framed twice, once as one receive and once in the
// pieces a client's writes might arrive in, holding incomplete bytes as the
// dispatcher does; both must see the same requests.
#include <json/json.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "db/values.h"
#include "front/parsed_request.h"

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
    FUZZ_CHECK(StrictJson("[" + WideToUtf8(JsonString(wide)) + "]", &parsed));
    FUZZ_CHECK(parsed.size() == 1 && parsed[0].isString() && parsed[0].asString() == utf8);
    std::u16string member = u"[";
    AppendJsonNumberOrString(member, wide);
    member += u"]";
    FUZZ_CHECK(StrictJson(WideToUtf8(member), nullptr));
    FUZZ_CHECK(StrictJson(WideToUtf8(FailureEnvelope(wide)), nullptr));
    std::u16string object;
    JsonObject(object).Str(u"FName", wide).NumberOrString(u"FID", wide).Close();
    FUZZ_CHECK(StrictJson(WideToUtf8(object), nullptr));
  }
  for (const std::u16string& id : SplitIdList(body)) FUZZ_CHECK(id.find(u',') == std::u16string::npos);
  (void)req.UserId();
}

// Frames the first request in bytes on a copy the views can point into.
struct Reframed {
  FrameStatus Status;
  std::string Text;
  std::string Path, Body, UserId, Net;
  bool UrlEncoded = false;
};
Reframed Reframe(std::string text) {
  Reframed r{FrameStatus::NeedMore, std::move(text), {}, {}, {}, {}, false};
  ParsedRequest req;
  size_t consumed = 0;
  r.Status = FrameRequest(r.Text, req, consumed);
  r.Path = req.Path;
  r.Body = req.Body;
  r.UserId = req.UserIdBytes;
  r.Net = req.NetLine;
  r.UrlEncoded = req.UrlEncoded;
  return r;
}

bool LowerEquals(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != lower[i]) return false;
  return true;
}

// The header rules restated on their own: fields by the name that starts a
// line, the two spellings of the length, the fields only browsers send.
struct HeaderModel {
  bool Browser = false;
  bool Net = false, User = false;
  std::vector<std::string_view> Lengths;  // the length lines, in order
};
HeaderModel ModelHeader(std::string_view header) {
  HeaderModel m;
  bool first = true;
  size_t i = 0;
  while (i < header.size()) {
    size_t j = header.find_first_of("\r\n", i);
    if (j == std::string_view::npos) j = header.size();
    std::string_view line = header.substr(i, j - i);
    i = header.find_first_not_of("\r\n", j);
    if (i == std::string_view::npos) i = header.size();
    if (first) {
      first = false;
      continue;
    }
    if (line.substr(0, 4) == "NET:") {
      m.Net = true;
    } else if (line.substr(0, 7) == "USERID:") {
      m.User = true;
    } else if (line.substr(0, 15) == "Content-Length:" || line.substr(0, 15) == "content-length:") {
      m.Lengths.push_back(line);
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view name = line.substr(0, colon);
      m.Browser = m.Browser || LowerEquals(name, "origin") || LowerEquals(name, "cookie") ||
                  (name.size() > 10 && LowerEquals(name.substr(0, 10), "sec-fetch-"));
    }
  }
  return m;
}

// A request framed Complete frames the same with a line inserted after its
// request line that holds its own header's text (every field name, a length
// among them) inside another field; with a browser-only field it is refused,
// and with a second length that differs it is malformed.
void CheckInsertedLines(std::string_view taken, const Framed& f, size_t seed) {
  if (taken.size() * 3 + 512 > kMaxRequestBytes) return;
  const size_t lineEnd = taken.find_first_of("\r\n");
  const size_t headerEnd = taken.find("\r\n\r\n");
  if (lineEnd == std::string_view::npos || headerEnd == std::string_view::npos) return;
  const std::string_view head = taken.substr(0, lineEnd);
  const std::string_view rest = taken.substr(lineEnd);
  std::string flat(taken.substr(0, headerEnd));
  for (char& ch : flat)
    if (ch == '\r' || ch == '\n') ch = ' ';
  // Before and after the real fields, so that neither the first nor the last of a kind hides them.
  static const char* const kCarriers[] = {"Referer: http://h/", "X-Note: ", "User-Agent:", "Accept: */*; "};
  const std::string carrier = std::string(kCarriers[seed % 4]) + flat + " Content-Length:0";
  const std::string trap = "X-Trap: content-length: 7 NET: AND USERID: t1";
  std::string withText = std::string(head) + "\r\n" + carrier + "\r\n" + trap +
                         std::string(taken.substr(lineEnd, headerEnd - lineEnd)) + "\r\n" + trap + "\r\n" + carrier +
                         std::string(taken.substr(headerEnd));
  Reframed same = Reframe(withText);
  FUZZ_CHECK(same.Status == FrameStatus::Complete);
  FUZZ_CHECK(same.Path == f.Path && same.Body == f.Body && same.UserId == f.UserId && same.Net == f.Net &&
             same.UrlEncoded == f.UrlEncoded);

  static const char* const kBrowserFields[] = {"Origin: null", "cookie: a=b", "Sec-Fetch-Mode: no-cors",
                                               "SEC-FETCH-SITE: cross-site"};
  Reframed browser = Reframe(std::string(head) + "\r\n" + kBrowserFields[seed % 4] + std::string(rest));
  FUZZ_CHECK(browser.Status == FrameStatus::BrowserFields);

  const std::string agreeing = std::string(seed % 2 ? "\r\ncontent-length: " : "\r\nContent-Length:  ") +
                               std::to_string(f.Body.size());
  Reframed twice = Reframe(std::string(head) + agreeing + agreeing + std::string(rest));
  FUZZ_CHECK(twice.Status == FrameStatus::Complete && twice.Body == f.Body && twice.UserId == f.UserId);
  const std::string differing = "\r\nContent-Length: " + std::to_string(f.Body.size() + 1 + seed % 3);
  Reframed differ = Reframe(std::string(head) + agreeing + differing + std::string(rest));
  FUZZ_CHECK(differ.Status == FrameStatus::Malformed);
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
    const size_t headerEnd = input.find("\r\n\r\n", pos);
    if (headerEnd != std::string_view::npos) {
      const std::string_view header = input.substr(pos, headerEnd - pos);
      const HeaderModel model = ModelHeader(header);
      // Browsers' fields are refused before anything else the header holds.
      const bool headerHasNul = std::memchr(header.data(), 0, header.size()) != nullptr;
      const bool fits = header.size() + 4 <= kMaxRequestBytes;
      FUZZ_CHECK((st == FrameStatus::BrowserFields) == (model.Browser && !headerHasNul && fits));
      if (st == FrameStatus::Complete || st == FrameStatus::NoPost || st == FrameStatus::Drop) {
        // Each length line alone frames the same body: they all agree.
        for (std::string_view line : model.Lengths) {
          std::string one = "POST /a HTTP/1.1\r\nNET: x\r\nUSERID: u\r\n" + std::string(line) + "\r\n\r\n" +
                            std::string(req.Body);
          Reframed alone = Reframe(std::move(one));
          FUZZ_CHECK(alone.Status == FrameStatus::Complete && alone.Body == req.Body);
        }
        FUZZ_CHECK(!model.Lengths.empty() || req.ContentLength == 0);
        const std::string_view requestLine = header.substr(0, header.find_first_of("\r\n"));
        const bool post = requestLine.find("POST") != std::string_view::npos;
        FUZZ_CHECK((st == FrameStatus::NoPost) == (!model.Net || !model.User || !post));
      }
    } else {
      FUZZ_CHECK(st == FrameStatus::Malformed);
    }
    if (st == FrameStatus::Malformed || st == FrameStatus::BrowserFields) {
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
    if (st == FrameStatus::NoPost) {
      // Answered and closed: what follows is never a request.
      out.Requests.push_back(std::move(f));
      out.Closed = true;
      return false;
    }
    if (st == FrameStatus::Complete) {
      FUZZ_CHECK(!req.Path.empty());
      FUZZ_CHECK(req.NetLine.substr(0, 4) == "NET:");
      f.Path = req.Path;
      f.Body = req.Body;
      f.UserId = req.UserIdBytes;
      f.Net = req.NetLine;
      f.UrlEncoded = req.UrlEncoded;
      if (exercise) {
        ExerciseBody(req);
        CheckInsertedLines(taken, f, out.Requests.size());
      }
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
