// What a route handler sees of the server: the tables it works on and the
// calls that answer later. The front (CMyServer) is the one implementation;
// handlers never see the engine or the road behind it.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "db/db_access.h"
#include "db/sessions.h"
#include "front/parsed_request.h"
#include "front/peer_slots.h"
#include "front/snapshot_answer.h"
#include "front/typed_answer.h"
#include "net/iocp_server.h"  // the connection record and the clock handlers read
#include "front/file_readers.h"
#include "front/login_throttle.h"
#include "front/poll_cache.h"
#include "front/raised_hands.h"

namespace mervane {


class RouteContext {
 public:
  explicit RouteContext(const Settings& settings)
      : Config(settings), WorkFolder(settings.WorkFolder), Logins(settings.LoginFirstWaitMs) {}
  virtual ~RouteContext() = default;
  RouteContext(const RouteContext&) = delete;
  RouteContext& operator=(const RouteContext&) = delete;

  Settings Config;
  CDbAccess Db;
  PeerTable Peers;
  std::string WorkFolder;  // UTF-8 path of the work folder
  uint32_t LastSweepTick = 0;
  SessionTable Sessions;  // logged-in accounts and their addresses
  PollCache Polls;        // what the poll may skip
  LoginThrottle Logins;   // failed logins by account and address
  FileReaders Files;      // who may read which uploaded file
  RaisedHands Hands;      // students whose hand is up, for the staff's pages

  // How deferred work answers, on the worker, in a transaction of its own.
  using Finish = std::function<void(RouteContext&, ParsedRequest&)>;

  // Runs work on a helper thread (after delay, when given), then finish on
  // the worker in a transaction of its own, answering like a handler. The
  // connection takes no further request until finish has run. All must
  // capture by value everything they need from the request. Work that throws
  // is answered as a failed handler is. When finish will not run (the
  // connection closed before it, however long the delay still had to go, or
  // work threw) abandoned runs instead, once, on the worker, as soon as that
  // is known.
  virtual void Defer(ParsedRequest& req, std::function<void()> work, Finish finish,
                     std::chrono::milliseconds delay = std::chrono::milliseconds(0),
                     std::function<void(RouteContext&)> abandoned = nullptr) = 0;
  // A read-only report: build runs on a report thread against one snapshot of
  // the database (a connection of its own, so the worker writes on), and the
  // answer it leaves is sent in order. Without a running engine (tests,
  // fuzzing) it runs at once on Db, inside the request's transaction.
  virtual void AnswerFromSnapshot(ParsedRequest& req, std::function<void(CDbAccess&, SnapshotAnswer&)> build) = 0;
  // A write too long for one turn of the worker (an exam start for a whole
  // school): step runs on the worker again and again, one slice a turn,
  // inside the request's own transaction, until it returns true; then the
  // transaction commits and finish answers. Between slices the worker serves
  // the routes marked BesideLongWrites (they write nothing then); every other
  // request and deferred answer waits, in order, until the write has ended.
  // Without a running engine the slices run at once.
  virtual void WriteInSlices(ParsedRequest& req, std::function<bool()> step, Finish finish) = 0;
  // A long write is going on: timers that write wait for its end.
  virtual bool WritesHeld() const = 0;
  // The account's session has ended (or moved): its connections stop counting
  // as a logged-in account's.
  virtual void SessionEnded(std::u16string_view userId) = 0;

  // Connections by serial, for the work that outlives its request (uploads).
  virtual CConnection* FindConnection(uint64_t serial) = 0;
  virtual void ShutConnection(CConnection* c) = 0;
  // Closes c once what is queued for it has gone out.
  virtual void ShutAfterSend(CConnection* c) = 0;
  // An answer outside a handler (an upload that completes later), on c's road.
  virtual void SendEnvelopeNow(CConnection* c, std::u16string_view envelope) = 0;

  // Runs fn on the worker every interval, for an area's timer.
  virtual void AddPeriodic(std::chrono::milliseconds interval, std::function<void()> fn) = 0;
};

// A handler's answer; sent once the request's database work is committed
// (the name is the protocol's: it stores the answer, it sends nothing).
void SendResponse(ParsedRequest& req, std::u16string_view envelope);
// The same for an envelope already in UTF-8.
void SendUtf8Response(ParsedRequest& req, std::string envelope);
// The download's 60-byte "filelen=%d" block, zero-padded.
std::string FileLengthBlock(int64_t length);

// An area's timer (presence sweep, session watch): started once for each server.
using AreaTimerStart = void (*)(RouteContext& server);

}  // namespace mervane
