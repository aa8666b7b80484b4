// A recording engine and a blocking loopback client for the engine tests.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/iocp_server.h"

namespace mervane::test {

using namespace std::chrono_literals;

struct Event {
  std::string Kind;  // open, data, closing, failed, released, drained
  uint64_t Serial = 0;
  std::string Data;
  int Error = 0;
};

// Records every notification; optional hooks run on the worker after the
// record is taken. Set hooks before StartListening.
class RecordingEngine : public CIOCPServer {
 public:
  ~RecordingEngine() override { Stop(); }  // before our members go

  std::function<void(CConnection*, std::string_view)> OnOpened;
  std::function<void(CConnection*, std::string_view)> OnData;
  std::function<void(CConnection*)> OnClosing;
  std::function<void(CConnection*)> OnReleased;
  std::function<void(CConnection*)> OnDrained;

  std::vector<Event> Events() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return events_;
  }
  std::vector<Event> EventsOf(uint64_t serial) const {
    std::vector<Event> out;
    for (Event& e : Events()) {
      if (e.Serial == serial) out.push_back(std::move(e));
    }
    return out;
  }
  // Opening bytes and every later read of one connection, joined.
  std::string ReceivedBy(uint64_t serial) const {
    std::string out;
    for (const Event& e : EventsOf(serial)) {
      if (e.Kind == "open" || e.Kind == "data") out += e.Data;
    }
    return out;
  }
  size_t Count(std::string_view kind) const {
    size_t n = 0;
    for (const Event& e : Events()) n += e.Kind == kind;
    return n;
  }
  // Serial of the n-th announced connection (0-based), waiting for it.
  uint64_t OpenedSerial(size_t n = 0, std::chrono::milliseconds timeout = 10s) {
    uint64_t serial = 0;
    WaitUntil(
        [&] {
          size_t seen = 0;
          for (const Event& e : events_) {
            if (e.Kind == "open" && seen++ == n) {
              serial = e.Serial;
              return true;
            }
          }
          return false;
        },
        timeout);
    return serial;
  }
  // Waits (generously) until pred holds; it runs under the record lock.
  bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s) {
    // Polls too: some conditions (live counts, pools) change without a report.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      changed_.wait_for(lock, 20ms);
    }
    return true;
  }
  // Until the bytes received by one connection reach `size`.
  bool WaitForReceived(uint64_t serial, size_t size, std::chrono::milliseconds timeout = 30s) {
    return WaitUntil(
        [&] {
          size_t got = 0;
          for (const Event& e : events_) {
            if (e.Serial == serial && (e.Kind == "open" || e.Kind == "data")) got += e.Data.size();
          }
          return got >= size;
        },
        timeout);
  }
  bool WaitForKind(uint64_t serial, std::string_view kind, std::chrono::milliseconds timeout = 10s) {
    return WaitUntil(
        [&] {
          for (const Event& e : events_) {
            if (e.Serial == serial && e.Kind == kind) return true;
          }
          return false;
        },
        timeout);
  }
  // Runs fn on the worker and waits for it.
  void OnWorker(std::function<void()> fn) {
    std::promise<void> done;
    Post([&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }
  // Two turns of the worker: whatever was ready for it when called (a
  // report still due on a socket) has been handled and recorded after them.
  void Settle() {
    OnWorker([] {});
    OnWorker([] {});
  }

 protected:
  // Each event is recorded after its callback has run, so a test that waits
  // for an event also sees what the callback did.
  void OnConnectionOpened(CConnection* c, const char* data, size_t len) override {
    if (OnOpened) OnOpened(c, std::string_view(data, len));
    Record({"open", c->Serial, std::string(data, len), 0});
  }
  void OnDataReceived(CConnection* c, const char* data, size_t len) override {
    if (OnData) OnData(c, std::string_view(data, len));
    Record({"data", c->Serial, std::string(data, len), 0});
  }
  void OnConnectionClosing(CConnection* c) override {
    if (OnClosing) OnClosing(c);
    Record({"closing", c->Serial, {}, 0});
  }
  void OnConnectionFailed(CConnection* c, int error) override { Record({"failed", c->Serial, {}, error}); }
  void OnOutputDrained(CConnection* c) override {
    if (OnDrained) OnDrained(c);
    Record({"drained", c->Serial, {}, 0});
  }
  void OnConnectionReleased(CConnection* c) override {
    if (OnReleased) OnReleased(c);
    Record({"released", c->Serial, {}, 0});
  }

 private:
  void Record(Event e) {
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      events_.push_back(std::move(e));
    }
    changed_.notify_all();
  }
  // Recursive, so a wait condition may use the public readers.
  mutable std::recursive_mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<Event> events_;
};

// A blocking loopback client.
struct Client {
  int Fd = -1;

  explicit Client(uint16_t port) {
    Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (Fd >= 0 && connect(Fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      close(Fd);
      Fd = -1;
    }
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connected() const { return Fd >= 0; }
  uint16_t LocalPort() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(Fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
  }
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = send(Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Up to `count` bytes, stopping early at end of stream or after `timeout`
  // without progress. Small reads on purpose: this is the slow reader.
  std::string Read(size_t count, std::chrono::milliseconds timeout = 10s, size_t chunk = 4096) {
    std::string out;
    std::string buffer(chunk, '\0');
    while (out.size() < count) {
      pollfd p{Fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) break;
      ssize_t n = recv(Fd, buffer.data(), std::min(chunk, count - out.size()), 0);
      if (n <= 0) break;
      out.append(buffer.data(), static_cast<size_t>(n));
    }
    return out;
  }
  // True when the server closed: end of stream or a reset, within timeout.
  bool SeesClose(std::chrono::milliseconds timeout = 10s) {
    char buffer[4096];
    for (;;) {
      pollfd p{Fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
      ssize_t n = recv(Fd, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
      if (n < 0) return false;
    }
  }
  void Close() {
    if (Fd >= 0) close(Fd);
    Fd = -1;
  }
  // Close with a reset instead of an orderly end.
  void Reset() {
    linger l{1, 0};
    setsockopt(Fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }
};

inline std::string Pattern(size_t size, unsigned seed = 1) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (char& ch : s) {
    x = x * 1103515245u + 12345u;
    ch = static_cast<char>(x >> 24);
  }
  return s;
}

// Soft descriptor limit at least `wanted`; false when the hard limit forbids.
inline bool EnsureDescriptors(rlim_t wanted) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
    limit.rlim_cur = wanted;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  }
  return true;
}

}  // namespace mervane::test
