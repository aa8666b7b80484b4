#include <cstdint>
#include <cstring>

#include "base/byte_words.h"
#include "base/text.h"
#include "front/parsed_request.h"

namespace mervane {

std::u16string ParsedRequest::UserId() const { return Utf8ToWide(UserIdBytes); }

namespace {

bool Contains(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

bool IsLengthField(std::string_view line) {
  return line.starts_with("Content-Length:") || line.starts_with("content-length:");
}

// Fields every current browser adds and no tablet sends: a request with one
// was made by a web page, whatever its body says.
bool IsBrowserOnlyField(std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, colon);
  constexpr std::string_view kSecFetch = "sec-fetch-";
  return EqualsNoCase(name, "origin") || EqualsNoCase(name, "cookie") ||
         (name.size() > kSecFetch.size() && EqualsNoCase(name.substr(0, kSecFetch.size()), kSecFetch));
}

// atoi on the text from the sixteenth character: blanks, a sign, digits.
int64_t ReadLength(std::string_view line) {
  if (line.size() <= 15) return 0;
  size_t i = 15;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\v' || line[i] == '\f')) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  int64_t v = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    v = v * 10 + (line[i++] - '0');
    if (v > (int64_t{1} << 40)) break;  // far past any limit; stop before overflow
  }
  return negative ? -v : v;
}

// Not find_first_of("\r\n"), which asks memchr once per byte of the
// header: eight bytes are checked at once for a CR or LF (a zero byte after
// the exclusive or), and the last bytes one by one.
size_t LineEnd(std::string_view s, size_t i) {
  for (; i + 8 <= s.size(); i += 8) {
    const uint64_t w = LoadWord(s.data() + i);
    if (AnyByteIs(w, '\r') || AnyByteIs(w, '\n')) break;
  }
  while (i < s.size() && s[i] != '\r' && s[i] != '\n') ++i;
  return i;
}

size_t SkipLineBreaks(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == '\r' || s[i] == '\n')) ++i;
  return i;
}

// The second piece of SplitTokens(text, separator), or "" when there is none.
std::string_view SecondToken(std::string_view text, char separator) {
  size_t i = 0;
  for (int piece = 0; i < text.size(); ++piece) {
    while (i < text.size() && text[i] == separator) ++i;
    size_t j = i;
    while (j < text.size() && text[j] != separator) ++j;
    if (piece == 1 && j > i) return text.substr(i, j - i);
    i = j;
  }
  return {};
}

}  // namespace

FrameStatus FrameRequest(std::string_view bytes, ParsedRequest& req, size_t& consumed) {
  consumed = 0;
  // Any run of CR and LF separates lines; before the request line it
  // separates nothing (a client's stray line break after a body).
  if (!bytes.empty() && (bytes[0] == '\r' || bytes[0] == '\n')) {
    consumed = SkipLineBreaks(bytes, 0);
    return FrameStatus::LineBreaks;
  }
  size_t end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    if (bytes.size() > kMaxRequestBytes || std::memchr(bytes.data(), 0, bytes.size())) {
      consumed = bytes.size();
      return FrameStatus::Malformed;
    }
    return FrameStatus::NeedMore;
  }
  const size_t headerLength = end + 4;
  std::string_view header = bytes.substr(0, end);
  if (headerLength > kMaxRequestBytes || std::memchr(header.data(), 0, header.size())) {
    consumed = bytes.size();
    return FrameStatus::Malformed;
  }

  // Lines are separated by any run of CR and LF. A field is its name at the
  // start of a line: text a browser lets a page put inside another field
  // (a Referer's path) must not frame the request.
  std::string_view requestLine;
  std::string_view netLine, userLine, lengthLine;
  bool haveNet = false, haveUser = false, first = true, browser = false, lengthsDiffer = false;
  int64_t length = 0;
  size_t i = 0;
  while (i < header.size()) {
    const size_t j = LineEnd(header, i);
    std::string_view line = header.substr(i, j - i);
    if (first) {
      requestLine = line;
      first = false;
    } else if (line.starts_with("NET:")) {
      netLine = line;
      haveNet = true;
    } else if (line.starts_with("USERID:")) {
      userLine = line;
      haveUser = true;
    } else if (IsLengthField(line)) {
      const int64_t v = ReadLength(line);
      if (!lengthLine.empty() && v != length) lengthsDiffer = true;
      lengthLine = line;
      length = v;
    } else if (IsBrowserOnlyField(line)) {
      browser = true;
    }
    i = SkipLineBreaks(header, j);
  }

  // Refused as soon as the header is in; nothing after it is read.
  if (browser) {
    consumed = bytes.size();
    return FrameStatus::BrowserFields;
  }
  // Two lengths that differ leave the end of the body to a guess.
  if (lengthsDiffer || length < 0 || static_cast<uint64_t>(length) + headerLength > kMaxRequestBytes) {
    consumed = bytes.size();
    return FrameStatus::Malformed;
  }
  const size_t total = headerLength + static_cast<size_t>(length);
  if (bytes.size() < total) return FrameStatus::NeedMore;
  std::string_view body = bytes.substr(headerLength, static_cast<size_t>(length));
  if (std::memchr(body.data(), 0, body.size())) {
    consumed = bytes.size();
    return FrameStatus::Malformed;
  }
  consumed = total;

  req.RequestLine = requestLine;
  req.NetLine = netLine;
  req.ContentLengthLine = lengthLine;
  req.ContentLength = length;
  req.Body = body;
  req.UrlEncoded = NetMarksUrlEncoded(netLine);
  if (!haveNet || !haveUser || !Contains(requestLine, "POST")) return FrameStatus::NoPost;
  size_t at = userLine.find("USERID: ");
  req.UserIdBytes = at == std::string_view::npos ? userLine : userLine.substr(at + 8);

  if (!Contains(requestLine, "POST ")) return FrameStatus::Drop;
  req.Path = SecondToken(requestLine, ' ');
  if (req.Path.empty()) return FrameStatus::Drop;
  return FrameStatus::Complete;
}

bool NetMarksUrlEncoded(std::string_view netLine) { return Contains(netLine, "AND"); }

std::vector<std::string_view> SplitTokens(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == separator) ++i;
    size_t j = i;
    while (j < text.size() && text[j] != separator) ++j;
    if (j > i) out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string_view FieldAfter(const std::vector<std::string_view>& pieces, size_t index, size_t skip) {
  if (index >= pieces.size() || pieces[index].size() <= skip) return {};
  return pieces[index].substr(skip);
}

std::string_view ValueAfterEquals(std::string_view body) {
  auto pieces = SplitTokens(body, '=');
  return pieces.size() > 1 ? pieces[1] : std::string_view{};
}

}  // namespace mervane
