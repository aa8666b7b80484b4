// One framed request and the helpers handlers use to take values from a body.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/request_limits.h"
#include "front/typed_answer.h"

namespace mervane {

struct CConnection;
struct RouteEntry;

struct ParsedRequest {
  std::string_view RequestLine;
  std::string_view NetLine;
  std::string_view UserIdBytes;  // the USERID: value as sent
  std::string_view ContentLengthLine;
  std::string_view CookieHeader;  // a browser's Cookie field; "" on port 8060
  std::string_view Path;  // second word of the request line, exactly as sent
  std::string_view Body;  // exactly ContentLength bytes; valid until the handler returns
  bool UrlEncoded = false;  // the NET line contains "AND"
  int64_t ContentLength = 0;
  CConnection* Connection = nullptr;
  const RouteEntry* Route = nullptr;  // set when it is routed
  // Set by the access check: the caller's account role ("" on open routes).
  std::u16string CallerRole;
  // Set by the access check: the caller's id as its account stores it ("" on
  // open routes), which the USERID header may give in other letter case.
  std::u16string CallerId;

  // The answer, written by SendResponse and sent by the dispatcher once the
  // request's database work is committed.
  std::optional<TypedAnswer> Reply;

  std::u16string UserId() const;
};

enum class FrameStatus {
  NeedMore,   // no complete request yet
  Complete,   // a request with a path: route it
  NoPost,     // header checks failed: answer IncorrectHTTPData and close
  Drop,       // no "POST " and a path: no answer
  Malformed,  // too large, a bad length or a NUL byte: answer IncorrectHTTPData and close
  LineBreaks, // CR and LF before a request line: separate nothing, drop them
  BrowserFields,  // a field only browsers send: answer IncorrectHTTPData and close
};

// Frames the first request in bytes. On every status but NeedMore, consumed is
// the number of bytes the request took (header block plus Content-Length body),
// for LineBreaks the run of CR and LF that bytes starts with, and for Malformed
// and BrowserFields all of bytes. The fields "NET:", "USERID:" and
// "Content-Length:" (or "content-length:") count only at the start of a line;
// two lengths that differ are Malformed. BrowserFields (a field named Origin,
// Cookie or Sec-Fetch-..., in any letter case) is decided once the header
// block is in, before its length is looked at.
FrameStatus FrameRequest(std::string_view bytes, ParsedRequest& req, size_t& consumed);

// Whether a NET line (or its value: the name holds no "AND") marks the body
// URL-encoded, as both listeners read it.
bool NetMarksUrlEncoded(std::string_view netLine);

// strtok-style split: runs of the separator count as one, empty pieces are dropped.
std::vector<std::string_view> SplitTokens(std::string_view text, char separator);
// Piece index of a strtok split with its first skip bytes dropped; "" when the
// piece is missing or no longer than skip.
std::string_view FieldAfter(const std::vector<std::string_view>& pieces, size_t index, size_t skip);
// The value of a one-field body: the text after the first "=" up to the next
// "=" or the end, as a strtok split at "=" gives it.
std::string_view ValueAfterEquals(std::string_view body);

}  // namespace mervane
