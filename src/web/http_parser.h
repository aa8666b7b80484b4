// A browser's HTTP/1.1 request, parsed in place. The parser owns no memory:
// every view points into the bytes it was given, which must outlive the
// request. It answers "took N bytes", "need more" or "malformed" (with the
// 4xx to answer), so it can be fed a connection's bytes as they arrive.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/request_limits.h"
#include "base/text.h"

namespace mervane {

struct HttpHeader {
  std::string_view Name;   // as sent; compare without regard to case
  std::string_view Value;  // without the blanks around it
};

inline constexpr size_t kMaxHttpHeaders = 64;

struct HttpLimits {
  size_t MaxHeaderBytes = 16 * 1024;          // request line and header lines
  size_t MaxRequestBytes = kMaxRequestBytes;  // header block and body together, as the tablets'
  size_t MaxHeaders = kMaxHttpHeaders;
  // The body is not part of the request (it is streamed elsewhere): the
  // request ends with its header block, whatever Content-Length says.
  bool HeaderOnly = false;
};

// Everything of a parsed request but its header slots: what a parse resets
// (clearing the 64 slots too cost more than the parse).
struct HttpRequestHead {
  std::string_view Method;  // case-sensitive, as HTTP wants: "GET", "POST"
  std::string_view Target;  // origin form, e.g. "/api/Pad/GetOrderList?x"
  int MinorVersion = 1;     // HTTP/1.x
  size_t HeaderCount = 0;   // the slots of Headers in use
  std::string_view Body;  // exactly Content-Length bytes
  bool HasContentLength = false;
  uint64_t ContentLength = 0;
  // Set with kHttpNeedMore once the header block is whole and only body
  // bytes are missing (the headers are then valid too).
  bool HeaderComplete = false;
  bool KeepAlive = true;  // HTTP/1.1 unless "Connection: close"; 1.0 only with keep-alive
  // On a malformed request: the status to answer (400, 411, 413, 431) and why.
  int ErrorStatus = 0;
  const char* ErrorText = "";
};

struct HttpRequest : HttpRequestHead {
  HttpHeader Headers[kMaxHttpHeaders];

  // The first header of that name (case-insensitive), or null. The name
  // is of letters, digits and '-', as every field this server reads.
  const HttpHeader* Find(std::string_view name) const;
};

// Whether a parsed header's name (a token) is wanted, a name of letters,
// digits and '-', without regard to case.
bool HeaderNameIs(std::string_view name, std::string_view wanted);

inline constexpr ptrdiff_t kHttpNeedMore = -2;
inline constexpr ptrdiff_t kHttpMalformed = -1;

// Parses the first request in bytes. Returns the number of bytes it took
// (> 0), kHttpNeedMore, or kHttpMalformed with req.ErrorStatus set. Blank
// lines before a request line are taken with it, as HTTP allows.
ptrdiff_t ParseHttpRequest(std::string_view bytes, HttpRequest& req, const HttpLimits& limits = {});

// True when a comma-separated header value lists token (case-insensitive).
bool HasToken(std::string_view list, std::string_view token);

}  // namespace mervane
