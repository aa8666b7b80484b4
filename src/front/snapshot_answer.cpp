#include "front/snapshot_answer.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>

#include "db/read_pool.h"
#include "front/json.h"
#include "front/my_server.h"
#include "front/text.h"
#include "service/log.h"
#include "web/web_front.h"

namespace mervane {

namespace {
// A body is written to its file in pieces of about this size.
constexpr size_t kSpoolPiece = 256 * 1024;
// Report threads yield to the worker: on a two-CPU school PC a report must
// not slow the tablets' polls.
constexpr int kReportNice = 10;
// How often the log is copied into the database file.
constexpr int64_t kCheckpointMs = 5000;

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

void SnapshotAnswer::SetEnvelope(std::u16string_view envelope) {
  if (BodyFd >= 0) close(BodyFd);
  BodyFd = -1;
  BodyLength = 0;
  WebHeaders.clear();
  Bytes = HttpResponse(envelope);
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

BodyWriter::BodyWriter(SnapshotAnswer& answer) : answer_(answer) {}

BodyWriter::~BodyWriter() {
  if (fd_ >= 0) close(fd_);
}

void BodyWriter::Append(std::u16string_view text) {
  buffer_ += WideToUtf8(text);
  if (fd_ < 0 && !failed_ && buffer_.size() >= answer_.SpoolFrom) {
    fd_ = OpenSpoolFile(answer_.SpoolFolder);
    failed_ = fd_ < 0;  // no file to be had: the body stays in memory
  }
  if (fd_ >= 0 && buffer_.size() >= kSpoolPiece) FlushToFile();
}

void BodyWriter::FlushToFile() {
  if (WriteAll(fd_, buffer_.data(), buffer_.size())) {
    written_ += buffer_.size();
    buffer_.clear();
    return;
  }
  // Disk full or the like: the body is made in memory after all, as small
  // answers are. What reached the file is read back.
  LogError("answer file: %s; the answer is made in memory", std::strerror(errno));
  std::string body(written_, '\0');
  if (written_ > 0 && pread(fd_, body.data(), body.size(), 0) != static_cast<ssize_t>(body.size()))
    throw std::runtime_error("answer file cannot be read back");
  buffer_.insert(0, body);
  close(fd_);
  fd_ = -1;
  written_ = 0;
  failed_ = true;
}

void BodyWriter::Finish() {
  if (fd_ >= 0 && !buffer_.empty()) FlushToFile();
  if (fd_ >= 0) {
    answer_.Bytes.clear();
    AppendHttpHead(answer_.Bytes, written_);
    answer_.BodyFd = fd_;
    answer_.BodyLength = written_;
    fd_ = -1;
    return;
  }
  answer_.Bytes.clear();
  AppendHttpHead(answer_.Bytes, buffer_.size());
  answer_.Bytes += buffer_;
  buffer_.clear();
}

void CMyServer::StartReportThreads() {
  if (!readers_) readers_ = std::make_unique<ReadPool>(Db.Path(), kReportThreads + 1);
  if (!reportPool_) reportPool_ = std::make_unique<WorkPool>(kReportThreads);
}

void CMyServer::StartCheckpoints() {
  AddPeriodic(std::chrono::milliseconds(kCheckpointMs), [this] {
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

void CMyServer::AnswerFromSnapshot(ParsedRequest& req, std::function<void(CDbAccess&, SnapshotAnswer&)> build) {
  CConnection* c = req.Connection;
  if (DeferInline || !c || !Running()) {
    // Tests and fuzzing: at once, inside the request's own transaction.
    SnapshotAnswer answer;
    build(Db, answer);
    req.Reply = std::move(answer.Bytes);
    req.WebHeaders = std::move(answer.WebHeaders);
    return;
  }
  StartReportThreads();
  // Requests of this connection wait until this answer is queued, so answers
  // keep their order.
  c->Paused = true;
  const uint64_t serial = c->Serial;
  auto answer = std::make_shared<SnapshotAnswer>();
  answer->SpoolFolder = WorkFolder;
  // Small answers stay in memory; large ones go to the file, well before they
  // could reach the output cap.
  answer->SpoolFrom = std::min<size_t>(answer->SpoolFrom, MaxPendingOutput / 4);
  std::string path(req.Path);
  reportPool_->Run([this, serial, answer, path, build = std::move(build)] {
    thread_local bool niced = false;
    if (!niced) {
      setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kReportNice);
      niced = true;
    }
    try {
      std::shared_ptr<CDbAccess> db = readers_->Take();
      ReadSnapshot snapshot(*db, readers_.get());
      build(*db, *answer);
    } catch (const DbError&) {
      answer->SetEnvelope(FailureEnvelope(kDbErrorMsg));
    } catch (const std::exception& e) {
      LogError("%s failed: %s", path.c_str(), e.what());
      answer->SetEnvelope(FailureEnvelope(kDbErrorMsg));
    }
    Post([this, serial, answer] {
      Resume(
          serial,
          [answer](CMyServer& server, ParsedRequest& r) {
            if (answer->BodyFd < 0) {
              r.Reply = std::move(answer->Bytes);  // sent as every answer is
              r.WebHeaders = std::move(answer->WebHeaders);
              return;
            }
            CConnection* c = r.Connection;
            const int fd = answer->BodyFd;
            answer->BodyFd = -1;  // the engine owns it from here
            if (c->ListenerTag == kWebListenerTag) {
              SendWebBodyFile(server, c, fd, answer->BodyLength);
            } else {
              server.SendBlock(c, std::move(answer->Bytes));
              server.SendFileRange(c, fd, 0, answer->BodyLength);
            }
          },
          false, nullptr);
    });
  });
}

}  // namespace mervane
