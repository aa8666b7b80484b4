#include "front/my_server.h"

#include <cstdio>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "db/schema.h"
#include "front/browser_refusals.h"
#include "routes/accounts/access.h"
#include "routes/accounts/session_end.h"
#include "routes/classroom/queue_presence.h"
#include "routes/files/routes.h"
#include "web/web_front.h"

namespace mervane {

CMyServer::CMyServer(const Settings& settings) : Config(settings), WorkFolder(settings.WorkFolder) {
  Db.CommandQueued = [this](std::u16string_view target) { Polls.CommandFor(target); };
  Db.OnRollback(&Polls, [this] { Polls.Clear(); });
  IdleTimeoutMs = settings.IdleTimeoutMs;
  StartPresenceTimer(*this);
  StartSessionWatch(*this);
  StartCheckpoints();
}

CMyServer::~CMyServer() {
  Stop();  // handlers must be done before the database goes
  pool_.reset();  // deferred work still running ends here; its answers are dropped
  reportPool_.reset();
  slices_.reset();  // a long write cut off by the stop rolls back
  Db.Close();
}

bool CMyServer::OpenDatabase(std::string* error) {
  if (!OpenServingDatabase(Db, Config.Db, error)) return false;
  // Checkpoints copy the log into the file and wait for the disk: a report
  // thread does them (StartCheckpoints), not the commit on the worker.
  Db.Exec("PRAGMA wal_autocheckpoint=0");
  // Changes that a report could show, for the sharing of their answers. The
  // presence, the queue and the sessions change with every poll; they are
  // left out, so answers can be shared in a working class.
  sqlite3_update_hook(
      Db.Handle(),
      [](void* self, int, const char*, const char* table, sqlite3_int64) {
        const std::string_view name(table);
        if (name != "User_Pad" && name != "Order_List" && name != "User_Session")
          ++static_cast<CMyServer*>(self)->changes_;
      },
      this);
  // The log is written over from the start once it is all copied; left at the
  // size its largest write gave it, it would hold the disk for good, and cut
  // to nothing it would grow again at every school's start (growing a file
  // waits on the file system's journal, which a checkpoint's sync keeps
  // busy). So it keeps room for one such start, no more.
  Db.Exec("PRAGMA journal_size_limit=" + std::to_string(WalKeepBytes));
  return true;
}

bool CMyServer::StartListening() {
  // The tablets' port keeps its 2,001 places; the browsers' have their own.
  std::vector<ListenEndpoint> endpoints{{Config.Listen, Config.Port, 0}};
  if (Config.WebPort != 0)
    endpoints.push_back(
        {Config.WebListen, Config.WebPort, kWebListenerTag, static_cast<size_t>(Config.WebMaxConnections)});
  if (CIOCPServer::StartListening(endpoints)) {
    if (Config.WebPort != 0)
      LogInfo("web console on %s:%u", Config.WebListen.c_str(), static_cast<unsigned>(BoundPort(kWebListenerTag)));
    return true;
  }
  if (endpoints.size() == 1) return false;
  const std::string webError = LastError();
  endpoints.pop_back();
  if (!CIOCPServer::StartListening(endpoints)) return false;
  LogError("web console: cannot listen (%s); serving tablets only", webError.c_str());
  return true;
}

namespace {
constexpr size_t kHttpHeadMax = 64;
}  // namespace

void AppendHttpHead(std::string& out, uint64_t contentLength) {
  char head[kHttpHeadMax];
  int n = std::snprintf(head, sizeof head, "HTTP/1.1 200 OK\r\nContent-Length: %llu\r\n\r\n",
                        static_cast<unsigned long long>(contentLength));
  out.append(head, static_cast<size_t>(n));
}

std::string HttpResponse(std::u16string_view envelope) {
  std::string body = WideToUtf8(envelope);
  std::string out;
  out.reserve(kHttpHeadMax + body.size());
  AppendHttpHead(out, body.size());
  out += body;
  return out;
}

void SendResponse(ParsedRequest& req, std::u16string_view envelope) { req.Reply = HttpResponse(envelope); }

void SendEnvelopeNow(CMyServer& server, CConnection* c, std::u16string_view envelope) {
  server.SendBlock(c, HttpResponse(envelope));
}

std::string FileLengthBlock(int64_t length) {
  std::string block(60, '\0');
  std::snprintf(block.data(), block.size(), "filelen=%lld", static_cast<long long>(length));
  return block;
}

void CMyServer::OnConnectionOpened(CConnection* c, const char* data, size_t len) {
  LogDebug("connection from %s:%u", c->RemoteText.c_str(), c->RemotePort);
  DispatchBytes(c, data, len);
}
void CMyServer::OnDataReceived(CConnection* c, const char* data, size_t len) { DispatchBytes(c, data, len); }

void CMyServer::OnOutputDrained(CConnection* c) {
  if (!c->WaitsForOutput) return;
  c->WaitsForOutput = false;
  Unpause(c);
}

void CMyServer::OnConnectionReleased(CConnection* c) {
  if (!abandonOnClose_.empty()) Abandon(c->Serial);
  Uncount(c);
  if (PendingUploads <= 0) return;
  if (CPeerSlot* slot = Peers.FindUploadPeer(c)) AbortUpload(*this, *slot);
}

namespace {
// One connection's backlog of pipelined requests must not hold up everyone
// else on the one worker: a turn ends after this many requests or this long,
// and the rest waits for the worker's next round.
constexpr int kRequestsPerTurn = 64;
constexpr int64_t kTurnBudgetMs = 20;
// Bytes a paused connection may pile up before it is closed: the engine keeps
// reading, and a sender that outruns the worker must not grow memory for ever.
constexpr size_t kMaxHeldBytes = 16u << 20;
}  // namespace

void CMyServer::DispatchBytes(CConnection* c, const char* data, size_t len) {
  // Parse straight from the engine's buffer; copy only what stays incomplete.
  const bool wasHolding = !c->Held.empty();
  std::string local;
  std::string_view input;
  if (c->Paused) {
    if (c->Held.size() + len > kMaxHeldBytes) {
      LogDebug("connection from %s:%u sends faster than it is served; closed", c->RemoteText.c_str(), c->RemotePort);
      ShutConnection(c);
      return;
    }
    c->Held.append(data, len);
    return;
  }
  if (wasHolding) {
    c->Held.append(data, len);
    local.swap(c->Held);
    input = local;
  } else {
    input = std::string_view(data, len);
  }

  size_t pos = 0;
  const int64_t turnStart = MonotonicMs();
  int framed = 0;
  while (pos < input.size() && !c->Closing && !c->Paused) {
    if (framed > 0 && Running() && (framed >= kRequestsPerTurn || MonotonicMs() - turnStart >= kTurnBudgetMs)) {
      HoldRest(c, input.substr(pos));  // what waits is the server's backlog
      Post(UnpauseTask(c->Serial));
      return;
    }
    if (c->SkipBytes > 0) {
      // The bytes of an upload that did not start: not requests.
      const size_t n = static_cast<size_t>(std::min<uint64_t>(c->SkipBytes, input.size() - pos));
      pos += n;
      c->SkipBytes -= n;
      if (c->SkipBytes > 0) {
        c->Deadline = MonotonicMs() + IdleTimeoutMs;
        return;
      }
      continue;
    }
    if (PendingUploads > 0) {
      if (CPeerSlot* slot = Peers.FindUploadPeer(c)) {
        if (slices_) return UploadBesideWrite(c, *slot, input.substr(pos));
        pos += ContinueUpload(*this, *slot, c, input.substr(pos));
        if (slot->Uploading && slot->UploadSerial == c->Serial) {
          // Still receiving file bytes: a stalled upload is closed like a silent client.
          c->Deadline = MonotonicMs() + IdleTimeoutMs;
          return;
        }
        continue;
      }
    }
    if (OutputFull(c)) {
      // The peer is not taking its answers: what it sent next waits until it
      // does, so one connection cannot queue the server's memory or files.
      // The engine closes a peer that takes nothing for the idle time.
      HoldRest(c, input.substr(pos));
      c->WaitsForOutput = true;
      return;
    }
    if (c->ListenerTag == kWebListenerTag) {
      if (slices_) return HoldForWrite(c, input.substr(pos));  // browsers wait out a long write whole
      size_t consumed = 0;
      if (!ServeWebBytes(*this, c, input.substr(pos), consumed)) break;
      ++framed;
      pos += consumed;
      continue;
    }
    ParsedRequest req;
    size_t consumed = 0;
    FrameStatus st = FrameRequest(input.substr(pos), req, consumed);
    if (st == FrameStatus::NeedMore) break;
    if (st == FrameStatus::LineBreaks) {
      pos += consumed;
      continue;
    }
    ++framed;
    if (st == FrameStatus::Malformed || st == FrameStatus::NoPost || st == FrameStatus::BrowserFields) {
      // Where a framing error ends is a guess: what follows is never run as a request.
      if (st == FrameStatus::BrowserFields) LogBrowserRefusal(c->RemoteText);
      SendBlock(c, HttpResponse(IncorrectHttpDataEnvelope()));
      ShutAfterSend(c);
      return;
    }
    if (st == FrameStatus::Complete) {
      if (slices_) {
        const RouteEntry* route = FindRoute(req.Path);
        if (route && !route->BesideLongWrites && (route->UsesDb || route->Access != RouteAccess::Open))
          return HoldForWrite(c, input.substr(pos));
      }
      RunRequest(c, req);
    }
    pos += consumed;
  }
  if (c->Closing) return;
  if (pos < input.size()) {
    CountAccount(c);  // a connection that always holds a part is counted too
    if (c->Closing) return;
    c->Held.assign(input.substr(pos));
    // A request held incomplete for too long closes the connection; the clock
    // starts with its first bytes.
    if (!wasHolding || pos > 0) c->Deadline = MonotonicMs() + IdleTimeoutMs;
  } else {
    c->Held.clear();
    SettleDeadline(c);
  }
}

void CMyServer::SettleDeadline(CConnection* c) {
  // Between requests only a logged-in account's connection is kept: anyone
  // else would hold one of the places for ever with a request now and then.
  // An announced upload whose bytes never come is closed like a silent client.
  // A paused connection waits for the server (a deferred login, a report):
  // its clock starts again once it is answered.
  // A browser's connection is closed once idle whatever its session: a page
  // opens new ones at will, and its places are not a class's tablets.
  if (c->Paused) {
    c->Deadline = 0;
    return;
  }
  CountAccount(c);
  if (c->Closing) return;
  const bool uploading = c->SkipBytes > 0 || (PendingUploads > 0 && Peers.FindUploadPeer(c));
  if (uploading) {
    c->Deadline = MonotonicMs() + IdleTimeoutMs;
  } else if (c->ListenerTag == kWebListenerTag) {
    c->Deadline = MonotonicMs() + Config.WebIdleSeconds * 1000;
  } else {
    c->Deadline = c->SessionUser.empty() ? MonotonicMs() + IdleTimeoutMs : 0;
  }
}

namespace {
// The key a connection is counted under: its listener's tag, then the account.
bool CountedAsUser(const CConnection* c) {
  const std::u16string& k = c->CountedAs;
  return k.size() == c->SessionUser.size() + 1 && k[0] == static_cast<char16_t>(c->ListenerTag) &&
         std::u16string_view(k).substr(1) == c->SessionUser;
}
}  // namespace

void CMyServer::Uncount(CConnection* c) {
  if (c->CountedAs.empty()) return;
  auto it = accountConnections_.find(c->CountedAs);
  if (it != accountConnections_.end()) {
    std::erase(it->second, c);
    if (it->second.empty()) accountConnections_.erase(it);
  }
  c->CountedAs.clear();
}

void CMyServer::CountAccount(CConnection* c) {
  // Every request passes here: the usual case, nothing changed, costs a compare.
  if (c->SessionUser.empty() ? c->CountedAs.empty() : CountedAsUser(c)) return;
  Uncount(c);
  if (c->SessionUser.empty()) return;
  c->CountedAs.assign(1, static_cast<char16_t>(c->ListenerTag));
  c->CountedAs += c->SessionUser;
  std::vector<CConnection*>& held = accountConnections_[c->CountedAs];
  held.push_back(c);
  // Those closing, or whose account has moved on, no longer count.
  size_t counted = 0;
  CConnection* idlest = nullptr;
  for (CConnection* o : held) {
    if (o->Closing || !CountedAsUser(o)) continue;
    ++counted;
    const bool idle = o != c && !o->Paused && o->Held.empty() && o->QueuedOutputBytes == 0 && o->SkipBytes == 0 &&
                      !(PendingUploads > 0 && Peers.FindUploadPeer(o));
    if (idle && (!idlest || o->LastInputMs < idlest->LastInputMs)) idlest = o;
  }
  if (counted <= static_cast<size_t>(Config.MaxAccountConnections)) return;
  LogDebug("%s holds more than %lld connections on one port: closing its %s one", WideToUtf8(c->SessionUser).c_str(),
           static_cast<long long>(Config.MaxAccountConnections), idlest ? "longest idle" : "newest");
  if (idlest) {
    ShutConnection(idlest);
  } else {
    ShutAfterSend(c);  // after the answer it has been given
  }
}

void CMyServer::SessionEnded(std::u16string_view userId) {
  // The account's other connections are no longer a logged-in account's: an
  // idle one now gets the idle time like any other. One that has a close-by
  // time already (a browser's) keeps it.
  const std::u16string key = SessionKey(userId);
  ForEachConnection([&](CConnection* c) {
    if (c->SessionUser != key) return;
    c->SessionUser.clear();
    if (!c->Paused && c->Held.empty() && c->Deadline == 0) SettleDeadline(c);
  });
}

void CMyServer::Answer(CConnection* c, ParsedRequest& req, const std::function<void()>& body, bool rawDownload) {
  bool failed = true;
  try {
    body();
    failed = false;
  } catch (const DbError&) {
  } catch (const std::exception& e) {
    LogError("%.*s failed: %s", static_cast<int>(req.Path.size()), req.Path.data(), e.what());
  } catch (...) {
    LogError("%.*s failed", static_cast<int>(req.Path.size()), req.Path.data());
  }
  if (failed) {
    // The failure envelope, never under the headers of the answer that failed.
    req.WebHeaders.clear();
    req.Reply = rawDownload ? FileLengthBlock(0) : HttpResponse(FailureEnvelope(kDbErrorMsg));
  }
  if (req.Reply && !c->Closing) SendReply(c, std::move(*req.Reply), req.WebHeaders);
}

void CMyServer::SendReply(CConnection* c, std::string&& reply, const std::string& webHeaders) {
  if (c->ListenerTag == kWebListenerTag) {
    SendWebReply(*this, c, std::move(reply), webHeaders);
  } else {
    SendBlock(c, std::move(reply));
  }
}

void CMyServer::RunRequest(CConnection* c, ParsedRequest& req) {
  const RouteEntry* route = FindRoute(req.Path);
  if (!route) {
    // Unknown paths get no answer, but for the one the dispatch rule names.
    if (req.Path == "NOPOST") SendBlock(c, HttpResponse(IncorrectHttpDataEnvelope()));
    return;
  }
  RunRoute(c, req, *route);
}

void CMyServer::RunRoute(CConnection* c, ParsedRequest& req, const RouteEntry& entry) {
  const RouteEntry* route = &entry;
  req.Connection = c;
  if (slices_ && route->BesideLongWrites) return RunBesideWrite(c, req, *route);
  Answer(
      c, req,
      [&] {
        if (!route->UsesDb && route->Access == RouteAccess::Open) {
          route->Handler(*this, req);
          return;
        }
        auto owned = std::make_unique<DbTransaction>(Db);
        DbTransaction& txn = *owned;
        AccessVerdict v =
            route->Access == RouteAccess::Open ? AccessVerdict::Allowed : CheckAccess(*this, req, route->Access);
        if (route->Access != RouteAccess::Open)
          c->SessionUser = v == AccessVerdict::NotLoggedIn ? std::u16string() : SessionKey(req.UserId());
        HandleOrRefuse(req, *route, v);
        if (pendingSlices_) {
          // The handler's write goes on in slices, in this transaction.
          pendingSlices_->Txn = std::move(owned);
          slices_ = std::move(pendingSlices_);
          slices_->Txn->Suspend();
          Sessions.StoresHeld = true;
          Post([this] { RunSlice(); });
          return;
        }
        txn.Commit();
      },
      route->RawDownload);
  pendingSlices_.reset();  // the handler failed after asking
  if (route->AnnouncedBytes && !c->Closing && !(PendingUploads > 0 && Peers.FindUploadPeer(c))) {
    std::optional<int64_t> announced = route->AnnouncedBytes(*this, req);
    if (!announced) {
      ShutAfterSend(c);  // its bytes are on their way, and nothing says where they end
    } else {
      c->SkipBytes = static_cast<uint64_t>(*announced);
    }
  }
}

void CMyServer::HandleOrRefuse(ParsedRequest& req, const RouteEntry& route, AccessVerdict verdict) {
  if (verdict == AccessVerdict::Allowed) {
    route.Handler(*this, req);
  } else if (route.RawDownload) {
    req.Reply = FileLengthBlock(0);
  } else {
    SendResponse(req, FailureEnvelope(verdict == AccessVerdict::NotLoggedIn ? kNotLoggedInMsg : kNoAuthorityMsg));
  }
}

void CMyServer::Defer(ParsedRequest& req, std::function<void()> work,
                      std::function<void(CMyServer&, ParsedRequest&)> finish, std::chrono::milliseconds delay,
                      std::function<void(CMyServer&)> abandoned) {
  if (DeferInline) {
    work();
    finish(*this, req);
    return;
  }
  if (!pool_) {
    unsigned n = std::thread::hardware_concurrency();
    pool_ = std::make_unique<WorkPool>(n > 2 ? std::min(n - 1, 8u) : 1u);
  }
  CConnection* c = req.Connection;
  c->Paused = true;
  c->Deadline = 0;  // what waits is the server's work, not a slow client
  const uint64_t serial = c->Serial;
  if (abandoned) abandonOnClose_[serial] = std::move(abandoned);
  const RouteEntry* route = FindRoute(req.Path);
  const bool raw = route && route->RawDownload;
  struct Job {
    std::function<void()> Work;
    std::exception_ptr Failure;
  };
  auto job = std::make_shared<Job>(Job{std::move(work), nullptr});
  // The way back is built here, on the worker: a job that fails for want of
  // memory must still be able to get its answer sent.
  std::function<void()> resume = [this, serial, raw, job, finish = std::move(finish)] {
    Resume(serial, finish, raw, job->Failure);
  };
  auto start = [this, job, resume = std::move(resume)]() mutable {
    pool_->Run([this, job, resume = std::move(resume)]() mutable {
      // A job that fails (a hash whose memory is refused) fails its request,
      // answered on the worker as a failed handler is; never the thread.
      try {
        job->Work();
      } catch (...) {
        job->Failure = std::current_exception();
      }
      Post(std::move(resume));
    });
  };
  if (delay.count() <= 0) {
    start();
    return;
  }
  RunAfter(delay, [this, serial, start = std::move(start)]() mutable {
    if (CConnection* held = FindConnection(serial); held && !held->Closing) {
      start();
    } else {
      Abandon(serial);  // told at the close already, unless it is still closing
    }
  });
}

void CMyServer::Abandon(uint64_t serial) {
  auto it = abandonOnClose_.find(serial);
  if (it == abandonOnClose_.end()) return;
  std::function<void(CMyServer&)> abandoned = std::move(it->second);
  abandonOnClose_.erase(it);
  abandoned(*this);
}

void CMyServer::Resume(uint64_t serial, const std::function<void(CMyServer&, ParsedRequest&)>& finish,
                       bool rawDownload, const std::exception_ptr& failure) {
  if (slices_) {
    // Its finish may write: it waits for the long write like a request.
    afterWrite_.push_back(
        [this, serial, finish, rawDownload, failure] { Resume(serial, finish, rawDownload, failure); });
    return;
  }
  CConnection* c = FindConnection(serial);
  const bool gone = !c || c->Closing;  // the client went away meanwhile
  if (gone || failure) {
    Abandon(serial);  // finish will not run
  } else {
    abandonOnClose_.erase(serial);
  }
  if (gone) return;
  ParsedRequest req;
  req.Connection = c;
  Answer(
      c, req,
      [&] {
        if (failure) std::rethrow_exception(failure);
        DbTransaction txn(Db);
        finish(*this, req);
        txn.Commit();
      },
      rawDownload);
  Unpause(c);
}

void CMyServer::HoldRest(CConnection* c, std::string_view rest) {
  c->Held.assign(rest);
  c->Paused = true;
  c->Deadline = 0;  // the wait is the server's, not a slow client's
}

std::function<void()> CMyServer::UnpauseTask(uint64_t serial) {
  return [this, serial] {
    if (CConnection* held = FindConnection(serial)) Unpause(held);
  };
}

void CMyServer::Unpause(CConnection* c) {
  c->Paused = false;
  if (c->Closing) return;
  if (c->Held.empty()) {
    SettleDeadline(c);
    return;
  }
  std::string held;
  held.swap(c->Held);
  DispatchBytes(c, held.data(), held.size());
}

}  // namespace mervane
