// Connection records: accepting, reading, closing and recycling.
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "net/engine_impl.h"
#include "net/socket_setup.h"

namespace mervane {

namespace {
// Serials stay unique across engines and restarts, so a stale serial held by
// a handler can never find a newer connection.
std::atomic<uint64_t> lastSerial{0};

bool Transient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }
}  // namespace

CConnection* CIOCPServer::Impl::TakeRecord() {
  if (connectionPool.empty()) return new CConnection;
  CConnection* c = connectionPool.back();
  connectionPool.pop_back();
  pooledConnections.store(connectionPool.size());
  return c;
}

void CIOCPServer::Impl::ReturnRecord(CConnection* c) {
  ReleaseOutput(c);
  // The whole record at once, so no field can be forgotten: a stale pause
  // once left every later connection on this record unanswered. The fresh
  // output queue costs an allocation per connection, nothing per request.
  *c = CConnection{};
  if (connectionPool.size() < static_cast<size_t>(ConnectionPoolLimit)) {
    connectionPool.push_back(c);
    pooledConnections.store(connectionPool.size());
  } else {
    delete c;
  }
}

bool CIOCPServer::Impl::ShedOneClient(int listenFd) {
  // Out of descriptors: the waiting client would make the listener report
  // ready for ever. Free the spare, accept and drop the client, re-reserve.
  if (spareFd < 0) return false;
  close(spareFd);
  int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) close(fd);
  spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  return fd >= 0;
}

void CIOCPServer::Impl::AcceptAll(Listener& l, int64_t now) {
  const int listenFd = l.Fd;
  for (;;) {
    sockaddr_in remote{};
    socklen_t len = sizeof remote;
    int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&remote), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if ((errno == EMFILE || errno == ENFILE) && ShedOneClient(listenFd)) continue;
      return;  // EAGAIN: drained
    }
    if (l.Live >= l.MaxConnections) {
      close(fd);  // full: dropped before anything is announced
      continue;
    }
    net::TuneAcceptedSocket(fd);
    CConnection* c = TakeRecord();
    c->Socket = fd;
    c->Serial = ++lastSerial;
    c->RemoteAddress = remote;
    c->RemoteText = net::AddressText(remote);
    c->RemotePort = ntohs(remote.sin_port);
    c->ListenerTag = l.Tag;
    c->ListenerSlot = static_cast<size_t>(&l - listeners.data());
    socklen_t localLen = sizeof c->LocalAddress;
    getsockname(fd, reinterpret_cast<sockaddr*>(&c->LocalAddress), &localLen);
    c->Deadline = owner.IdleTimeoutMs > 0 ? now + owner.IdleTimeoutMs : 0;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = c;
    c->Interest = EPOLLIN;
    if (epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
      close(fd);
      c->Socket = -1;
      ReturnRecord(c);
      continue;
    }
    live.emplace(c->Serial, c);
    liveCount.store(live.size());
    ++l.Live;
  }
}

void CIOCPServer::Impl::HandleEvents(CConnection* c, uint32_t events) {
  if (c->Closing) return;  // shut earlier in this turn
  // Errors and hang-ups surface through recv, in order behind any data.
  if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) Read(c);
  if (!c->Closing && (events & EPOLLOUT)) Flush(c, FlushFrom::Event);
}

void CIOCPServer::Impl::Read(CConnection* c) {
  // One read per connection per turn: a fast sender waits its turn.
  char* buffer = receiveBuffer.get();
  ssize_t n = recv(c->Socket, buffer, ReceiveBufferSize, 0);
  if (n > 0) {
    c->LastInputMs = turnStartMs;
    if (c->ShutWhenDrained) return;  // the final answer is queued; the rest is moot
    if (!c->Announced) {
      c->Announced = true;
      owner.OnConnectionOpened(c, buffer, static_cast<size_t>(n));
    } else {
      owner.OnDataReceived(c, buffer, static_cast<size_t>(n));
    }
    return;
  }
  if (n == 0) {
    if (c->Announced) owner.OnConnectionClosing(c);
    Shut(c);
    return;
  }
  if (Transient(errno)) return;
  Fail(c, errno);
}

void CIOCPServer::Impl::DiscardInput(CConnection* c) {
  // Closing with unread input makes the kernel send a reset, which can
  // destroy the answer still in flight to the peer. Not into receiveBuffer:
  // the caller may be inside OnDataReceived, looking at it.
  if (!discardBuffer) discardBuffer = std::make_unique<char[]>(64 * 1024);
  for (int i = 0; i < 16; ++i) {
    if (recv(c->Socket, discardBuffer.get(), 64 * 1024, 0) <= 0) return;
  }
}

void CIOCPServer::Impl::Fail(CConnection* c, int error) {
  if (c->Closing) return;
  if (c->Announced) owner.OnConnectionFailed(c, error);
  Shut(c);
}

void CIOCPServer::Impl::Shut(CConnection* c) {
  if (c->Closing) return;
  c->Closing = true;
  if (c->Socket >= 0) {
    epoll_ctl(epollFd, EPOLL_CTL_DEL, c->Socket, nullptr);
    close(c->Socket);
    c->Socket = -1;
  }
  live.erase(c->Serial);
  liveCount.store(live.size());
  if (c->ListenerSlot < listeners.size()) --listeners[c->ListenerSlot].Live;
  graveyard.push_back(c);
}

void CIOCPServer::Impl::ShutAll() {
  scratch.clear();
  for (auto& entry : live) scratch.push_back(entry.second);
  for (CConnection* c : scratch) Shut(c);
  scratch.clear();
}

void CIOCPServer::Impl::ExpireDeadlines(int64_t now) {
  scratch.clear();
  for (auto& [serial, c] : live) {
    if ((c->Deadline != 0 && c->Deadline <= now) || (c->OutputDeadline != 0 && c->OutputDeadline <= now))
      scratch.push_back(c);
  }
  for (CConnection* c : scratch) Shut(c);
  scratch.clear();
}

void CIOCPServer::Impl::RecycleGraveyard() {
  // By index: a release handler may shut further connections.
  for (size_t i = 0; i < graveyard.size(); ++i) {
    CConnection* c = graveyard[i];
    if (c->Announced) owner.OnConnectionReleased(c);
    ReturnRecord(c);
  }
  graveyard.clear();
}

void CIOCPServer::ShutConnection(CConnection* c) {
  if (c != nullptr) impl_->Shut(c);
}

CConnection* CIOCPServer::FindConnection(uint64_t serial) {
  auto it = impl_->live.find(serial);
  return it == impl_->live.end() ? nullptr : it->second;
}

size_t CIOCPServer::LiveConnections() const { return impl_->liveCount.load(); }

void CIOCPServer::ForEachConnection(const std::function<void(CConnection*)>& fn) {
  // A copy: fn may shut connections, which unlists them. Kept between calls,
  // so a login at the bell costs no allocation here.
  std::vector<CConnection*> listed;
  listed.swap(impl_->eachScratch);
  listed.clear();
  for (auto& entry : impl_->live) listed.push_back(entry.second);
  for (CConnection* c : listed) {
    if (!c->Closing) fn(c);
  }
  listed.swap(impl_->eachScratch);
}

size_t CIOCPServer::PooledConnections() const { return impl_->pooledConnections.load(); }

}  // namespace mervane
