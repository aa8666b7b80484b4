#include "web/web_front.h"

#include <unistd.h>

#include <cstring>
#include <ctime>
#include <memory>

#include "base/text.h"
#include "front/connection_state.h"
#include "front/my_server.h"
#include "front/parsed_request.h"
#include "front/route_table.h"
#include "front/access.h"
#include "web/asset_answer.h"
#include "web/http_parser.h"
#include "web/host_check.h"
#include "web/web_assets.h"
#include "web/web_session.h"

namespace mervane {

namespace {

// Pages may run only their own scripts and styles, talk only to this server
// and cannot be framed. No Access-Control header is ever sent, so a page of
// another site cannot read an answer, and the custom headers the API needs
// cannot be sent cross-site without a preflight that is refused.
constexpr std::string_view kCommonHeaders =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'\r\n"
    "X-Frame-Options: DENY\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n";

constexpr std::string_view kJsonHeaders = kWebJsonHeaders;

// The Host names the browsers' listener answers, read once per server.
struct WebState : DialectState {
  WebHostSet Hosts;
};

std::unique_ptr<DialectState> MakeWebState(const Settings& settings) {
  auto state = std::make_unique<WebState>();
  state->Hosts = MachineWebHosts(settings.WebHosts);
  return state;
}
constexpr std::string_view kTextHeaders = "Content-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n";

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
  }
}

// Whether the connection stays open after the answer in hand.
bool KeepsAlive(CConnection* c) { return !FrontOf(c).CloseAfterReply; }

void Send(CMyServer& server, CConnection* c, std::string&& response, bool keepAlive) {
  server.SendBlock(c, std::move(response));
  if (!keepAlive) server.ShutAfterSend(c);
}

// A 200 whose body is size bytes of fd (taken).
void SendHeadAndFile(CMyServer& server, CConnection* c, int fd, uint64_t size, std::string_view headerLines) {
  const bool keepAlive = KeepsAlive(c);
  if (!server.SendBlock(c, WebHead(200, headerLines, size, keepAlive))) {
    close(fd);
    return;
  }
  server.SendFileRange(c, fd, 0, size);
  if (!keepAlive) server.ShutAfterSend(c);
}

void SendText(CMyServer& server, CConnection* c, int status, std::string_view text, bool keepAlive,
              std::string_view extra = {}) {
  std::string headers(kTextHeaders);
  headers += extra;
  const bool withBody = !FrontOf(c).HeadRequest;
  Send(server, c, WebResponse(status, headers, std::string(text) + "\n", keepAlive, withBody), keepAlive);
}

void ServeAsset(CMyServer& server, CConnection* c, const HttpRequest& http, std::string_view path) {
  AssetAnswer asset = AnswerAsset(http, path);
  if (asset.Status == 404) return SendText(server, c, 404, "not found", http.KeepAlive);
  // A 304 and a HEAD carry the length the 200 would have, and no body.
  std::string out = WebHead(asset.Status, asset.HeaderLines, asset.Body.size(), http.KeepAlive);
  if (asset.Status == 200 && http.Method == "GET") out += asset.Body;
  Send(server, c, std::move(out), http.KeepAlive);
}

// Fills req from an API request and gives its route (route: the one its
// path names, or null); null when refused (answered).
const RouteEntry* ApiRequest(CMyServer& server, CConnection* c, const HttpRequest& http, std::string_view path,
                             const RouteEntry* route, ParsedRequest& req) {
  if (http.Method != "POST") {
    SendText(server, c, 405, "the API takes POST", http.KeepAlive, "Allow: POST\r\n");
    return nullptr;
  }
  // The three fields an API request reads, the first of each, in one pass.
  const HttpHeader* net = nullptr;
  const HttpHeader* user = nullptr;
  const HttpHeader* cookie = nullptr;
  for (size_t i = 0; i < http.HeaderCount; ++i) {
    const HttpHeader& h = http.Headers[i];
    if (h.Name.size() == 3) {
      if (!net && HeaderNameIs(h.Name, "NET")) net = &h;
    } else if (h.Name.size() == 6) {
      if (!user && HeaderNameIs(h.Name, "USERID")) user = &h;
      else if (!cookie && HeaderNameIs(h.Name, "Cookie")) cookie = &h;
    }
  }
  if (!route || route->RawDownload) {
    SendText(server, c, 404, "no such route", http.KeepAlive);
  } else if (!net || !user) {
    SendText(server, c, 400, "the NET and USERID headers are required", http.KeepAlive);
  } else if (!http.Body.empty() && std::memchr(http.Body.data(), 0, http.Body.size())) {
    SendText(server, c, 400, "NUL byte in the body", false);
  } else {
    req.RequestLine = path;
    req.NetLine = net->Value;
    req.UserIdBytes = user->Value;
    req.Path = path;
    req.Body = http.Body;
    req.ContentLength = static_cast<int64_t>(http.Body.size());
    if (route->RawBytesFollow) {
      // A streamed body: the query is its announcement, the bytes follow.
      const size_t query = http.Target.find('?');
      req.Body = query == std::string_view::npos ? std::string_view() : http.Target.substr(query + 1);
      req.ContentLength = static_cast<int64_t>(http.ContentLength);
    }
    req.UrlEncoded = NetMarksUrlEncoded(net->Value);
    if (cookie) req.CookieHeader = cookie->Value;
    return route;
  }
  return nullptr;
}

// The Date field's text for now, made once a second: every answer carries it.
std::string_view HttpDate(std::time_t now) {
  thread_local std::time_t lastSecond = -1;
  thread_local char text[64];
  thread_local size_t length = 0;
  if (now != lastSecond) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    length = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    lastSecond = now;
  }
  return {text, length};
}

void AppendDecimal(std::string& out, uint64_t value) {
  char digits[20];
  out.append(PutDecimal(digits + sizeof digits, value), digits + sizeof digits);
}

// The head up to the digits of its Content-Length.
void AppendWebHeadStart(std::string& out, int status, std::string_view headerLines, std::time_t now) {
  out += "HTTP/1.1 ";
  AppendDecimal(out, static_cast<uint64_t>(status));
  out += ' ';
  out += Reason(status);
  out += "\r\nDate: ";
  out += HttpDate(now);
  out += "\r\n";
  out += headerLines;
  out += kCommonHeaders;
  out += "Content-Length: ";
}

// The rest of the head in one append: the length, the close, the blank line.
void AppendWebHeadEnd(std::string& out, uint64_t contentLength, bool keepAlive) {
  constexpr std::string_view kClose = "\r\nConnection: close\r\n\r\n";
  char text[20 + kClose.size()];
  char* const digits = text + 20;
  char* const p = PutDecimal(digits, contentLength);
  const std::string_view rest = keepAlive ? std::string_view("\r\n\r\n") : kClose;
  std::memcpy(digits, rest.data(), rest.size());
  out.append(p, static_cast<size_t>(digits - p) + rest.size());
}

void AppendWebHead(std::string& out, int status, std::string_view headerLines, uint64_t contentLength,
                   bool keepAlive) {
  AppendWebHeadStart(out, status, headerLines, std::time(nullptr));
  AppendWebHeadEnd(out, contentLength, keepAlive);
}

// A JSON answer's head up to its length is the same for a whole second.
std::string_view JsonHeadStart() {
  thread_local std::time_t second = -1;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  if (now != second) {
    text.clear();
    AppendWebHeadStart(text, 200, kJsonHeaders, now);
    second = now;
  }
  return text;
}

}  // namespace

std::string WebHead(int status, std::string_view headerLines, uint64_t contentLength, bool keepAlive) {
  std::string out;
  out.reserve(512);
  AppendWebHead(out, status, headerLines, contentLength, keepAlive);
  return out;
}

std::string WebResponse(int status, std::string_view headerLines, std::string_view body, bool keepAlive,
                        bool withBody) {
  std::string out = WebHead(status, headerLines, body.size(), keepAlive);
  if (withBody) out += body;
  return out;
}

std::string AttachmentHeaders(std::string_view name) {
  // The plain name for old clients, the exact one in UTF-8 for the rest.
  std::string plain, encoded;
  static const char* hex = "0123456789ABCDEF";
  for (unsigned char ch : name) {
    const bool safe = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                      ch == '.' || ch == '-' || ch == '_';
    plain += safe ? static_cast<char>(ch) : '_';
    if (safe) {
      encoded += static_cast<char>(ch);
    } else {
      encoded += '%';
      encoded += hex[ch >> 4];
      encoded += hex[ch & 15];
    }
  }
  return "Content-Type: application/octet-stream\r\nCache-Control: no-store\r\n"
         "Content-Disposition: attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded + "\r\n";
}

namespace {

// Serves the request at the front of input. Every answered request takes
// bytes; all of input when the connection is to close after the answer.
// The route of a POST to /api/, or null; looked up once per request.
const RouteEntry* ApiRoute(const CMyServer& server, const HttpRequest& http) {
  std::string_view path = http.Target.substr(0, http.Target.find('?'));
  if (http.Method != "POST" || !path.starts_with("/api/")) return nullptr;
  return server.FindRoute(path.substr(4), kServedToBrowsers);
}

// Bounds no streamed body: the route checks its announced length itself.
constexpr HttpLimits kStreamedLimits{.MaxRequestBytes = 1'000'000'000'000'000, .HeaderOnly = true};

// The request being served, one per thread: its 64 header slots are not
// made anew for every request. A nested serve gets a fresh one.
struct RequestSlot {
  HttpRequest Http;
  bool InUse = false;
};

ServeStatus ServeWebRequest(CMyServer& server, CConnection* c, std::string_view input, size_t& consumed,
                            HttpRequest& http);

ServeStatus ServeWeb(CMyServer& server, CConnection* c, std::string_view input, size_t& consumed) {
  thread_local RequestSlot slot;
  if (slot.InUse) {
    HttpRequest http;
    return ServeWebRequest(server, c, input, consumed, http);
  }
  slot.InUse = true;
  struct Release {
    bool& InUse;
    ~Release() { InUse = false; }
  } release{slot.InUse};
  return ServeWebRequest(server, c, input, consumed, slot.Http);
}

ServeStatus ServeWebRequest(CMyServer& server, CConnection* c, std::string_view input, size_t& consumed,
                            HttpRequest& http) {
  ptrdiff_t n = ParseHttpRequest(input, http);
  const RouteEntry* apiRoute = nullptr;
  if (n > 0 || (n == kHttpNeedMore && http.HeaderComplete) || (n == kHttpMalformed && http.ErrorStatus == 413)) {
    apiRoute = ApiRoute(server, http);
    // A body that goes to a file as it comes (an upload), not into memory with its header.
    if (apiRoute && apiRoute->RawBytesFollow) n = ParseHttpRequest(input, http, kStreamedLimits);
  }
  const bool streamed = n > 0 && http.Body.empty() && http.ContentLength > 0;
  if (streamed) {
    // Its body comes whatever the answer: a refused one is passed over.
    const HttpHeader* expect = http.Find("Expect");
    if (expect && EqualsNoCase(expect->Value, "100-continue"))
      server.SendBlock(c, std::string("HTTP/1.1 100 Continue\r\n\r\n"));
  }
  if (n == kHttpNeedMore && !http.HeaderComplete) return ServeStatus::NeedMore;
  FrontOf(c).HeadRequest = http.Method == "HEAD";
  if (n != kHttpMalformed) {
    // Before anything is served or waited for: a page under a name that is
    // not this server's must learn nothing, not even that a page exists.
    HostVerdict host = CheckHostFields(http, static_cast<const WebState&>(*server.StateOf(kWebDialect)).Hosts);
    if (host != HostVerdict::Admitted) {
      consumed = input.size();
      if (host == HostVerdict::Bad)
        SendText(server, c, 400, "a request needs exactly one Host field", false);
      else
        SendText(server, c, 421, "this server does not answer to that name", false);
      return ServeStatus::Served;
    }
  }
  if (n == kHttpNeedMore) {
    // A client that waits for leave to send its body (curl does, above 1 KiB).
    const HttpHeader* expect = http.HeaderComplete ? http.Find("Expect") : nullptr;
    if (expect && EqualsNoCase(expect->Value, "100-continue") && !FrontOf(c).ContinueSent) {
      FrontOf(c).ContinueSent = true;
      server.SendBlock(c, std::string("HTTP/1.1 100 Continue\r\n\r\n"));
    }
    return ServeStatus::NeedMore;
  }
  FrontOf(c).ContinueSent = false;
  if (n == kHttpMalformed) {
    // Where this request ends is unknown, so nothing after it can be read.
    consumed = input.size();
    SendText(server, c, http.ErrorStatus, http.ErrorText, false);
    return ServeStatus::Served;
  }
  consumed = static_cast<size_t>(n);
  if (!http.KeepAlive) {
    if (!streamed) consumed = input.size();  // nothing after a closing request is served
    FrontOf(c).CloseAfterReply = true;
  }
  std::string_view target = http.Target;
  std::string_view path = target.substr(0, target.find('?'));
  if (path.starts_with("/api/")) {
    ParsedRequest req;
    if (const RouteEntry* route = ApiRequest(server, c, http, path.substr(4), apiRoute, req))
      return server.RunRoute(c, req, *route) ? ServeStatus::Served : ServeStatus::WaitForWrite;
  } else if (http.Method == "GET" || http.Method == "HEAD") {
    ServeAsset(server, c, http, path);
  } else {
    SendText(server, c, 405, "pages take GET", http.KeepAlive, "Allow: GET, HEAD\r\n");
  }
  return ServeStatus::Served;
}


// Envelopes (and a length block, which no browser route gives) go as JSON,
// under the lines a route added (a cookie); a bare body under its own lines.
void SendWebAnswer(CMyServer& server, CConnection* c, TypedAnswer&& answer) {
  std::string joined;
  std::string_view headers = answer.HeaderLines;
  if (answer.Kind != AnswerKind::Body) {
    headers = kJsonHeaders;
    if (!answer.HeaderLines.empty()) headers = joined = std::string(kJsonHeaders) + answer.HeaderLines;
  }
  if (answer.File >= 0) return SendHeadAndFile(server, c, answer.TakeFile(), answer.FileSize, headers);
  const bool keepAlive = KeepsAlive(c);
  // The head is made in a string kept for it, and goes out with the body in one pooled block.
  thread_local std::string head;
  if (headers == kJsonHeaders) {
    head.assign(JsonHeadStart());
  } else {
    head.clear();
    AppendWebHeadStart(head, 200, headers, std::time(nullptr));
  }
  AppendWebHeadEnd(head, answer.Bytes.size(), keepAlive);
  server.SendBlock(c, head, answer.Bytes);
  if (!keepAlive) server.ShutAfterSend(c);
}

// A page opens new connections at will, and its places are not a class's
// tablets: an idle one is closed whatever its session.
int64_t WebIdleDeadline(const CMyServer& server, const CConnection*) {
  return CIOCPServer::MonotonicMs() + server.Config.WebIdleSeconds * 1000;
}

}  // namespace

const Dialect kWebDialect{"web",         SessionKind::Browser, true,           kServedToBrowsers, ServeWeb,
                          SendWebAnswer, WebIdleDeadline,      MakeWebState};

}  // namespace mervane
