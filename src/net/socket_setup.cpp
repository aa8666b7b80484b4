#include "net/socket_setup.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace mervane::net {

namespace {

std::string Describe(const char* what, const std::string& address, uint16_t port, int error) {
  std::string text = what;
  text += ' ';
  text += address.empty() ? "0.0.0.0" : address;
  text += ':';
  text += std::to_string(port);
  text += ": ";
  std::string reason = std::strerror(error);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return text + reason;
}

void SetInt(int fd, int level, int name, int value) {
  // Failing to tune a socket is not worth refusing the client over.
  (void)setsockopt(fd, level, name, &value, sizeof value);
}

}  // namespace

int OpenListener(const std::string& address, uint16_t port, std::string& error) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (address.empty()) {
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
  } else if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    error = "not an IPv4 address: " + address;
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = Describe("socket for", address, port, errno);
    return -1;
  }
  SetInt(fd, SOL_SOCKET, SO_REUSEADDR, 1);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    error = Describe("bind", address, port, errno);
    close(fd);
    return -1;
  }
  if (listen(fd, ListenBacklog) != 0) {
    error = Describe("listen", address, port, errno);
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t LocalPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

void TuneAcceptedSocket(int fd) {
  SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, 60);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, 10);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPCNT, 5);
  SetInt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
}

uint64_t RaiseDescriptorLimit(uint64_t need) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  // An unlimited hard limit is still capped by the kernel's nr_open.
  const rlim_t hard = limit.rlim_max == RLIM_INFINITY ? rlim_t{1} << 20 : limit.rlim_max;
  if (hard < need) {
    // Only a privileged process may; otherwise the hard limit is what there is.
    rlimit raised{static_cast<rlim_t>(need), static_cast<rlim_t>(need)};
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return need;
  }
  if (limit.rlim_cur < hard) {
    rlimit lifted{hard, limit.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &lifted) == 0) return hard;
  }
  return limit.rlim_cur;
}

std::string AddressText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr) return {};
  return text;
}

}  // namespace mervane::net
