#include "front/my_server.h"

#include <cstdio>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "db/schema.h"
#include "front/connection_state.h"
#include "front/access.h"

namespace mervane {

CMyServer::CMyServer(const Settings& settings, const ServerParts& parts) : RouteContext(settings), parts_(parts) {
  if (parts_.WebDialect && parts_.WebDialect->MakeState) webState_ = parts_.WebDialect->MakeState(Config);
  Db.CommandQueued = [this](std::u16string_view target) { Polls.CommandFor(target); };
  Db.OnRollback(&Polls, [this] { Polls.Clear(); });
  IdleTimeoutMs = settings.IdleTimeoutMs;
  for (AreaTimerStart start : parts_.Timers) start(*this);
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
  StartCheckpoints();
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

void SendResponse(ParsedRequest& req, std::u16string_view envelope) {
  req.Reply = EnvelopeAnswer(WideToUtf8(envelope));
}

void SendUtf8Response(ParsedRequest& req, std::string envelope) { req.Reply = EnvelopeAnswer(std::move(envelope)); }

void CMyServer::SendEnvelopeNow(CConnection* c, std::u16string_view envelope) {
  SendReply(c, EnvelopeAnswer(WideToUtf8(envelope)));
}

std::string FileLengthBlock(int64_t length) {
  std::string block(60, '\0');
  std::snprintf(block.data(), block.size(), "filelen=%lld", static_cast<long long>(length));
  return block;
}

void CMyServer::OnConnectionOpened(CConnection* c, const char* data, size_t len) {
  LogDebug("connection from %s:%u", c->RemoteText.c_str(), c->RemotePort);
  // The one place that asks where a connection came in.
  FrontOf(c).Via = c->ListenerTag == kWebListenerTag && parts_.WebDialect ? parts_.WebDialect : &kTabletDialect;
  DispatchBytes(c, data, len);
}
void CMyServer::OnDataReceived(CConnection* c, const char* data, size_t len) { DispatchBytes(c, data, len); }

void CMyServer::OnOutputDrained(CConnection* c) {
  FrontConnection& f = FrontOf(c);
  if (!f.WaitsForOutput) return;
  f.WaitsForOutput = false;
  Unpause(c);
}

void CMyServer::OnConnectionReleased(CConnection* c) { ConnectionGone(c); }

void CMyServer::ConnectionGone(CConnection* c) {
  if (!abandonOnClose_.empty()) Abandon(c->Serial);
  Uncount(c);
  if (CPeerSlot* slot = UploadOf(c)) parts_.AbortUpload(*this, *slot);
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
  FrontConnection& f = FrontOf(c);
  if (f.Paused) {
    if (f.Held.size() + len > kMaxHeldBytes) {
      LogDebug("connection from %s:%u sends faster than it is served; closed", c->RemoteText.c_str(), c->RemotePort);
      ShutConnection(c);
      return;
    }
    f.Held.append(data, len);
    return;
  }
  // Parse straight from the engine's buffer; copy only what stays incomplete.
  const bool wasHolding = !f.Held.empty();
  std::string local;
  std::string_view input(data, len);
  if (wasHolding) {
    f.Held.append(data, len);
    local.swap(f.Held);
    input = local;
  }
  size_t pos = 0;
  const int64_t turnStart = MonotonicMs();
  int framed = 0;
  while (pos < input.size() && !c->Closing && !f.Paused) {
    if (framed > 0 && Running() && (framed >= kRequestsPerTurn || MonotonicMs() - turnStart >= kTurnBudgetMs)) {
      HoldRest(c, input.substr(pos));  // what waits is the server's backlog
      Post(UnpauseTask(c->Serial));
      return;
    }
    const InputStep step = TakeInput(c, input.substr(pos), framed);
    pos += step.Taken;
    if (step.Then == InputStep::Return) return;
    if (step.Then == InputStep::NeedMore) break;
  }
  if (c->Closing) return;
  if (pos < input.size()) {
    CountAccount(c);  // a connection that always holds a part is counted too
    if (c->Closing) return;
    f.Held.assign(input.substr(pos));
    // A request held incomplete for too long closes the connection; the clock
    // starts with its first bytes. A paused one waits for the server.
    if (f.Paused) {
      c->Deadline = 0;
    } else if (!wasHolding || pos > 0) {
      c->Deadline = MonotonicMs() + IdleTimeoutMs;
    }
  } else {
    f.Held.clear();
    SettleDeadline(c);
  }
}

CMyServer::InputStep CMyServer::TakeInput(CConnection* c, std::string_view input, int& framed) {
  FrontConnection& f = FrontOf(c);
  if (f.SkipBytes > 0) {
    // The bytes of an upload that did not start: not requests.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(f.SkipBytes, input.size()));
    f.SkipBytes -= n;
    if (f.SkipBytes == 0) return {n, InputStep::Next};
    c->Deadline = MonotonicMs() + IdleTimeoutMs;
    return {n, InputStep::Return};
  }
  if (CPeerSlot* slot = UploadOf(c)) {
    if (slices_) {
      UploadBesideWrite(c, *slot, input);
      return {0, InputStep::Return};
    }
    const size_t n = parts_.ContinueUpload(*this, *slot, c, input);
    if (!UploadOf(c)) return {n, InputStep::Next};
    // Still receiving file bytes: a stalled upload is closed like a silent client.
    c->Deadline = MonotonicMs() + IdleTimeoutMs;
    return {n, InputStep::Return};
  }
  if (OutputFull(c)) {
    // The peer is not taking its answers: what it sent next waits until it
    // does, so one connection cannot queue the server's memory or files.
    // The engine closes a peer that takes nothing for the idle time.
    HoldRest(c, input);
    f.WaitsForOutput = true;
    return {0, InputStep::Return};
  }
  size_t consumed = 0;
  switch (DialectOf(c).Serve(*this, c, input, consumed)) {
    case ServeStatus::NeedMore: return {0, InputStep::NeedMore};
    case ServeStatus::Skipped: return {consumed, InputStep::Next};
    case ServeStatus::Served: ++framed; return {consumed, InputStep::Next};
    case ServeStatus::WaitForWrite: HoldForWrite(c, input); return {0, InputStep::Return};
    case ServeStatus::Stop: break;
  }
  return {0, InputStep::Return};
}

void CMyServer::SettleDeadline(CConnection* c) {
  FrontConnection& f = FrontOf(c);
  // Between requests the dialect says how long a connection is kept.
  // An announced upload whose bytes never come is closed like a silent client.
  // A paused connection waits for the server (a deferred login, a report):
  // its clock starts again once it is answered.
  if (f.Paused) {
    c->Deadline = 0;
    return;
  }
  CountAccount(c);
  if (c->Closing) return;
  const bool uploading = f.SkipBytes > 0 || UploadOf(c);
  c->Deadline = uploading ? MonotonicMs() + IdleTimeoutMs : DialectOf(c).IdleDeadline(*this, c);
}

namespace {
// The key a connection is counted under: its listener's tag, then the account.
bool CountedAsUser(const CConnection* c) {
  const FrontConnection& f = FrontOf(c);
  const std::u16string& k = f.CountedAs;
  return k.size() == f.SessionUser.size() + 1 && k[0] == static_cast<char16_t>(c->ListenerTag) &&
         std::u16string_view(k).substr(1) == f.SessionUser;
}
}  // namespace

void CMyServer::Uncount(CConnection* c) {
  FrontConnection& f = FrontOf(c);
  if (f.CountedAs.empty()) return;
  auto it = accountConnections_.find(f.CountedAs);
  if (it != accountConnections_.end()) {
    std::erase(it->second, c);
    if (it->second.empty()) accountConnections_.erase(it);
  }
  f.CountedAs.clear();
}

void CMyServer::CountAccount(CConnection* c) {
  FrontConnection& f = FrontOf(c);
  // Every request passes here: the usual case, nothing changed, costs a compare.
  if (f.SessionUser.empty() ? f.CountedAs.empty() : CountedAsUser(c)) return;
  Uncount(c);
  if (f.SessionUser.empty()) return;
  f.CountedAs.assign(1, static_cast<char16_t>(c->ListenerTag));
  f.CountedAs += f.SessionUser;
  std::vector<CConnection*>& held = accountConnections_[f.CountedAs];
  held.push_back(c);
  // Those closing, or whose account has moved on, no longer count.
  size_t counted = 0;
  CConnection* idlest = nullptr;
  for (CConnection* o : held) {
    if (o->Closing || !CountedAsUser(o)) continue;
    ++counted;
    const FrontConnection& of = FrontOf(o);
    const bool idle =
        o != c && !of.Paused && of.Held.empty() && o->QueuedOutputBytes == 0 && of.SkipBytes == 0 && !UploadOf(o);
    if (idle && (!idlest || o->LastInputMs < idlest->LastInputMs)) idlest = o;
  }
  if (counted <= static_cast<size_t>(Config.MaxAccountConnections)) return;
  LogDebug("%s holds more than %lld connections on one port: closing its %s one", WideToUtf8(f.SessionUser).c_str(),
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
    FrontConnection& f = FrontOf(c);
    if (f.SessionUser != key) return;
    f.SessionUser.clear();
    if (!f.Paused && f.Held.empty() && c->Deadline == 0) SettleDeadline(c);
  });
}

TypedAnswer FailureReply(std::string_view what, bool rawDownload) {
  try {
    throw;
  } catch (const DbError&) {
    // told by the database layer already
  } catch (const std::exception& e) {
    LogError("%.*s failed: %s", static_cast<int>(what.size()), what.data(), e.what());
  } catch (...) {
    LogError("%.*s failed", static_cast<int>(what.size()), what.data());
  }
  if (rawDownload) return BlockAnswer(FileLengthBlock(0));
  return EnvelopeAnswer(WideToUtf8(FailureEnvelope(kDbErrorMsg)));
}

void CMyServer::Answer(CConnection* c, ParsedRequest& req, BodyRef body, bool rawDownload, std::string_view what) {
  try {
    body();
  } catch (...) {
    // The failure envelope replaces the answer that failed, its headers too.
    req.Reply = FailureReply(what.empty() ? req.Path : what, rawDownload);
  }
  if (req.Reply && c && !c->Closing) SendReply(c, std::move(*req.Reply));
}

void CMyServer::SendReply(CConnection* c, TypedAnswer&& answer) { DialectOf(c).SendAnswer(*this, c, std::move(answer)); }

bool CMyServer::RunRequest(CConnection* c, ParsedRequest& req) {
  const RouteEntry* route = FindRoute(req.Path, DialectOf(c).Served);
  if (!route) {
    // Unknown paths get no answer, but for the one the dispatch rule names.
    if (req.Path == "NOPOST") SendReply(c, EnvelopeAnswer(WideToUtf8(IncorrectHttpDataEnvelope())));
    return true;
  }
  return RunRoute(c, req, *route);
}

bool CMyServer::RunRoute(CConnection* c, ParsedRequest& req, const RouteEntry& entry) {
  FrontConnection& f = FrontOf(c);
  const RouteEntry* route = &entry;
  req.Connection = c;
  req.Route = route;
  if (slices_) {
    if (route->BesideLongWrites) {
      RunBesideWrite(c, req, *route);
      return true;
    }
    // What may write, or needs a session, waits for the long write's end.
    if (route->InTransaction || route->Access != RouteAccess::Open) return false;
  }
  Answer(
      c, req,
      [&] {
        if (!route->InTransaction && route->Access == RouteAccess::Open) {
          route->Handler(*this, req);
          return;
        }
        auto owned = std::make_unique<DbTransaction>(Db);
        DbTransaction& txn = *owned;
        AccessVerdict v =
            route->Access == RouteAccess::Open ? AccessVerdict::Allowed : CheckAccess(*this, req, route->Access);
        if (route->Access != RouteAccess::Open)
          f.SessionUser = v == AccessVerdict::NotLoggedIn ? std::u16string() : SessionKey(req.UserId());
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
  if (route->AnnouncedBytes && !c->Closing && !UploadOf(c)) {
    std::optional<int64_t> announced = route->AnnouncedBytes(*this, req);
    if (!announced) {
      ShutAfterSend(c);  // its bytes are on their way, and nothing says where they end
    } else {
      f.SkipBytes = static_cast<uint64_t>(*announced);
    }
  }
  return true;
}

void CMyServer::HandleOrRefuse(ParsedRequest& req, const RouteEntry& route, AccessVerdict verdict) {
  if (verdict == AccessVerdict::Allowed) {
    route.Handler(*this, req);
  } else if (route.RawDownload) {
    req.Reply = BlockAnswer(FileLengthBlock(0));
  } else {
    SendResponse(req, FailureEnvelope(verdict == AccessVerdict::NotLoggedIn ? kNotLoggedInMsg : kNoAuthorityMsg));
  }
}

void CMyServer::Defer(ParsedRequest& req, std::function<void()> work, Finish finish, std::chrono::milliseconds delay,
                      std::function<void(RouteContext&)> abandoned) {
  if (DeferInline) {
    work();
    finish(*this, req);
    return;
  }
  if (!pool_) {
    // Checks wait in helper processes at nice 10: one per CPU keeps them all busy at the bell.
    pool_ = std::make_unique<WorkPool>(std::min(UsableCpus(), 32u));
  }
  CConnection* c = req.Connection;
  Pause(c);
  const uint64_t serial = c->Serial;
  if (abandoned) abandonOnClose_[serial] = std::move(abandoned);
  const RouteEntry* route = req.Route;
  struct Job {
    std::function<void()> Work;
    std::exception_ptr Failure;
  };
  auto job = std::make_shared<Job>(Job{std::move(work), nullptr});
  // The way back is built here, on the worker: a job that fails for want of
  // memory must still be able to get its answer sent.
  std::function<void()> resume = [this, serial, route, job, finish = std::move(finish)] {
    Resume(serial, finish, route, job->Failure);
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
  std::function<void(RouteContext&)> abandoned = std::move(it->second);
  abandonOnClose_.erase(it);
  abandoned(*this);
}

void CMyServer::Resume(uint64_t serial, const Finish& finish, const RouteEntry* route,
                       const std::exception_ptr& failure) {
  if (slices_) {
    // Its finish may write: it waits for the long write like a request.
    afterWrite_.push_back(
        [this, serial, finish, route, failure] { Resume(serial, finish, route, failure); });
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
  req.Route = route;
  Answer(
      c, req,
      [&] {
        if (failure) std::rethrow_exception(failure);
        DbTransaction txn(Db);
        finish(*this, req);
        txn.Commit();
      },
      route && route->RawDownload);
  Unpause(c);
}

void CMyServer::Pause(CConnection* c) {
  FrontOf(c).Paused = true;
  c->Deadline = 0;  // the wait is the server's, not a slow client's
}

void CMyServer::HoldRest(CConnection* c, std::string_view rest) {
  FrontOf(c).Held.assign(rest);
  Pause(c);
}

std::function<void()> CMyServer::UnpauseTask(uint64_t serial) {
  return [this, serial] {
    if (CConnection* held = FindConnection(serial)) Unpause(held);
  };
}

void CMyServer::Unpause(CConnection* c) {
  FrontConnection& f = FrontOf(c);
  f.Paused = false;
  if (c->Closing) return;
  if (f.Held.empty()) {
    SettleDeadline(c);
    return;
  }
  std::string held;
  held.swap(f.Held);
  DispatchBytes(c, held.data(), held.size());
}

}  // namespace mervane
