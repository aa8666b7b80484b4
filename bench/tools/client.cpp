#include "client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace bench {

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Request(const std::string& path, const std::string& user, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nNET: wifi\r\nUSERID: " + user + "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string WebRequest(const std::string& path, const std::string& user, const std::string& cookie,
                       const std::string& body) {
  std::string r = "POST /api" + path + " HTTP/1.1\r\nHost: localhost\r\nNET: web\r\nUSERID: " + user +
                  "\r\nContent-Type: text/plain;charset=UTF-8\r\n";
  if (!cookie.empty()) r += "Cookie: " + cookie + "\r\n";
  return r + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string CookieOf(const std::string& head) {
  size_t at = head.find("\r\nSet-Cookie: ");
  if (at == std::string::npos) return "";
  at += 14;
  return head.substr(at, head.find_first_of(";\r", at) - at);
}

Pool::Pool() : ep_(epoll_create1(EPOLL_CLOEXEC)) {}

Pool::~Pool() {
  for (Conn* c : conns_) {
    if (c->Fd >= 0) close(c->Fd);
    delete c;
  }
  close(ep_);
}

Conn* Pool::Connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return nullptr;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  Conn* c = new Conn;
  c->Fd = fd;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.ptr = c;
  epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev);
  conns_.push_back(c);
  return c;
}

void Pool::Send(Conn* c, const std::string& request) {
  if (c->Dead) return;
  c->Out += request;
  c->Busy = true;
  c->SentAt = NowUs();
  Flush(c);
}

void Pool::Flush(Conn* c) {
  while (c->OutOff < c->Out.size()) {
    ssize_t n = send(c->Fd, c->Out.data() + c->OutOff, c->Out.size() - c->OutOff, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EAGAIN) {
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLOUT;
        ev.data.ptr = c;
        epoll_ctl(ep_, EPOLL_CTL_MOD, c->Fd, &ev);
        return;
      }
      c->Dead = true;
      c->Busy = false;
      return;
    }
    c->OutOff += static_cast<size_t>(n);
  }
  c->Out.clear();
  c->OutOff = 0;
}

void Pool::ReadSome(Conn* c) {
  char buf[65536];
  // A few reads per turn: a connection taking a large answer must not hold
  // up the others' answers (and their measured latency) in this one thread.
  for (int reads = 0; reads < 4; ++reads) {
    ssize_t n = recv(c->Fd, buf, sizeof buf, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN)) {
      c->Dead = true;
      c->Busy = false;
      return;
    }
    if (n < 0) break;
    c->In.append(buf, static_cast<size_t>(n));
  }
  while (true) {
    size_t end = c->In.find("\r\n\r\n");
    if (end == std::string::npos) return;
    size_t at = c->In.find("Content-Length: ");
    size_t len = at < end ? std::strtoul(c->In.c_str() + at + 16, nullptr, 10) : 0;
    const size_t need = end + 4 + len;
    if (c->In.size() < need) {
      // A large answer: room for all of it at once, not copied over and over.
      if (c->In.capacity() < need) c->In.reserve(need);
      return;
    }
    if (c->KeepHead) c->Head.assign(c->In, 0, end);
    std::string body;
    if (c->In.size() == need && len > (1u << 20)) {
      c->In.erase(0, end + 4);  // the usual case for a large answer: nothing after it
      body.swap(c->In);
    } else {
      body = c->In.substr(end + 4, len);
      c->In.erase(0, need);
    }
    c->Busy = false;
    if (c->OnAnswer) c->OnAnswer(*c, body, NowUs() - c->SentAt);
  }
}

void Pool::Pump(int timeoutMs) {
  epoll_event evs[256];
  int n = epoll_wait(ep_, evs, 256, timeoutMs);
  for (int i = 0; i < n; ++i) {
    Conn* c = static_cast<Conn*>(evs[i].data.ptr);
    if (evs[i].events & EPOLLOUT) {
      Flush(c);
      if (c->Out.empty()) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = c;
        epoll_ctl(ep_, EPOLL_CTL_MOD, c->Fd, &ev);
      }
    }
    if (evs[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) ReadSome(c);
  }
}

bool Pool::RunUntilIdle(int64_t deadlineUs) {
  while (NowUs() < deadlineUs) {
    bool busy = false;
    for (Conn* c : conns_) busy = busy || c->Busy;
    if (!busy) return true;
    Pump(5);
  }
  return false;
}

void Pool::RunFor(int64_t untilUs, const std::function<void()>& tick) {
  while (NowUs() < untilUs) {
    Pump(1);
    tick();
  }
}

void Pool::RunWhile(const std::function<bool()>& tick) {
  do {
    Pump(1);
  } while (tick());
}

size_t Pool::Dead() const {
  size_t n = 0;
  for (Conn* c : conns_) n += c->Dead;
  return n;
}

std::string Member(const std::string& json, const std::string& key) {
  std::string k = "\"" + key + "\":";
  size_t at = json.find(k);
  if (at == std::string::npos) return {};
  size_t i = at + k.size();
  if (i < json.size() && json[i] == '"') {
    size_t j = json.find('"', i + 1);
    return json.substr(i + 1, j - i - 1);
  }
  size_t j = json.find_first_of(",}]", i);
  return json.substr(i, j - i);
}

}  // namespace bench
