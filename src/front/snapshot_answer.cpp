#include "front/snapshot_answer.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "db/read_pool.h"
#include "front/my_server.h"
#include "front/dialect.h"

namespace mervane {

namespace {
// A body is written to its file in pieces of about this size.
constexpr size_t kSpoolPiece = 256 * 1024;
// Report threads yield to the worker: on a two-CPU school PC a report must
// not slow the tablets' polls.
constexpr int kReportNice = 10;

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}
}  // namespace

SnapshotAnswer::~SnapshotAnswer() {
  if (BodyFd >= 0) close(BodyFd);
}

void SnapshotAnswer::SetEnvelope(std::u16string_view envelope) { SetBytes(WideToUtf8(envelope)); }

void SnapshotAnswer::SetBytes(std::string bytes) {
  if (BodyFd >= 0) close(BodyFd);
  BodyFd = -1;
  BodyLength = 0;
  WebHeaders.clear();
  Bytes = std::move(bytes);
}

int OpenSpoolFile(const std::string& folder) {
  if (folder.empty()) return -1;
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // File systems without unnamed files: a named one, removed at once.
  std::string name = folder + "/.answer-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

int OpenMemoryFile() { return memfd_create("answer", MFD_CLOEXEC); }

BodyWriter::BodyWriter(SnapshotAnswer& answer) : answer_(answer) {}

BodyWriter::~BodyWriter() {
  if (fd_ >= 0) close(fd_);
}

void BodyWriter::Append(std::u16string_view text) {
  buffer_ += WideToUtf8(text);
  if (inMemory_ && written_ + buffer_.size() > answer_.MemoryCap)
    throw AnswerTooLarge("answer past " + std::to_string(answer_.MemoryCap >> 20) +
                         " MiB with no work folder to hold it");
  if (fd_ < 0 && !failed_ && buffer_.size() >= answer_.SpoolFrom) {
    fd_ = OpenSpoolFile(answer_.SpoolFolder);
    if (fd_ < 0) LeaveFolder();
  }
  if (fd_ >= 0 && buffer_.size() >= kSpoolPiece) FlushToFile();
}

void BodyWriter::LeaveFolder() {
  int memory = OpenMemoryFile();
  // What reached the folder's file is copied over in pieces.
  std::string piece;
  for (uint64_t at = 0; memory >= 0 && at < written_;) {
    piece.resize(static_cast<size_t>(std::min<uint64_t>(kSpoolPiece, written_ - at)));
    if (pread(fd_, piece.data(), piece.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(piece.size()))
      throw std::runtime_error("answer file cannot be read back");
    if (!WriteAll(memory, piece.data(), piece.size())) {
      close(memory);
      memory = -1;
      break;
    }
    at += piece.size();
  }
  inMemory_ = true;
  if (memory >= 0) {
    if (fd_ >= 0) close(fd_);
    fd_ = memory;
    return;
  }
  // No memory file either: the body is made in the buffer, as small answers are.
  if (written_ > answer_.MemoryCap) throw AnswerTooLarge("answer too large to hold in memory");
  std::string body(written_, '\0');
  if (written_ > 0 && pread(fd_, body.data(), body.size(), 0) != static_cast<ssize_t>(body.size()))
    throw std::runtime_error("answer file cannot be read back");
  buffer_.insert(0, body);
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  written_ = 0;
  failed_ = true;
}

void BodyWriter::FlushToFile() {
  if (WriteAll(fd_, buffer_.data(), buffer_.size())) {
    written_ += buffer_.size();
    buffer_.clear();
    return;
  }
  if (inMemory_) throw AnswerTooLarge(std::string("answer in memory: ") + std::strerror(errno));
  // Disk full or the like: on in memory.
  LogError("answer file: %s; the answer is held in memory", std::strerror(errno));
  LeaveFolder();
  if (fd_ >= 0) FlushToFile();
}

void BodyWriter::Finish() {
  if (fd_ >= 0 && !buffer_.empty()) FlushToFile();
  if (fd_ >= 0) {
    answer_.Bytes.clear();
    answer_.BodyFd = fd_;
    answer_.BodyLength = written_;
    fd_ = -1;
    return;
  }
  answer_.Bytes = std::move(buffer_);
  buffer_.clear();
}

void CMyServer::StartReportThreads() {
  if (!readers_) readers_ = std::make_unique<ReadPool>(Db.Path(), kReportThreads + 1);
  if (!reportPool_) reportPool_ = std::make_unique<WorkPool>(kReportThreads);
}

void CMyServer::StartCheckpoints() {
  if (checkpointsStarted_) return;  // a listener retried after a failed bind
  checkpointsStarted_ = true;
  AddPeriodic(std::chrono::milliseconds(CheckpointMs), [this] {
    if (!Db.IsOpen() || checkpointing_.exchange(true)) return;
    StartReportThreads();
    reportPool_->Run([this] {
      try {
        readers_->Checkpoint([this] {
          // The worker copies the last pages itself between two of its
          // transactions; readers stay out until it has.
          auto done = std::make_shared<std::promise<void>>();
          std::future<void> copied = done->get_future();
          Post([this, done] {
            if (Db.IsOpen() && !slices_ && Db.TransactionDepth() == 0) {
              std::lock_guard<std::recursive_mutex> lock(Db.DbLock);
              sqlite3_wal_checkpoint_v2(Db.Handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            }
            done->set_value();
          });
          copied.wait_for(std::chrono::seconds(2));  // a stopping engine drops the task
        });
      } catch (const std::exception& e) {
        LogDebug("checkpoint: %s", e.what());
      }
      checkpointing_ = false;
    });
  });
}

namespace {
// A finished answer is given to identical requests for this long, while
// nothing is committed meanwhile.
constexpr int64_t kShareMs = 2000;

// What a report's answer depends on besides the database: the request as
// sent, the caller as checked, and the listener.
std::string ShareKey(const ParsedRequest& req) {
  std::string key;
  for (std::string_view part : {req.Path, req.Body, req.UserIdBytes, req.NetLine}) {
    key += std::to_string(part.size());
    key += ':';
    key += part;
  }
  key += WideToUtf8(req.CallerRole) + '\n' + WideToUtf8(req.CallerId) + '\n';
  key += DialectOf(req.Connection).Name;
  return key;
}

// Sends one reader its copy: a small answer as bytes, a large one from its
// file, which every reader shares.
void Deliver(CMyServer& server, ParsedRequest& r, const SnapshotAnswer& answer) {
  TypedAnswer typed = BodyAnswer(answer.Bytes, answer.WebHeaders);
  if (answer.BodyFd < 0) {
    r.Reply = std::move(typed);  // sent as every answer is
    return;
  }
  typed.File = fcntl(answer.BodyFd, F_DUPFD_CLOEXEC, 0);  // the engine owns and closes it
  if (typed.File < 0) throw std::runtime_error(std::string("answer file: ") + std::strerror(errno));
  typed.FileSize = answer.BodyLength;
  DialectOf(r.Connection).SendAnswer(server, r.Connection, std::move(typed));
}
}  // namespace

uint64_t CMyServer::CommittedState() {
  // The worker's own changes are counted by the hook; data_version moves
  // with every other connection's commits. Read past the request's unit of
  // work, which this must not begin.
  std::lock_guard<std::recursive_mutex> lock(Db.DbLock);
  sqlite3_stmt* stmt = nullptr;
  uint64_t others = 0;
  if (sqlite3_prepare_v2(Db.Handle(), "PRAGMA data_version", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    others = static_cast<uint64_t>(sqlite3_column_int64(stmt, 0));
  sqlite3_finalize(stmt);
  return (others << 40) ^ changes_;
}

void CMyServer::AnswerFromSnapshot(ParsedRequest& req, std::function<void(CDbAccess&, SnapshotAnswer&)> build) {
  CConnection* c = req.Connection;
  if (DeferInline || !c || !Running()) {
    // Tests and fuzzing: at once, inside the request's own transaction.
    SnapshotAnswer answer;
    build(Db, answer);
    req.Reply = BodyAnswer(std::move(answer.Bytes), std::move(answer.WebHeaders));
    return;
  }
  StartReportThreads();
  // Requests of this connection wait until this answer is queued, so answers
  // keep their order.
  Pause(c);
  const uint64_t serial = c->Serial;

  // Readers of one answer share it (its memory or its file): teachers asking
  // for the same results together cost one answer, not one each. Only while
  // nothing is committed, so that each sees the database as it is.
  const uint64_t state = CommittedState();
  const int64_t now = MonotonicMs();
  std::erase_if(sharedAnswers_, [&](const std::shared_ptr<SharedAnswer>& s) {
    return s->State != state || (s->Done && now - s->DoneMs > kShareMs);
  });
  std::string key = ShareKey(req);
  for (const std::shared_ptr<SharedAnswer>& s : sharedAnswers_) {
    if (s->Key != key) continue;
    LogDebug("%.*s: the answer being made for another reader", static_cast<int>(req.Path.size()), req.Path.data());
    if (s->Done) {
      Post([this, serial, answer = s->Answer] { ResumeWith(serial, answer); });
    } else {
      s->Waiting.push_back(serial);
    }
    return;
  }
  auto shared = std::make_shared<SharedAnswer>();
  shared->Key = std::move(key);
  shared->State = state;
  shared->Waiting.push_back(serial);
  sharedAnswers_.push_back(shared);

  auto answer = std::make_shared<SnapshotAnswer>();
  shared->Answer = answer;
  answer->SpoolFolder = WorkFolder;
  // Small answers stay in memory; large ones go to the file, well before they
  // could reach the output cap, which also bounds one held in memory.
  answer->SpoolFrom = std::min<size_t>(answer->SpoolFrom, MaxPendingOutput / 4);
  answer->MemoryCap = MaxPendingOutput;
  std::string path(req.Path);
  reportPool_->Run([this, shared, answer, path, build = std::move(build)] {
    thread_local bool niced = false;
    if (!niced) {
      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kReportNice);
      niced = true;
    }
    try {
      std::shared_ptr<CDbAccess> db = readers_->Take();
      ReadSnapshot snapshot(*db, readers_.get());
      build(*db, *answer);
    } catch (...) {
      answer->SetBytes(FailureReply(path, false).Bytes);
    }
    Post([this, shared] {
      shared->Done = true;
      shared->DoneMs = MonotonicMs();
      std::vector<uint64_t> waiting;
      waiting.swap(shared->Waiting);
      for (uint64_t serial : waiting) ResumeWith(serial, shared->Answer);
      // Only an answer in a file is kept for those who ask a little later: a
      // class's small answers (every tablet its paper) would pile up.
      if (shared->Answer->BodyFd < 0) {
        std::erase(sharedAnswers_, shared);
        return;
      }
      RunAfter(std::chrono::milliseconds(kShareMs), [this, weak = std::weak_ptr<SharedAnswer>(shared)] {
        if (auto s = weak.lock()) std::erase(sharedAnswers_, s);
      });
    });
  });
}

void CMyServer::ResumeWith(uint64_t serial, std::shared_ptr<const SnapshotAnswer> answer) {
  Resume(
      serial, [this, answer](RouteContext&, ParsedRequest& r) { Deliver(*this, r, *answer); }, nullptr, nullptr);
}

}  // namespace mervane
