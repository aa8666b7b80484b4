// The send queue: bytes go out with sendmsg, file ranges with sendfile, and
// whatever the socket does not take waits for EPOLLOUT.
#include <sys/epoll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "net/engine_impl.h"

namespace mervane {

namespace {
constexpr int MaxIovecs = 64;
constexpr size_t MaxSendfileChunk = 1u << 30;
}  // namespace

std::string CIOCPServer::Impl::TakeBuffer() {
  if (bufferPool.empty()) return {};
  std::string s = std::move(bufferPool.back());
  bufferPool.pop_back();
  pooledBuffers.store(bufferPool.size());
  return s;
}

void CIOCPServer::Impl::ReturnBuffer(std::string&& s) {
  if (s.capacity() <= std::string().capacity() || s.capacity() > MaxPooledCapacity ||
      bufferPool.size() >= static_cast<size_t>(BufferPoolLimit)) {
    return;  // nothing worth keeping, too big to keep, or the pool is full
  }
  s.clear();
  bufferPool.push_back(std::move(s));
  pooledBuffers.store(bufferPool.size());
}

void CIOCPServer::Impl::ReleaseOutput(CConnection* c) {
  for (OutputItem& item : c->Output) {
    if (item.FileFd >= 0) {
      close(item.FileFd);
    } else {
      ReturnBuffer(std::move(item.Bytes));
    }
  }
  c->Output.clear();
  c->PendingOutputBytes = 0;
  c->QueuedOutputBytes = 0;
  c->QueuedFiles = 0;
  c->OutputDeadline = 0;
}

void CIOCPServer::Impl::ApplyInterest(CConnection* c) {
  const uint32_t want = (c->ReadPaused ? 0u : uint32_t{EPOLLIN}) | (c->WriteArmed ? uint32_t{EPOLLOUT} : 0u);
  if (want == c->Interest || c->Socket < 0) return;
  epoll_event ev{};
  ev.events = want;
  ev.data.ptr = c;
  if (epoll_ctl(epollFd, EPOLL_CTL_MOD, c->Socket, &ev) == 0) c->Interest = want;
}

void CIOCPServer::Impl::SettleOutput(CConnection* c, bool progressed) {
  if (c->Closing) return;
  c->WriteArmed = !c->Output.empty();
  // The peer's time runs while output waits, from when it began to wait or
  // the peer last took some; no clock is read for an answer that goes out at once.
  if (c->Output.empty()) {
    c->OutputDeadline = 0;
  } else if (owner.IdleTimeoutMs > 0 && (progressed || c->OutputDeadline == 0)) {
    c->OutputDeadline = MonotonicMs() + owner.IdleTimeoutMs;
  }
  if (!c->ReadPaused) {
    // A peer that does not take its answers sends no more requests.
    if (c->QueuedOutputBytes >= owner.OutputHighWater || c->QueuedFiles >= owner.MaxQueuedFiles) c->ReadPaused = true;
  } else if (c->QueuedOutputBytes <= owner.OutputLowWater && c->QueuedFiles < owner.MaxQueuedFiles) {
    c->ReadPaused = false;
    drained.push_back(c);
  }
  ApplyInterest(c);  // one epoll_ctl for both directions, and none when nothing changed
}

bool CIOCPServer::Impl::Admit(CConnection* c, size_t count) {
  if (c == nullptr || c->Closing) return false;
  if (count > owner.MaxPendingOutput || c->PendingOutputBytes > owner.MaxPendingOutput - count) {
    Shut(c);  // a peer that does not read must not pin unbounded memory
    return false;
  }
  return true;
}

bool CIOCPServer::Impl::Enqueue(CConnection* c, OutputItem&& item) {
  if (item.FileFd < 0) {
    c->PendingOutputBytes += item.Bytes.size();
    c->QueuedOutputBytes += item.Bytes.size();
  } else {
    c->QueuedOutputBytes += item.FileRemaining;
    ++c->QueuedFiles;
  }
  c->Output.push_back(std::move(item));
  if (inDataSent == c) {
    // Queued from inside OnDataSent of this connection: the flush that called
    // it is finished with the queue; the next EPOLLOUT sends this.
    SettleOutput(c, false);
    return true;
  }
  return Flush(c, FlushFrom::Caller);
}

void CIOCPServer::Impl::Consume(CConnection* c, size_t written) {
  while (written > 0) {
    OutputItem& front = c->Output.front();
    const size_t left = front.Bytes.size() - front.Offset;
    if (written < left) {
      front.Offset += written;
      c->PendingOutputBytes -= written;
      c->QueuedOutputBytes -= written;
      return;
    }
    written -= left;
    c->PendingOutputBytes -= left;
    c->QueuedOutputBytes -= left;
    ReturnBuffer(std::move(front.Bytes));
    c->Output.pop_front();
  }
}

bool CIOCPServer::Impl::Flush(CConnection* c, FlushFrom from) {
  size_t written = 0;
  while (!c->Output.empty()) {
    OutputItem& front = c->Output.front();
    ssize_t n;
    size_t asked = 0;
    if (front.FileFd >= 0) {
      asked = static_cast<size_t>(std::min<uint64_t>(front.FileRemaining, MaxSendfileChunk));
      off_t offset = static_cast<off_t>(front.Offset);
      n = sendfile(c->Socket, front.FileFd, &offset, asked);
      if (n == 0) {
        // The file is shorter than the range promised to the peer; the answer
        // cannot be completed, so the connection goes.
        Shut(c);
        return false;
      }
      if (n > 0) {
        front.Offset = static_cast<size_t>(offset);
        front.FileRemaining -= static_cast<uint64_t>(n);
        c->QueuedOutputBytes -= static_cast<uint64_t>(n);
        if (front.FileRemaining == 0) {
          close(front.FileFd);
          --c->QueuedFiles;
          c->Output.pop_front();
        }
      }
    } else {
      iovec iov[MaxIovecs];
      int count = 0;
      for (auto it = c->Output.begin(); it != c->Output.end() && count < MaxIovecs && it->FileFd < 0;
           ++it, ++count) {
        iov[count].iov_base = it->Bytes.data() + it->Offset;
        iov[count].iov_len = it->Bytes.size() - it->Offset;
        asked += iov[count].iov_len;
      }
      msghdr msg{};
      msg.msg_iov = iov;
      msg.msg_iovlen = static_cast<size_t>(count);
      n = sendmsg(c->Socket, &msg, MSG_NOSIGNAL);
      if (n > 0) Consume(c, static_cast<size_t>(n));
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      if (from == FlushFrom::Event) {
        Fail(c, errno);
        return false;
      }
      // Called from a handler of this connection: failing here would re-enter
      // the subclass. Leave the queue; the next turn reports the error.
      SettleOutput(c, false);
      return true;
    }
    written += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < asked) break;  // the socket buffer is full
  }
  SettleOutput(c, written > 0);
  if (written > 0) {
    CConnection* outer = inDataSent;
    inDataSent = c;
    owner.OnDataSent(c, written);
    inDataSent = outer;
  }
  if (!c->Closing && c->Output.empty() && c->ShutWhenDrained) {
    DiscardInput(c);
    Shut(c);
  }
  return true;
}

bool CIOCPServer::SendBlock(CConnection* c, const char* data, size_t count) {
  return SendBlock(c, std::string_view(data, count), {});
}

bool CIOCPServer::SendBlock(CConnection* c, std::string_view first, std::string_view second) {
  const size_t count = first.size() + second.size();
  if (!impl_->Admit(c, count)) return false;
  if (count == 0) return true;
  OutputItem item;
  item.Bytes = impl_->TakeBuffer();
  item.Bytes.reserve(count);
  item.Bytes.assign(first);
  item.Bytes.append(second);
  return impl_->Enqueue(c, std::move(item));
}

bool CIOCPServer::SendBlock(CConnection* c, std::string&& data) {
  if (!impl_->Admit(c, data.size())) return false;
  if (data.empty()) return true;
  OutputItem item;
  item.Bytes = std::move(data);
  return impl_->Enqueue(c, std::move(item));
}

bool CIOCPServer::SendFileRange(CConnection* c, int fd, uint64_t offset, uint64_t length) {
  if (fd < 0) return false;
  if (c == nullptr || c->Closing) {
    close(fd);
    return false;
  }
  if (length == 0) {
    close(fd);
    return true;
  }
  OutputItem item;
  item.FileFd = fd;
  item.Offset = static_cast<size_t>(offset);
  item.FileRemaining = length;
  return impl_->Enqueue(c, std::move(item));
}

void CIOCPServer::ShutAfterSend(CConnection* c) {
  if (c == nullptr || c->Closing) return;
  c->ShutWhenDrained = true;
  if (c->Output.empty()) {
    impl_->DiscardInput(c);
    impl_->Shut(c);
  }
}

size_t CIOCPServer::PooledBuffers() const { return impl_->pooledBuffers.load(); }

}  // namespace mervane
