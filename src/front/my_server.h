// The request front end: frames each connection's bytes into requests, checks
// access, runs the handler in one database transaction and writes the answer.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "config/settings.h"
#include "db/db_access.h"
#include "db/read_pool.h"
#include "db/sessions.h"
#include "front/dialect.h"
#include "front/parsed_request.h"
#include "front/peer_slots.h"
#include "front/route_context.h"
#include "front/route_table.h"
#include "front/server_parts.h"
#include "front/snapshot_answer.h"
#include "front/work_pool.h"
#include "net/iocp_server.h"

namespace mervane {

enum class AccessVerdict;

// The engine's user, and the handlers' RouteContext.
class CMyServer final : public CIOCPServer, public RouteContext {
 public:
  CMyServer(const Settings& settings, const ServerParts& parts);
  // With the routes and areas of table/ (built there: the front knows none of them).
  explicit CMyServer(const Settings& settings);
  ~CMyServer() override;

  // A fresh connection to the settings' database; false with a reason.
  bool OpenDatabase(std::string* error);
  // The tablets' port, and the browsers' one unless web-port is 0. A browsers'
  // port that cannot be bound is logged and left out: tablets still get theirs.
  bool StartListening();

  // The row of path served to that listener (kServedTo...), or null.
  const RouteEntry* FindRoute(std::string_view path, uint8_t listener) const {
    return routes_.Find(path, listener);
  }
  // What dialect keeps for this server (made when it was built), or null.
  const DialectState* StateOf(const Dialect& dialect) const {
    return &dialect == parts_.WebDialect ? webState_.get() : nullptr;
  }

  // Forgets what the front keeps of c: its account's count, a login waiting
  // for it, its upload. The engine's release calls it; so does a test driving
  // the front without an engine, before it frees a record it made.
  void ConnectionGone(CConnection* c);
  // Frames and dispatches bytes received on c (worker thread).
  void DispatchBytes(CConnection* c, const char* data, size_t len);
  // Runs one framed request: access check, handler, commit, answer. False
  // when it waits for the long write going on (nothing is run).
  bool RunRequest(CConnection* c, ParsedRequest& req);
  bool RunRoute(CConnection* c, ParsedRequest& req, const RouteEntry& route);
  // After the access check: the handler, or the refusal this route answers with.
  void HandleOrRefuse(ParsedRequest& req, const RouteEntry& route, AccessVerdict verdict);

  // The handlers' calls (RouteContext says what each does).
  void Defer(ParsedRequest& req, std::function<void()> work, Finish finish,
             std::chrono::milliseconds delay = std::chrono::milliseconds(0),
             std::function<void(RouteContext&)> abandoned = nullptr) override;
  void SessionEnded(std::u16string_view userId) override;
  void AnswerFromSnapshot(ParsedRequest& req, std::function<void(CDbAccess&, SnapshotAnswer&)> build) override;
  void WriteInSlices(ParsedRequest& req, std::function<bool()> step, Finish finish) override;
  bool WritesHeld() const override { return slices_ != nullptr; }
  CConnection* FindConnection(uint64_t serial) override { return CIOCPServer::FindConnection(serial); }
  void ShutConnection(CConnection* c) override { CIOCPServer::ShutConnection(c); }
  void ShutAfterSend(CConnection* c) override { CIOCPServer::ShutAfterSend(c); }
  void SendEnvelopeNow(CConnection* c, std::u16string_view envelope) override;
  void AddPeriodic(std::chrono::milliseconds interval, std::function<void()> fn) override {
    CIOCPServer::AddPeriodic(interval, std::move(fn));
  }
  // The log is cut back to this size once a long write is copied into the
  // file: room for a whole school's start, so that the next one does not
  // grow it again. Read by OpenDatabase.
  uint64_t WalKeepBytes = 128u << 20;
  // How often the log is copied into the file; read by StartListening.
  int64_t CheckpointMs = 5000;
  // Test hook for driving handlers without a running engine (fuzzing): deferred
  // work runs at once and finishes inside the request's own transaction.
  bool DeferInline = false;

 protected:
  void OnConnectionOpened(CConnection* c, const char* data, size_t len) override;
  void OnDataReceived(CConnection* c, const char* data, size_t len) override;
  void OnConnectionReleased(CConnection* c) override;
  void OnOutputDrained(CConnection* c) override;

 private:
  const ServerParts& parts_;
  RouteIndex routes_{parts_.Routes};
  std::unique_ptr<DialectState> webState_;
  // The request's way back from deferred work; route is the one it came by.
  void Resume(uint64_t serial, const Finish& finish, const RouteEntry* route, const std::exception_ptr& failure);
  // Deferred requests' abandoned callbacks, by connection serial (one each:
  // a deferred connection takes no further request).
  std::unordered_map<uint64_t, std::function<void(RouteContext&)>> abandonOnClose_;
  // Runs and forgets the connection's abandoned callback, if it has one.
  void Abandon(uint64_t serial);
  // A body borrowed for the call: every request passes through Answer, and a
  // std::function of its captures would be allocated each time.
  class BodyRef {
   public:
    template <typename F>
    BodyRef(F&& f) : fn_(&f), call_([](void* fn) { (*static_cast<std::remove_reference_t<F>*>(fn))(); }) {}
    void operator()() const { call_(fn_); }

   private:
    void* fn_;
    void (*call_)(void*);
  };
  // Every answer ends here: body runs, a failure of it becomes the failure
  // answer, and what req holds then goes to c (if any, and open). what names
  // the work in the log (the path when empty).
  void Answer(CConnection* c, ParsedRequest& req, BodyRef body, bool rawDownload, std::string_view what = {});
  // A route's answer, on the road of the listener c came in on.
  void SendReply(CConnection* c, TypedAnswer&& answer);
  // The one pair that stops and restarts taking requests from c. A paused
  // connection waits for the server, so it has no idle deadline; Unpause
  // takes those that waited in Held, then settles the deadline.
  void Pause(CConnection* c);
  void Unpause(CConnection* c);
  // One step of c's input in the mode it is in: bytes to pass over, an
  // upload's body, or requests (framed counts those served).
  struct InputStep {
    size_t Taken = 0;
    enum { Next, NeedMore, Return } Then = Next;
  };
  InputStep TakeInput(CConnection* c, std::string_view input, int& framed);
  // Keeps rest in Held and takes no request from c until Unpause.
  void HoldRest(CConnection* c, std::string_view rest);
  // Unpause of the connection with serial, if it is still there.
  std::function<void()> UnpauseTask(uint64_t serial);
  struct SlicedWrite {
    std::unique_ptr<DbTransaction> Txn;
    uint64_t Serial = 0;  // the asking connection
    std::function<bool()> Step;
    RouteContext::Finish Finish;
  };
  void StartReportThreads();
  // A report's answer, shared by the identical requests that come while it is
  // made and shortly after, as long as nothing is committed.
  struct SharedAnswer {
    std::string Key;
    uint64_t State = 0;  // CommittedState() when it was asked for
    std::shared_ptr<const SnapshotAnswer> Answer;
    bool Done = false;
    int64_t DoneMs = 0;
    std::vector<uint64_t> Waiting;  // connections it is to go to once made
  };
  // Changes whenever anyone commits to the database a change that a report
  // could show (the worker's polls, sessions and presence aside).
  uint64_t CommittedState();
  void ResumeWith(uint64_t serial, std::shared_ptr<const SnapshotAnswer> answer);
  std::vector<std::shared_ptr<SharedAnswer>> sharedAnswers_;
  uint64_t changes_ = 0;  // the worker's own, counted by an update hook
  void StartCheckpoints();
  std::atomic<bool> checkpointing_{false};
  bool checkpointsStarted_ = false;
  void RunSlice();
  void EndSlices(uint64_t serial);
  // Requests that cannot run beside the long write wait from here on.
  void HoldForWrite(CConnection* c, std::string_view rest);
  void RunBesideWrite(CConnection* c, ParsedRequest& req, const RouteEntry& route);
  // An upload's bytes go on to its file; the last one, whose completion
  // writes, and what follows it wait for the long write's end.
  void UploadBesideWrite(CConnection* c, CPeerSlot& slot, std::string_view bytes);
  std::unique_ptr<SlicedWrite> slices_;         // the long write going on
  std::unique_ptr<SlicedWrite> pendingSlices_;  // asked for by the running handler
  std::deque<std::function<void()>> afterWrite_;
  // The close-by time of a connection that holds no request.
  void SettleDeadline(CConnection* c);
  // Counts c for the account of its last authenticated request on its
  // listener; when that makes one too many, the account's connection idle the
  // longest there is closed, or c itself when none is idle.
  void CountAccount(CConnection* c);
  void Uncount(CConnection* c);
  // By listener tag and account key: the connections counted there.
  std::unordered_map<std::u16string, std::vector<CConnection*>> accountConnections_;
  std::unique_ptr<WorkPool> pool_;
  // Reports: their own threads and read connections.
  static constexpr unsigned kReportThreads = 3;
  std::unique_ptr<ReadPool> readers_;
  std::unique_ptr<WorkPool> reportPool_;
};

// Inside a catch block: the answer of work that threw (logged, unless the
// database's own), the failure envelope or the download's empty block.
TypedAnswer FailureReply(std::string_view what, bool rawDownload);

}  // namespace mervane
