// A long write in slices beside the polls: the one transaction of the request
// stays open across turns of the worker; what may write waits until it ends.
#include <sqlite3.h>

#include <memory>
#include <mutex>

#include "base/json.h"
#include "base/log.h"
#include "front/my_server.h"
#include "front/access.h"

namespace mervane {

void CMyServer::WriteInSlices(ParsedRequest& req, std::function<bool()> step, Finish finish) {
  if (DeferInline || !req.Connection || !Running() || slices_ || Db.TransactionDepth() != 1) {
    // Tests and fuzzing, or not called from a request's own unit of work: at once.
    while (!step()) {
    }
    finish(*this, req);
    return;
  }
  Pause(req.Connection);
  pendingSlices_ = std::make_unique<SlicedWrite>();
  pendingSlices_->Serial = req.Connection->Serial;
  pendingSlices_->Step = std::move(step);
  pendingSlices_->Finish = std::move(finish);
}

void CMyServer::RunSlice() {
  if (!slices_) return;
  SlicedWrite& w = *slices_;
  const uint64_t serial = w.Serial;
  bool more = false;
  ParsedRequest req;
  req.Connection = FindConnection(serial);
  // The answer goes out before the write is let go: the worker runs nothing
  // of the peer's in between, so it cannot tell.
  Answer(
      req.Connection, req,
      [&] {
        w.Txn->Resume();
        if (!w.Step()) {
          w.Txn->Suspend();
          more = true;
          return;
        }
        w.Txn->Commit();
        // Polls beside the write found queues empty in what was committed then.
        Polls.Clear();
        w.Finish(*this, req);
      },
      false, "long write");
  if (more) {
    Post([this] { RunSlice(); });
    return;
  }
  EndSlices(serial);
}

void CMyServer::EndSlices(uint64_t serial) {
  slices_.reset();  // rolls back unless committed; lets DbLock go
  Sessions.StoresHeld = false;
  if (CConnection* c = FindConnection(serial)) Unpause(c);
  try {
    if (parts_.AfterLongWrite) parts_.AfterLongWrite(*this);
  } catch (const std::exception& e) {
    LogError("presence stamps after a long write: %s", e.what());
  }
  // In the order they came; one of them may start another long write, and
  // then the rest waits again behind it.
  std::deque<std::function<void()>> waiting;
  waiting.swap(afterWrite_);
  for (auto& fn : waiting) fn();
}

void CMyServer::HoldForWrite(CConnection* c, std::string_view rest) {
  HoldRest(c, rest);
  afterWrite_.push_back(UnpauseTask(c->Serial));
}

void CMyServer::UploadBesideWrite(CConnection* c, CPeerSlot& slot, std::string_view bytes) {
  const int64_t left = slot.UploadLength - slot.UploadWritten;
  size_t pos = 0;
  if (left > 1) pos = parts_.ContinueUpload(*this, slot, c, bytes.substr(0, static_cast<size_t>(left - 1)));
  if (c->Closing || c->ShutWhenDrained) return;  // the file could not be written: answered and shut
  if (pos < bytes.size()) return HoldForWrite(c, bytes.substr(pos));
  // Still receiving file bytes: a stalled upload is closed like a silent client.
  c->Deadline = MonotonicMs() + IdleTimeoutMs;
}

void CMyServer::RunBesideWrite(CConnection* c, ParsedRequest& req, const RouteEntry& route) {
  // On a read connection of its own, in one read transaction: the route sees
  // only what is committed, never the long write's open transaction, and can
  // neither write (the connection is read-only) nor undo the long write.
  Answer(
      c, req,
      [&] {
        StartReportThreads();
        std::shared_ptr<CDbAccess> reader = readers_->Take();
        std::lock_guard<std::recursive_mutex> lock(Db.DbLock);
        std::lock_guard<std::recursive_mutex> readerLock(reader->DbLock);
        Db.SwapConnection(*reader);
        struct SwapBack {
          CDbAccess& a;
          CDbAccess& b;
          ~SwapBack() { a.SwapConnection(b); }
        } back{Db, *reader};
        ReadSnapshot snapshot(Db);
        AccessVerdict v =
            route.Access == RouteAccess::Open ? AccessVerdict::Allowed : CheckAccess(*this, req, route.Access);
        HandleOrRefuse(req, route, v);
      },
      route.RawDownload);
}

}  // namespace mervane
