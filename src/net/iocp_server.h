// The connection engine: an epoll reactor with one worker thread that runs
// every notification, every timer and every posted task, so the subclass needs
// no locks for its request state.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace mervane {

// One piece of queued output: bytes, or a range of an open file (sent with
// sendfile and closed when done).
struct OutputItem {
  std::string Bytes;
  size_t Offset = 0;  // bytes already written (Bytes), or file offset (File)
  int FileFd = -1;
  uint64_t FileRemaining = 0;
};

struct CConnection {
  int Socket = -1;
  uint64_t Serial = 0;  // unique per accepted connection for the life of the process
  sockaddr_in LocalAddress{};
  sockaddr_in RemoteAddress{};
  std::string RemoteText;  // dotted IPv4 of the peer
  uint16_t RemotePort = 0;
  int ListenerTag = 0;  // Tag of the listener that accepted it
  bool Announced = false;  // OnConnectionOpened has run
  bool Closing = false;
  // Monotonic milliseconds after which the engine closes the connection; 0
  // means never. Set at accept; the subclass moves or clears it.
  int64_t Deadline = 0;
  std::deque<OutputItem> Output;
  size_t PendingOutputBytes = 0;   // in-memory bytes of Output
  uint64_t QueuedOutputBytes = 0;  // all of Output: in-memory bytes and what file ranges have left
  size_t QueuedFiles = 0;          // file ranges in Output, each holding a descriptor
  // Owned by the subclass: whatever per-connection state it keeps.
  std::shared_ptr<void> UserState;
  // The engine's own bookkeeping; the subclass leaves these alone.
  bool WriteArmed = false;       // EPOLLOUT is wanted
  bool ReadPaused = false;       // EPOLLIN is not wanted: the output is full
  uint32_t Interest = 0;         // the events registered with epoll
  bool ShutWhenDrained = false;  // ShutAfterSend was called
  int64_t OutputDeadline = 0;    // closed when the peer takes no output by then; 0 with nothing queued
  size_t ListenerSlot = 0;       // its listener's place in the engine
  // Read by the subclass: monotonic milliseconds of the engine turn in which
  // the last bytes were received.
  int64_t LastInputMs = 0;
};

// One listening address. Every connection it accepts carries its Tag, so a
// subclass can tell its listeners apart; the engine treats them all alike.
// Each has places of its own: with MaxConnections of its connections listed,
// the next one it accepts is closed at once, before anything is announced.
// The places a listener keeps unless told otherwise: the tablets' port's.
inline constexpr size_t kDefaultListenerPlaces = 2001;

struct ListenEndpoint {
  std::string Address;
  uint16_t Port = 0;
  int Tag = 0;
  size_t MaxConnections = kDefaultListenerPlaces;
};

// The name is the protocol's own; underneath it is an epoll loop.
class CIOCPServer {
 public:
  static constexpr int ConnectionLimit = 2000;  // 2,001 listed at most by a listener of the default places
  static constexpr int ConnectionPoolLimit = 100;
  static constexpr int BufferPoolLimit = 200;
  static constexpr size_t ReceiveBufferSize = 1024000;

  CIOCPServer();
  // Stops a running engine. A subclass must call Stop() in its own destructor:
  // by the time this one runs, its overrides are gone while the worker may
  // still be delivering notifications.
  virtual ~CIOCPServer();
  CIOCPServer(const CIOCPServer&) = delete;
  CIOCPServer& operator=(const CIOCPServer&) = delete;

  // Binds address:port (IPv4) and starts the worker. False when already
  // started or when binding fails (the reason in LastError()).
  bool StartListening(const std::string& address, uint16_t port);
  // The same for several listeners at once, all served by the one worker. All
  // are bound or none: one that cannot bind fails the start.
  bool StartListening(const std::vector<ListenEndpoint>& endpoints);
  // Closes every connection without OnConnectionClosing (OnConnectionReleased
  // still runs for each), ends the worker and returns once it has ended. Safe
  // when not running and twice. Called on the worker itself it only asks the
  // worker to end; the next Stop from another thread joins it.
  void Stop();
  bool Running() const { return running_.load(); }
  const std::string& LastError() const { return lastError_; }
  // The port the listener with this tag got (for port 0), or 0. Any thread
  // once started.
  uint16_t BoundPort(int tag = 0) const;

  // Worker thread only. Queues the bytes and writes what the socket takes;
  // the rest goes out as the socket drains. False when the connection is
  // closing or its pending output would pass MaxPendingOutput (it is then shut).
  bool SendBlock(CConnection* c, const char* data, size_t count);
  bool SendBlock(CConnection* c, std::string&& data);
  // first and then second as one block, in a pooled buffer: a short answer
  // and its head go out in one write without a string made for them.
  bool SendBlock(CConnection* c, std::string_view first, std::string_view second);
  // Takes ownership of fd; sends length bytes from offset with sendfile. The
  // descriptor stays open, and the length counts as queued, until sent.
  bool SendFileRange(CConnection* c, int fd, uint64_t offset, uint64_t length);
  // Back-pressure. A connection's output is full once QueuedOutputBytes
  // reaches OutputHighWater or QueuedFiles reaches MaxQueuedFiles; the engine
  // then stops reading from it (a hang-up or an error still surfaces through a
  // read) until the peer has taken enough that QueuedOutputBytes is at most
  // OutputLowWater and QueuedFiles below MaxQueuedFiles. Sends are never
  // refused for being full: a caller that produces answers on its own checks
  // OutputFull and waits for OnOutputDrained. Output the peer takes nothing of
  // for IdleTimeoutMs closes the connection. Worker thread only.
  bool OutputFull(const CConnection* c) const { return c->ReadPaused; }
  // Closes the connection at once (queued output is dropped).
  void ShutConnection(CConnection* c);
  // Closes once the queued output has been written.
  void ShutAfterSend(CConnection* c);
  // The live connection with this serial, or null. Worker thread only.
  CConnection* FindConnection(uint64_t serial);
  // Listed connections of every listener, announced or not yet; any thread.
  size_t LiveConnections() const;
  // Worker thread only: calls fn for every listed connection, closing ones
  // excluded. fn may close connections.
  void ForEachConnection(const std::function<void(CConnection*)>& fn);

  // Any thread: runs fn on the worker thread, in posting order. Dropped when
  // the engine is not running or is stopping.
  void Post(std::function<void()> fn);
  // Worker thread (or before start): runs fn on the worker every interval.
  void AddPeriodic(std::chrono::milliseconds interval, std::function<void()> fn);
  // Worker thread only: runs fn on the worker once, when delay has passed.
  // Dropped when the engine stops first.
  void RunAfter(std::chrono::milliseconds delay, std::function<void()> fn);

  static int64_t MonotonicMs();
  // True on the engine's worker thread (handy for asserts in callers).
  bool OnWorkerThread() const;

  // Settings; set before StartListening.
  int64_t IdleTimeoutMs = 60000;              // silent after connect / incomplete request / output not taken
  size_t MaxPendingOutput = 64u << 20;        // in-memory output a connection may hold: past it, shut
  uint64_t OutputHighWater = 1u << 20;        // queued output (file ranges by length) that stops reading
  uint64_t OutputLowWater = 256u << 10;       // ... and at or below which reading resumes
  size_t MaxQueuedFiles = 4;                  // file ranges (descriptors) queued per connection

  // Pool figures, for tests; any thread. Buffers are spare output strings of
  // up to 64 KiB kept for SendBlock(const char*, size_t).
  size_t PooledConnections() const;
  size_t PooledBuffers() const;

 protected:
  // Notifications, all on the worker thread.
  virtual void OnConnectionOpened(CConnection* c, const char* data, size_t len);
  virtual void OnConnectionClosing(CConnection* c);
  virtual void OnConnectionFailed(CConnection* c, int error);
  virtual void OnDataReceived(CConnection* c, const char* data, size_t len);
  virtual void OnDataSent(CConnection* c, size_t len);
  // A connection whose output was full has drained and is read from again.
  // Runs from the loop, never inside a send, so it may send at once; it may
  // come more than once per drain.
  virtual void OnOutputDrained(CConnection* c);
  // Every connection that was announced, once, just before its record is
  // recycled, whatever closed it (peer, error, idle, limit, Stop).
  virtual void OnConnectionReleased(CConnection* c);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<bool> running_{false};
  std::string lastError_;
  std::vector<std::pair<int, uint16_t>> boundPorts_;  // tag, port
};

}  // namespace mervane
