// Engine lifecycle and the worker's loop. Connection handling is in
// engine_connections.cpp, the send queue in engine_output.cpp.
#include "net/iocp_server.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/engine_impl.h"
#include "net/socket_setup.h"

namespace mervane {

static_assert(kDefaultListenerPlaces == CIOCPServer::ConnectionLimit + 1,
              "a listener's default places are the tablets' port's");

CIOCPServer::Impl::Impl(CIOCPServer& o) : owner(o) {
  live.reserve(2 * (ConnectionLimit + 1));
  graveyard.reserve(ConnectionLimit + 1);
  scratch.reserve(ConnectionLimit + 1);
  connectionPool.reserve(ConnectionPoolLimit);
  // Room for posted tasks up front: a helper thread short of memory can still
  // hand its result back.
  posted.reserve(256);
  runningTasks.reserve(256);
  drained.reserve(ConnectionLimit + 1);
  bufferPool.reserve(BufferPoolLimit);
}

CIOCPServer::Impl::~Impl() {
  for (CConnection* c : connectionPool) delete c;
}

void CIOCPServer::Impl::RequestStop() {
  stopRequested.store(true);
  std::lock_guard<std::mutex> lock(postGuard);
  if (wakeFd >= 0) {
    uint64_t one = 1;
    (void)!write(wakeFd, &one, sizeof one);
  }
}

void CIOCPServer::Impl::CloseDescriptors() {
  {
    std::lock_guard<std::mutex> lock(postGuard);
    if (wakeFd >= 0) close(wakeFd);
    wakeFd = -1;
    posted.clear();
  }
  for (Listener& l : listeners) {
    if (l.Fd >= 0) close(l.Fd);
  }
  listeners.clear();
  for (int* fd : {&epollFd, &spareFd}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

CIOCPServer::Impl::Listener* CIOCPServer::Impl::ListenerOf(void* tag) {
  for (Listener& l : listeners) {
    if (tag == &l) return &l;
  }
  return nullptr;
}

int CIOCPServer::Impl::NextTimeoutMs(int64_t now) const {
  int64_t due = nextDeadlineScan;
  for (const Periodic& p : periodics) due = std::min(due, p.dueMs);
  if (!timers.empty()) due = std::min(due, timers.begin()->first);
  return static_cast<int>(std::clamp<int64_t>(due - now, 0, 1000));
}

void CIOCPServer::Impl::RunPosted() {
  {
    std::lock_guard<std::mutex> lock(postGuard);
    if (posted.empty()) return;
    runningTasks.swap(posted);
  }
  for (auto& task : runningTasks) {
    if (stopRequested.load()) break;  // tasks pending at stop are dropped
    task();
  }
  runningTasks.clear();
}

void CIOCPServer::Impl::RunDue(int64_t now) {
  // Index loop: a task may add another periodic task.
  for (size_t i = 0; i < periodics.size() && !stopRequested.load(); ++i) {
    Periodic& p = periodics[i];
    if (p.dueMs > now) continue;
    p.dueMs = now + p.intervalMs;  // a late loop does not fire a burst
    p.fn();
  }
  // Each due timer is taken out before it runs: it may set another.
  while (!timers.empty() && timers.begin()->first <= now && !stopRequested.load()) {
    std::function<void()> fn = std::move(timers.begin()->second);
    timers.erase(timers.begin());
    fn();
  }
  if (now >= nextDeadlineScan) {
    ExpireDeadlines(now);
    nextDeadlineScan = now + DeadlineScanMs;
  }
}

void CIOCPServer::Impl::NotifyDrained() {
  // By index: a notification may drain another connection (or this one again).
  for (size_t i = 0; i < drained.size(); ++i) {
    CConnection* c = drained[i];
    if (!c->Closing && !c->ReadPaused) owner.OnOutputDrained(c);
  }
  drained.clear();
}

void CIOCPServer::Impl::Run() {
  workerId.store(std::this_thread::get_id());
  // sendfile has no MSG_NOSIGNAL; a peer that vanished mid-download must not
  // kill the process. Blocking it here keeps the rest of the process as it was.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

  epoll_event events[EventsPerWait];
  while (!stopRequested.load()) {
    int n = epoll_wait(epollFd, events, EventsPerWait, NextTimeoutMs(MonotonicMs()));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;  // the epoll set is unusable; Stop still cleans up
    }
    const int64_t now = MonotonicMs();
    turnStartMs = now;
    for (int i = 0; i < n && !stopRequested.load(); ++i) {
      void* tag = events[i].data.ptr;
      if (Listener* l = ListenerOf(tag)) {
        AcceptAll(*l, now);
      } else if (tag == &wakeFd) {
        uint64_t count;
        (void)!read(wakeFd, &count, sizeof count);
      } else {
        HandleEvents(static_cast<CConnection*>(tag), events[i].events);
      }
    }
    RunPosted();
    RunDue(now);
    NotifyDrained();
    RecycleGraveyard();
  }

  for (Listener& l : listeners) {
    epoll_ctl(epollFd, EPOLL_CTL_DEL, l.Fd, nullptr);
    close(l.Fd);
    l.Fd = -1;
  }
  ShutAll();
  RecycleGraveyard();
  {
    std::lock_guard<std::mutex> lock(postGuard);
    posted.clear();
  }
  timers.clear();
  workerId.store(std::thread::id{});
}

CIOCPServer::CIOCPServer() : impl_(std::make_unique<Impl>(*this)) {}

CIOCPServer::~CIOCPServer() { Stop(); }

bool CIOCPServer::StartListening(const std::string& address, uint16_t port) {
  return StartListening(std::vector<ListenEndpoint>{{address, port, 0}});
}

bool CIOCPServer::StartListening(const std::vector<ListenEndpoint>& endpoints) {
  std::lock_guard<std::mutex> lock(impl_->lifecycle);
  Impl& m = *impl_;
  if (running_.load() || m.worker.joinable()) {
    lastError_ = "already listening";
    return false;
  }
  size_t places = 0;
  for (const ListenEndpoint& e : endpoints) places += e.MaxConnections;
  // Each place is a socket; the database, uploads, downloads and helpers
  // need their own descriptors beside them.
  net::RaiseDescriptorLimit(places + 1024);
  // Room for every place up front, so that a full house allocates nothing
  // more in the lists the loop keeps.
  m.live.reserve(2 * places);
  m.graveyard.reserve(places);
  m.scratch.reserve(places);
  m.drained.reserve(places);
  boundPorts_.clear();
  m.listeners.clear();
  m.listeners.reserve(endpoints.size());
  for (const ListenEndpoint& e : endpoints) {
    std::string error;
    int fd = net::OpenListener(e.Address, e.Port, error);
    if (fd < 0) {
      lastError_ = error;
      m.CloseDescriptors();
      return false;
    }
    m.listeners.push_back(Impl::Listener{fd, e.Tag, e.MaxConnections, 0});
    boundPorts_.emplace_back(e.Tag, net::LocalPort(fd));
  }
  m.epollFd = epoll_create1(EPOLL_CLOEXEC);
  int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  {
    std::lock_guard<std::mutex> postLock(m.postGuard);
    m.wakeFd = wake;
    m.posted.clear();  // nothing posted before the start runs
  }
  m.spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  bool registered = m.epollFd >= 0 && wake >= 0;
  for (Impl::Listener& l : m.listeners) {
    epoll_event listenEvent{};
    listenEvent.events = EPOLLIN;
    listenEvent.data.ptr = &l;
    registered = registered && epoll_ctl(m.epollFd, EPOLL_CTL_ADD, l.Fd, &listenEvent) == 0;
  }
  epoll_event wakeEvent{};
  wakeEvent.events = EPOLLIN;
  wakeEvent.data.ptr = &m.wakeFd;
  if (!registered || epoll_ctl(m.epollFd, EPOLL_CTL_ADD, wake, &wakeEvent) != 0) {
    lastError_ = std::string("event set: ") + std::strerror(errno);
    m.CloseDescriptors();
    return false;
  }
  if (!m.receiveBuffer) m.receiveBuffer = std::make_unique<char[]>(ReceiveBufferSize);
  const int64_t now = MonotonicMs();
  for (Impl::Periodic& p : m.periodics) p.dueMs = now + p.intervalMs;
  m.nextDeadlineScan = now + Impl::DeadlineScanMs;
  m.stopRequested.store(false);
  lastError_.clear();
  running_.store(true);
  m.worker = std::thread([&m] { m.Run(); });
  return true;
}

uint16_t CIOCPServer::BoundPort(int tag) const {
  for (const auto& [t, port] : boundPorts_) {
    if (t == tag) return port;
  }
  return 0;
}

void CIOCPServer::Stop() {
  if (impl_->OnWorker()) {
    // Joining ourselves would deadlock; the next Stop from outside joins.
    impl_->RequestStop();
    return;
  }
  std::lock_guard<std::mutex> lock(impl_->lifecycle);
  if (impl_->worker.joinable()) {
    impl_->RequestStop();
    impl_->worker.join();
    impl_->CloseDescriptors();
  }
  running_.store(false);
}

bool CIOCPServer::OnWorkerThread() const { return impl_->OnWorker(); }

void CIOCPServer::Post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(impl_->postGuard);
  if (impl_->wakeFd < 0) return;  // not running: nothing would ever run it
  impl_->posted.push_back(std::move(fn));
  uint64_t one = 1;
  (void)!write(impl_->wakeFd, &one, sizeof one);
}

void CIOCPServer::AddPeriodic(std::chrono::milliseconds interval, std::function<void()> fn) {
  const int64_t ms = std::max<int64_t>(1, interval.count());
  // Before the start the due time is set by StartListening.
  const int64_t due = running_.load() ? MonotonicMs() + ms : 0;
  impl_->periodics.push_back(Impl::Periodic{ms, due, std::move(fn)});
}

void CIOCPServer::RunAfter(std::chrono::milliseconds delay, std::function<void()> fn) {
  impl_->timers.emplace(MonotonicMs() + std::max<int64_t>(0, delay.count()), std::move(fn));
}

int64_t CIOCPServer::MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void CIOCPServer::OnConnectionOpened(CConnection*, const char*, size_t) {}
void CIOCPServer::OnConnectionClosing(CConnection*) {}
void CIOCPServer::OnConnectionFailed(CConnection*, int) {}
void CIOCPServer::OnDataReceived(CConnection*, const char*, size_t) {}
void CIOCPServer::OnDataSent(CConnection*, size_t) {}
void CIOCPServer::OnOutputDrained(CConnection*) {}
void CIOCPServer::OnConnectionReleased(CConnection*) {}

}  // namespace mervane
