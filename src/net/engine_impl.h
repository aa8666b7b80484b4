// The engine's private state. Everything here is touched by the worker thread
// only, except where a member says otherwise.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/iocp_server.h"

namespace mervane {

struct CIOCPServer::Impl {
  explicit Impl(CIOCPServer& owner);
  ~Impl();

  // How often connection deadlines are looked at.
  static constexpr int64_t DeadlineScanMs = 250;
  // Spare output strings larger than this are freed rather than pooled, so the
  // pool cannot pin more than BufferPoolLimit * 64 KiB.
  static constexpr size_t MaxPooledCapacity = 64 * 1024;
  static constexpr int EventsPerWait = 256;

  CIOCPServer& owner;

  // Lifecycle; StartListening and Stop hold `lifecycle`.
  std::mutex lifecycle;
  std::thread worker;
  std::atomic<std::thread::id> workerId{};
  std::atomic<bool> stopRequested{false};
  struct Listener {
    int Fd = -1;
    int Tag = 0;
    size_t MaxConnections = 0;
    size_t Live = 0;  // its connections listed now
  };
  // Filled before the worker starts and not resized while it runs: epoll
  // events point at the entries.
  std::vector<Listener> listeners;
  int epollFd = -1;
  int spareFd = -1;  // given up to shed one client when descriptors run out

  // Posted tasks; `postGuard` also guards wakeFd, so Post never writes to a
  // descriptor Stop has closed.
  std::mutex postGuard;
  int wakeFd = -1;
  std::vector<std::function<void()>> posted;
  std::vector<std::function<void()>> runningTasks;  // worker's side of the swap

  struct Periodic {
    int64_t intervalMs;
    int64_t dueMs;
    std::function<void()> fn;
  };
  std::deque<Periodic> periodics;  // a deque, so a task may add one while running
  std::multimap<int64_t, std::function<void()>> timers;  // RunAfter, by due time
  int64_t nextDeadlineScan = 0;
  // The clock when the last wait returned: what that turn's input is stamped
  // with, rather than a clock read for every recv.
  int64_t turnStartMs = 0;

  // The one receive buffer every read goes through.
  std::unique_ptr<char[]> receiveBuffer;
  std::unique_ptr<char[]> discardBuffer;  // for input after ShutAfterSend

  std::unordered_map<uint64_t, CConnection*> live;
  std::atomic<size_t> liveCount{0};
  // Shut during this loop turn; released and recycled at its end, so a record
  // is never reused while a notification or an event still refers to it.
  std::vector<CConnection*> graveyard;
  std::vector<CConnection*> scratch;  // deadline scan and shutdown
  std::vector<CConnection*> eachScratch;  // ForEachConnection (a nested call gets its own)
  std::vector<CConnection*> connectionPool;
  std::atomic<size_t> pooledConnections{0};
  std::vector<std::string> bufferPool;
  std::atomic<size_t> pooledBuffers{0};
  CConnection* inDataSent = nullptr;  // OnDataSent of this one is running
  // Drained from full during this turn; told at its end (OnOutputDrained).
  std::vector<CConnection*> drained;

  bool OnWorker() const { return workerId.load() == std::this_thread::get_id(); }
  void RequestStop();
  void CloseDescriptors();
  Listener* ListenerOf(void* tag);

  // iocp_server.cpp: the loop.
  void Run();
  int NextTimeoutMs(int64_t now) const;
  void RunPosted();
  void RunDue(int64_t now);
  void NotifyDrained();

  // engine_connections.cpp: records, reads, closing.
  void AcceptAll(Listener& l, int64_t now);
  bool ShedOneClient(int listenFd);
  void HandleEvents(CConnection* c, uint32_t events);
  void Read(CConnection* c);
  void DiscardInput(CConnection* c);
  void Fail(CConnection* c, int error);
  void Shut(CConnection* c);
  void ShutAll();
  void ExpireDeadlines(int64_t now);
  void RecycleGraveyard();
  CConnection* TakeRecord();
  void ReturnRecord(CConnection* c);

  // engine_output.cpp: the send queue.
  enum class FlushFrom { Event, Caller };
  bool Admit(CConnection* c, size_t count);
  bool Enqueue(CConnection* c, OutputItem&& item);
  bool Flush(CConnection* c, FlushFrom from);
  void Consume(CConnection* c, size_t written);
  void ApplyInterest(CConnection* c);
  // After the queue changed (or a write failed): EPOLLOUT, the output
  // deadline and back-pressure.
  void SettleOutput(CConnection* c, bool progressed);
  void ReleaseOutput(CConnection* c);
  std::string TakeBuffer();
  void ReturnBuffer(std::string&& s);
};

}  // namespace mervane
