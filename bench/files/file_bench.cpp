// Upload and download throughput of one large file over loopback, with the
// server's peak resident memory after each phase.
//   file_bench --port P --pid SERVER_PID [--mb 100] [--rounds 3] [--user t1] [--web 1]
// Built and run by bench/files/run.sh. With --web, P is the browsers' port:
// a staff account signs in there and sends the file as a console does (its
// body streamed to the work folder), then downloads it as a page does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr size_t kChunk = 1 << 20;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long StatusKb(int pid, const char* key) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key) + 1, nullptr, 10);
  return -1;
}

int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("connect");
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

void SendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) throw std::runtime_error("send");
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void RecvAll(int fd, char* p, size_t n) {
  while (n > 0) {
    ssize_t r = recv(fd, p, n, 0);
    if (r <= 0) throw std::runtime_error("connection closed");
    p += r;
    n -= static_cast<size_t>(r);
  }
}

std::string Request(const std::string& path, const std::string& user, const std::string& body) {
  return "POST " + path + " HTTP/1.1\r\nNET: bench\r\nUSERID: " + user + "\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One answer's body, read by its Content-Length.
std::string ReadAnswer(int fd) {
  std::string head;
  char c;
  while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
    RecvAll(fd, &c, 1);
    head.push_back(c);
  }
  size_t at = head.find("Content-Length: ");
  std::string body(std::stoul(head.substr(at + 16)), '\0');
  RecvAll(fd, body.data(), body.size());
  return body;
}

// The browsers' form: POST /api<path> with a Host, the session cookie and any query.
std::string WebRequest(const std::string& target, const std::string& user, const std::string& cookie,
                       size_t length) {
  return "POST /api" + target + " HTTP/1.1\r\nHost: localhost\r\nNET: bench\r\nUSERID: " + user +
         (cookie.empty() ? "" : "\r\nCookie: " + cookie) + "\r\nContent-Length: " + std::to_string(length) +
         "\r\n\r\n";
}

// A browser's answer head (up to its blank line) and the length it announces.
size_t ReadHead(int fd, std::string* cookie = nullptr) {
  std::string head;
  char c;
  while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
    RecvAll(fd, &c, 1);
    head.push_back(c);
  }
  if (cookie) {
    size_t at = head.find("Set-Cookie: ");
    if (at == std::string::npos) throw std::runtime_error("no cookie: " + head);
    *cookie = head.substr(at + 12, head.find(';', at) - at - 12);
  }
  size_t at = head.find("Content-Length: ");
  return std::stoul(head.substr(at + 16));
}

// The value of "key":"text" in an answer.
std::string Member(const std::string& json, const std::string& key) {
  size_t at = json.find("\"" + key + "\":\"");
  if (at == std::string::npos) throw std::runtime_error("unexpected answer: " + json);
  at += key.size() + 4;
  return json.substr(at, json.find('"', at) - at);
}

// resultData of {"...":..,"resultData":"text"}
std::string ResultData(const std::string& json) {
  size_t at = json.find("\"resultData\":\"");
  if (at == std::string::npos) throw std::runtime_error("unexpected answer: " + json);
  at += 14;
  return json.substr(at, json.find('"', at) - at);
}

// The file: one random chunk repeated, each copy stamped with its index so
// that misplaced chunks show.
void Stamp(std::vector<char>& chunk, uint64_t index) { std::memcpy(chunk.data(), &index, sizeof index); }

}  // namespace

int main(int argc, char** argv) {
  int port = 0, pid = 0, rounds = 3;
  size_t mb = 100;
  std::string user = "t1";
  bool web = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--port") port = std::stoi(v);
    else if (k == "--pid") pid = std::stoi(v);
    else if (k == "--mb") mb = std::stoul(v);
    else if (k == "--rounds") rounds = std::stoi(v);
    else if (k == "--user") user = v;
    else if (k == "--web") web = v == "1";
  }
  if (!port || !pid) {
    std::fprintf(stderr, "usage: file_bench --port P --pid SERVER_PID [--mb 100] [--rounds 3] [--user t1]\n");
    return 2;
  }
  const size_t size = mb * kChunk;
  std::vector<char> chunk(kChunk), got(kChunk);
  srand(7);
  for (char& b : chunk) b = static_cast<char>(rand());

  int fd = Connect(port);
  std::string cookie;
  const std::string credentials = "userid=" + user + "&password=123456";
  std::string req = web ? WebRequest("/Account/Login", user, "", credentials.size()) + credentials
                        : Request("/Account/Login", user, credentials);
  SendAll(fd, req.data(), req.size());
  std::string login;
  if (web) {
    login.resize(ReadHead(fd, &cookie));
    RecvAll(fd, login.data(), login.size());
  } else {
    login = ReadAnswer(fd);
  }
  if (login.find("\"resultCode\":\"1\"") == std::string::npos) {
    std::fprintf(stderr, "login failed: %s\n", login.c_str());
    return 1;
  }
  std::printf("server VmHWM before: %ld kB\n", StatusKb(pid, "VmHWM"));

  double bestUp = 0, bestDown = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string name = "bench" + std::to_string(round) + ".bin";
    req = web ? WebRequest("/Upload/WebFile?userlist=" + user + "&name=" + name, user, cookie, size)
              : Request("/Upload/Picture", user, name + "&" + std::to_string(size));
    double t0 = Now();
    SendAll(fd, req.data(), req.size());
    for (uint64_t i = 0; i < mb; ++i) {
      Stamp(chunk, i);
      SendAll(fd, chunk.data(), kChunk);
    }
    std::string answer;
    if (web) {
      answer.resize(ReadHead(fd));
      RecvAll(fd, answer.data(), answer.size());
    } else {
      answer = ReadAnswer(fd);
    }
    const std::string path = web ? Member(answer, "fileurl") : ResultData(answer);
    double up = static_cast<double>(size) / (Now() - t0) / 1e6;
    long hwmUp = StatusKb(pid, "VmHWM");

    req = web ? WebRequest("/Download/PostFile", user, cookie, path.size()) + path
              : Request("/Download/PostFile", user, path);
    t0 = Now();
    SendAll(fd, req.data(), req.size());
    if (web) {
      if (ReadHead(fd) != size) throw std::runtime_error("bad length");
    } else {
      char block[60];
      RecvAll(fd, block, sizeof block);
      if (std::strtoull(block + 8, nullptr, 10) != size) throw std::runtime_error(std::string("bad block: ") + block);
    }
    for (uint64_t i = 0; i < mb; ++i) {
      RecvAll(fd, got.data(), kChunk);
      Stamp(chunk, i);
      if (std::memcmp(got.data(), chunk.data(), kChunk) != 0) throw std::runtime_error("downloaded bytes differ");
    }
    double down = static_cast<double>(size) / (Now() - t0) / 1e6;
    long hwmDown = StatusKb(pid, "VmHWM");
    std::printf("round %d: %zu MB upload %.0f MB/s, download %.0f MB/s; server VmHWM %ld kB after upload, %ld kB after download\n",
                round + 1, mb, up, down, hwmUp, hwmDown);
    std::fflush(stdout);
    bestUp = std::max(bestUp, up);
    bestDown = std::max(bestDown, down);
  }
  std::printf("best: upload %.0f MB/s, download %.0f MB/s; server VmHWM %ld kB, VmRSS %ld kB\n", bestUp, bestDown,
              StatusKb(pid, "VmHWM"), StatusKb(pid, "VmRSS"));
  close(fd);
  return 0;
}
