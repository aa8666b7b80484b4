// The tablets' dialect on port 8060: the reduced HTTP/1.1 of FrameRequest, and
// answers with the two-line head of AppendHttpHead.
#include "front/tablet_dialect.h"

#include <algorithm>
#include <cstring>

#include "base/json.h"
#include "base/text.h"
#include "front/browser_refusals.h"
#include "front/connection_state.h"
#include "front/dialect.h"
#include "front/my_server.h"
#include "front/route_table.h"

namespace mervane {

namespace {
constexpr size_t kHttpHeadMax = 64;

// The head into buf, which holds kHttpHeadMax bytes; gives its length.
size_t WriteHttpHead(char* buf, uint64_t contentLength) {
  constexpr std::string_view kStart = "HTTP/1.1 200 OK\r\nContent-Length: ";
  char digits[20];
  char* end = digits + sizeof digits;
  char* p = PutDecimal(end, contentLength);
  size_t n = kStart.copy(buf, kStart.size());
  n += static_cast<size_t>(std::copy(p, end, buf + n) - (buf + n));
  std::memcpy(buf + n, "\r\n\r\n", 4);
  return n + 4;
}
}  // namespace

void AppendHttpHead(std::string& out, uint64_t contentLength) {
  char head[kHttpHeadMax];
  out.append(head, WriteHttpHead(head, contentLength));
}

std::string HttpResponse(std::u16string_view envelope) {
  std::string body = WideToUtf8(envelope);
  std::string out;
  out.reserve(kHttpHeadMax + body.size());
  AppendHttpHead(out, body.size());
  out += body;
  return out;
}

namespace {

ServeStatus ServeTablet(CMyServer& server, CConnection* c, std::string_view input, size_t& consumed) {
  ParsedRequest req;
  FrameStatus st = FrameRequest(input, req, consumed);
  switch (st) {
    case FrameStatus::NeedMore: return ServeStatus::NeedMore;
    case FrameStatus::LineBreaks: return ServeStatus::Skipped;
    case FrameStatus::Malformed:
    case FrameStatus::NoPost:
    case FrameStatus::BrowserFields:
      // Where a framing error ends is a guess: what follows is never run as a request.
      if (st == FrameStatus::BrowserFields) LogBrowserRefusal(c->RemoteText);
      server.SendBlock(c, HttpResponse(IncorrectHttpDataEnvelope()));
      server.ShutAfterSend(c);
      return ServeStatus::Stop;
    case FrameStatus::Complete:
      return server.RunRequest(c, req) ? ServeStatus::Served : ServeStatus::WaitForWrite;
    case FrameStatus::Drop: break;
  }
  return ServeStatus::Served;
}

// Header lines are a browser's: a tablet gets every body under the two-line head.
void SendTabletAnswer(CMyServer& server, CConnection* c, TypedAnswer&& answer) {
  if (answer.Kind == AnswerKind::Block) {
    // A download: its length block, then the file's bytes.
    if (!server.SendBlock(c, std::move(answer.Bytes)) || answer.File < 0) return;
    server.SendFileRange(c, answer.TakeFile(), 0, answer.FileSize);
    return;
  }
  if (answer.File < 0) {
    char head[kHttpHeadMax];
    server.SendBlock(c, std::string_view(head, WriteHttpHead(head, answer.Bytes.size())), answer.Bytes);
    return;
  }
  std::string head;
  AppendHttpHead(head, answer.FileSize);
  if (!server.SendBlock(c, std::move(head))) return;
  server.SendFileRange(c, answer.TakeFile(), 0, answer.FileSize);
}

// Between requests only a logged-in account's connection is kept: anyone
// else would hold one of the places for ever with a request now and then.
int64_t TabletIdleDeadline(const CMyServer& server, const CConnection* c) {
  return FrontOf(c).SessionUser.empty() ? CIOCPServer::MonotonicMs() + server.IdleTimeoutMs : 0;
}

}  // namespace

const Dialect kTabletDialect{"tablet", SessionKind::Tablet, false, kServedToTablets, ServeTablet, SendTabletAnswer, TabletIdleDeadline};

const Dialect& DialectOf(const CConnection* c) { return *(c ? FrontOf(c).Via : &kTabletDialect); }

}  // namespace mervane
