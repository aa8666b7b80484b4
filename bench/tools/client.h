// A small many-connection client for the benchmarks: nonblocking sockets on
// one epoll, each connection with its queue of requests and a callback per answer.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

int64_t NowUs();
std::string Request(const std::string& path, const std::string& user, const std::string& body);
// The same route as a student page sends it through the browsers' listener.
std::string WebRequest(const std::string& path, const std::string& user, const std::string& cookie,
                       const std::string& body);
// The "name=value" of the first Set-Cookie field of an answer's head, or "".
std::string CookieOf(const std::string& head);

struct Conn {
  int Fd = -1;
  std::string Out;
  size_t OutOff = 0;
  std::string In;
  bool KeepHead = false;  // keep each answer's head in Head (for its cookie)
  std::string Head;
  int64_t SentAt = 0;  // when the request in flight was written
  bool Busy = false;
  bool Dead = false;
  std::function<void(Conn&, const std::string& body, int64_t latencyUs)> OnAnswer;
  void* User = nullptr;
};

class Pool {
 public:
  Pool();
  ~Pool();
  // Connects (blocking connect, then nonblocking); null on failure.
  Conn* Connect(uint16_t port);
  void Send(Conn* c, const std::string& request);
  // Runs until no connection is busy or the deadline (µs) passes; returns false on timeout.
  bool RunUntilIdle(int64_t deadlineUs);
  // Runs for a while, calling tick every ~1 ms.
  void RunFor(int64_t untilUs, const std::function<void()>& tick);
  // Runs, calling tick every ~1 ms, until tick returns false.
  void RunWhile(const std::function<bool()>& tick);
  std::vector<Conn*>& All() { return conns_; }
  size_t Dead() const;

 private:
  void Pump(int timeoutMs);
  void Flush(Conn* c);
  void ReadSome(Conn* c);
  int ep_;
  std::vector<Conn*> conns_;
};

std::string Member(const std::string& json, const std::string& key);

}  // namespace bench
