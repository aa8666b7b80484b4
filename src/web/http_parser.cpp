#include "web/http_parser.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/byte_set.h"
#include "base/byte_words.h"

namespace mervane {

namespace {

// The characters of an HTTP token, as a table: every header name is checked.
constexpr AlnumAnd kTokenChars("!#$%&'*+-.^_`|~");

bool IsTokenChar(unsigned char ch) { return kTokenChars(ch); }

// The bytes a field value may hold (see IsFieldValue), as a table.
struct FieldChars {
  bool Is[256] = {};
  constexpr FieldChars() {
    Is[static_cast<unsigned char>('\t')] = true;
    for (int ch = 0x20; ch < 256; ++ch) Is[ch] = ch != 0x7f;
  }
};
constexpr FieldChars kFieldChars;

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char ch : s)
    if (!IsTokenChar(ch)) return false;
  return true;
}

// Field values: blanks, visible characters and bytes of UTF-8 text; no
// control character, so no NUL and no stray CR.
bool IsFieldValue(std::string_view s) {
  for (unsigned char ch : s)
    if (ch != '\t' && (ch < 0x20 || ch == 0x7f)) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

ptrdiff_t Fail(HttpRequest& req, int status, const char* why) {
  req.ErrorStatus = status;
  req.ErrorText = why;
  return kHttpMalformed;
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Whether a byte of w is 0x7f or above.
bool AnyDelOrHigh(uint64_t w) { return ((((w & ~kHighBits) + kEachByte) | w) & kHighBits) != 0; }

// The bytes of w below 0x20 or equal to 0x7f, each as its high bit. Only
// the lowest one is sure (a borrow can mark bytes after it), and that is
// the one wanted: the first, as words are loaded little-endian.
uint64_t ControlMarks(uint64_t w) {
  const uint64_t del = w ^ (kEachByte * 0x7f);
  return ((w - kEachByte * 0x20) & ~w & kHighBits) | ((del - kEachByte) & ~del & kHighBits);
}

// The first byte at or after p that cannot stand in a field value.
const char* SkipFieldChars(const char* p, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - p >= 8) {
      const uint64_t marks = ControlMarks(LoadWord(p));
      if (!marks) {
        p += 8;
        continue;
      }
      p += std::countr_zero(marks) / 8;
      if (*p != '\t') return p;
      ++p;  // the one control character a value may hold
    }
  }
  while (p < end && kFieldChars.Is[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// Whether a request target has only visible ASCII characters.
bool IsVisibleAscii(std::string_view s) {
  const char* p = s.data();
  const char* const end = p + s.size();
  for (; end - p >= 8; p += 8) {
    const uint64_t w = LoadWord(p);
    if (AnyByteBelow(w, 0x21) || AnyDelOrHigh(w)) return false;
  }
  for (; p < end; ++p)
    if (static_cast<unsigned char>(*p) <= 0x20 || static_cast<unsigned char>(*p) >= 0x7f) return false;
  return true;
}

// A well-formed header line at from, in one pass, as the general loop would
// take it: its end (past the LF) or 0 for anything unusual, which the
// general loop then reads and judges.
size_t ScanHeaderLine(std::string_view bytes, size_t from, size_t maxHeaderBytes, HttpHeader& header) {
  const char* const base = bytes.data();
  const char* const end = base + bytes.size();
  const char* p = base + from;
  const char* q = p;
  while (q < end && IsTokenChar(static_cast<unsigned char>(*q))) ++q;
  if (q == p || q == end || *q != ':') return 0;
  const char* const nameEnd = q++;
  while (q < end && IsBlank(*q)) ++q;
  const char* const valueStart = q;
  q = SkipFieldChars(q, end);
  if (q == end) return 0;
  const char* lineEnd = q;
  if (*q == '\r') {
    if (q + 1 == end || q[1] != '\n') return 0;
    ++q;
  } else if (*q != '\n') {
    return 0;
  }
  const size_t next = static_cast<size_t>(q - base) + 1;
  if (next > maxHeaderBytes) return 0;
  while (lineEnd > valueStart && IsBlank(lineEnd[-1])) --lineEnd;
  header = HttpHeader{{p, static_cast<size_t>(nameEnd - p)}, {valueStart, static_cast<size_t>(lineEnd - valueStart)}};
  return next;
}

// The headers the framing reads, noted as they are parsed.
struct FramingHeaders {
  bool TransferEncoding = false;
  size_t ContentLengths = 0;
  size_t FirstContentLength = 0;
  const HttpHeader* Connection = nullptr;
};

void Note(FramingHeaders& seen, const HttpHeader& header, size_t index) {
  switch (header.Name.size()) {
    case 10:
      if (!seen.Connection && HeaderNameIs(header.Name, "Connection")) seen.Connection = &header;
      break;
    case 14:
      if (HeaderNameIs(header.Name, "Content-Length") && seen.ContentLengths++ == 0) seen.FirstContentLength = index;
      break;
    case 17:
      if (HeaderNameIs(header.Name, "Transfer-Encoding")) seen.TransferEncoding = true;
      break;
  }
}

bool ParseRequestLine(std::string_view line, HttpRequest& req) {
  size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return false;
  size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) return false;
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!IsToken(method) || target.empty() || target[0] != '/') return false;
  if (!IsVisibleAscii(target)) return false;
  if (version.size() != 8 || version.substr(0, 7) != "HTTP/1." || version[7] < '0' || version[7] > '9') return false;
  req.Method = method;
  req.Target = target;
  req.MinorVersion = version[7] - '0';
  return true;
}

}  // namespace

bool HasToken(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    if (EqualsNoCase(Trim(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

namespace {
// Among tokens and such names, setting each byte's 0x20 bit folds letter
// case and merges nothing else (the bytes it would merge with a digit or
// '-' are control characters), so eight bytes are compared at once.
template <typename Word>
Word Folded(const char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w | static_cast<Word>(0x2020202020202020ull);
}

template <typename Word>
bool SameFolded(const char* a, const char* b) {
  return Folded<Word>(a) == Folded<Word>(b);
}
}  // namespace

bool HeaderNameIs(std::string_view name, std::string_view wanted) {
  const size_t n = name.size();
  if (n != wanted.size()) return false;
  const char* a = name.data();
  const char* b = wanted.data();
  if (n >= 8) {
    for (size_t i = 0; i + 8 <= n; i += 8)
      if (!SameFolded<uint64_t>(a + i, b + i)) return false;
    return SameFolded<uint64_t>(a + n - 8, b + n - 8);
  }
  if (n >= 4) return SameFolded<uint32_t>(a, b) && SameFolded<uint32_t>(a + n - 4, b + n - 4);
  for (size_t i = 0; i < n; ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

const HttpHeader* HttpRequest::Find(std::string_view name) const {
  for (size_t i = 0; i < HeaderCount; ++i)
    if (HeaderNameIs(Headers[i].Name, name)) return &Headers[i];
  return nullptr;
}

ptrdiff_t ParseHttpRequest(std::string_view bytes, HttpRequest& req, const HttpLimits& limits) {
  // The header slots past HeaderCount are never read.
  static_cast<HttpRequestHead&>(req) = HttpRequestHead{};
  const size_t maxHeaders = std::min(limits.MaxHeaders, kMaxHttpHeaders);
  size_t pos = 0;
  bool sawRequestLine = false;
  FramingHeaders seen;
  for (;;) {
    if (sawRequestLine && req.HeaderCount < maxHeaders) {
      HttpHeader& slot = req.Headers[req.HeaderCount];
      if (size_t next = ScanHeaderLine(bytes, pos, limits.MaxHeaderBytes, slot)) {
        Note(seen, slot, req.HeaderCount++);
        pos = next;
        continue;
      }
    }
    size_t nl = bytes.find('\n', pos);
    // Lines end in CRLF or a bare LF; either way the whole header block,
    // blank lines before it included, is bounded.
    if (nl == std::string_view::npos) {
      if (bytes.size() > limits.MaxHeaderBytes) return Fail(req, 431, "request header too large");
      return kHttpNeedMore;
    }
    if (nl + 1 > limits.MaxHeaderBytes) return Fail(req, 431, "request header too large");
    std::string_view line = bytes.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find('\r') != std::string_view::npos) return Fail(req, 400, "stray carriage return");
    if (!sawRequestLine) {
      if (line.empty()) continue;  // blank lines before a request
      if (!ParseRequestLine(line, req)) return Fail(req, 400, "malformed request line");
      sawRequestLine = true;
      continue;
    }
    if (line.empty()) break;  // end of the header block
    if (line[0] == ' ' || line[0] == '\t') return Fail(req, 400, "folded header line");
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon)))
      return Fail(req, 400, "malformed header line");
    std::string_view value = Trim(line.substr(colon + 1));
    if (!IsFieldValue(value)) return Fail(req, 400, "control character in a header");
    if (req.HeaderCount >= maxHeaders) return Fail(req, 431, "too many header lines");
    req.Headers[req.HeaderCount] = HttpHeader{line.substr(0, colon), value};
    Note(seen, req.Headers[req.HeaderCount], req.HeaderCount);
    ++req.HeaderCount;
  }
  const size_t headerLength = pos;

  // Bodies are framed by Content-Length only: a transfer coding would let a
  // request end where this parser and another disagree.
  if (seen.TransferEncoding) return Fail(req, 411, "send the body with a Content-Length, not a transfer coding");
  uint64_t length = 0;
  const size_t lastLength = seen.ContentLengths > 1 ? req.HeaderCount : seen.FirstContentLength + seen.ContentLengths;
  for (size_t i = seen.FirstContentLength; i < lastLength; ++i) {
    if (!HeaderNameIs(req.Headers[i].Name, "Content-Length")) continue;
    std::string_view v = req.Headers[i].Value;
    if (v.empty()) return Fail(req, 400, "malformed Content-Length");
    uint64_t n = 0;
    for (char ch : v) {
      if (ch < '0' || ch > '9') return Fail(req, 400, "malformed Content-Length");
      n = n * 10 + static_cast<uint64_t>(ch - '0');
      if (n > limits.MaxRequestBytes) return Fail(req, 413, "request too large");
    }
    if (req.HasContentLength && n != length) return Fail(req, 400, "conflicting Content-Length");
    length = n;
    req.HasContentLength = true;
  }
  req.ContentLength = length;
  if (req.Method == "POST" && !req.HasContentLength) return Fail(req, 411, "a POST needs a Content-Length");
  if (!limits.HeaderOnly && headerLength + length > limits.MaxRequestBytes)
    return Fail(req, 413, "request too large");

  if (const HttpHeader* conn = seen.Connection) {
    if (HasToken(conn->Value, "close")) {
      req.KeepAlive = false;
    } else {
      req.KeepAlive = req.MinorVersion >= 1 || HasToken(conn->Value, "keep-alive");
    }
  } else {
    req.KeepAlive = req.MinorVersion >= 1;
  }

  if (limits.HeaderOnly) return static_cast<ptrdiff_t>(headerLength);
  const size_t total = headerLength + static_cast<size_t>(length);
  if (bytes.size() < total) {
    req.HeaderComplete = true;
    return kHttpNeedMore;
  }
  req.Body = bytes.substr(headerLength, static_cast<size_t>(length));
  return static_cast<ptrdiff_t>(total);
}

}  // namespace mervane
