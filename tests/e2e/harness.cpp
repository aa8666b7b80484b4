#include "e2e/harness.h"
#include "scratch_folder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef MERVANE_BINARY
#define MERVANE_BINARY "mervane"
#endif

namespace e2e {

namespace {

// The machine's own settings file (an installed package's) must not reach the
// servers and commands that the tests start.
const bool kNoDefaultSettings = setenv("MERVANE_CONFIG", "", 1) == 0;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

uint16_t FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

int64_t StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1));
  return -1;
}

int OpenDescriptors(pid_t pid) {
  int n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

std::vector<int> ChildProcesses(pid_t pid) {
  std::vector<int> out;
  for (auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream f(task.path() / "children");
    int child;
    while (f >> child) out.push_back(child);
  }
  return out;
}

bool RaiseFileLimit(uint64_t need, uint64_t ask) {
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_cur < need) {
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, ask);
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  return lim.rlim_cur >= need;
}

pid_t Launch(const std::vector<std::string>& argv, int in, int out, int err) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (in >= 0) dup2(in, 0);
    if (out >= 0) dup2(out, 1);
    if (err >= 0) dup2(err, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

int RunProgram(const std::vector<std::string>& argv, std::string* output, const std::string& input) {
  // Close-on-exec, so the child holds no end it does not use (its stdin ends).
  int out[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_t pid = Launch(argv, in[0], out[1], out[1]);
  close(in[0]);
  close(out[1]);
  if (!input.empty()) (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunMervane(const std::vector<std::string>& args, std::string* output, const std::string& input) {
  std::vector<std::string> all = {MERVANE_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(all, output, input);
}

pid_t SpawnMervane(const std::vector<std::string>& prefix, const std::vector<std::string>& args,
                   const std::string& logPath) {
  std::vector<std::string> all = prefix;
  all.push_back(MERVANE_BINARY);
  all.insert(all.end(), args.begin(), args.end());
  int logFd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  pid_t pid = Launch(all, -1, logFd, logFd);
  if (logFd >= 0) close(logFd);
  return pid;
}

int WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
  int64_t until = NowMs() + timeout.count();
  int status = 0;
  while (NowMs() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(10ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2;
}

ServerProcess::ServerProcess(ServerOptions opts) : opts_(std::move(opts)) {
  dir_ = NewScratchFolder("e2e");
  db_ = dir_ + "/TavrinDb.db";
  work_ = dir_ + "/work";
  log_ = dir_ + "/server.log";
  std::vector<std::string> init = {"db", "init", "--db", db_};
  if (opts_.Demo) init.push_back("--demo");
  std::string out;
  if (RunMervane(init, &out) != 0) throw std::runtime_error("db init failed: " + out);
  port_ = FreePort();
  Spawn();
}

void ServerProcess::Spawn() {
  std::vector<std::string> args = {"serve", "--db", db_, "--port", std::to_string(port_), "--listen", opts_.Listen,
                                   "--work-folder", work_, "--network", "always", "--log-level", "debug"};
  // Parallel servers must not race for the browsers' default port.
  if (std::find(opts_.ExtraArgs.begin(), opts_.ExtraArgs.end(), "--web-port") == opts_.ExtraArgs.end())
    args.insert(args.end(), {"--web-port", "0"});
  args.insert(args.end(), opts_.ExtraArgs.begin(), opts_.ExtraArgs.end());
  pid_ = SpawnMervane({}, args, log_);
  // Ready once it accepts connections.
  int64_t until = NowMs() + 10000;
  while (NowMs() < until) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (ok) return;
    if (!Alive()) throw std::runtime_error("server exited at start: " + Log());
    std::this_thread::sleep_for(20ms);
  }
  throw std::runtime_error("server did not start listening: " + Log());
}

bool ServerProcess::Alive() {
  if (pid_ <= 0) return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

int ServerProcess::Stop(int sig, std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  kill(pid_, sig);
  int64_t until = NowMs() + timeout.count();
  int status = 0;
  while (NowMs() < until) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(10ms);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return -2;  // did not stop in time
}

void ServerProcess::Restart() {
  if (pid_ > 0) Stop(SIGTERM);
  Spawn();
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string ServerProcess::Log() const {
  std::ifstream f(log_);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

Client::Client(uint16_t port, const std::string& bindAddress, const std::string& address) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (!bindAddress.empty()) {
    sockaddr_in b{};
    b.sin_family = AF_INET;
    inet_pton(AF_INET, bindAddress.c_str(), &b.sin_addr);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

Client::~Client() {
  if (fd_ >= 0) close(fd_);
}

void Client::Send(std::string_view bytes) {
  size_t off = 0;
  while (off < bytes.size() && fd_ >= 0) {
    ssize_t n = send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

namespace {
// Reads more bytes into buf; false on close, error or timeout.
bool Fill(int fd, std::string& buf, int64_t until) {
  while (true) {
    int64_t left = until - NowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r <= 0) return false;
    char tmp[65536];
    ssize_t n = recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf.append(tmp, static_cast<size_t>(n));
    return true;
  }
}
}  // namespace

Response Client::Read(std::chrono::milliseconds timeout) {
  Response r;
  int64_t until = NowMs() + timeout.count();
  size_t end;
  while ((end = buffered_.find("\r\n\r\n")) == std::string::npos)
    if (!Fill(fd_, buffered_, until)) return r;
  r.Head = buffered_.substr(0, end + 4);
  size_t at = r.Head.find("Content-Length: ");
  size_t length = at == std::string::npos ? 0 : std::stoul(r.Head.substr(at + 16));
  while (buffered_.size() < end + 4 + length)
    if (!Fill(fd_, buffered_, until)) return r;
  r.Body = buffered_.substr(end + 4, length);
  buffered_.erase(0, end + 4 + length);
  r.Ok = true;
  if (size_t set = r.Head.find("\r\nSet-Cookie: "); set != std::string::npos) {
    set += 14;
    std::string pair = r.Head.substr(set, r.Head.find_first_of(";\r", set) - set);
    Cookie = pair.back() == '=' ? std::string() : pair;
  }
  return r;
}

std::string Client::ReadExact(size_t n, std::chrono::milliseconds timeout) {
  int64_t until = NowMs() + timeout.count();
  while (buffered_.size() < n)
    if (!Fill(fd_, buffered_, until)) break;
  std::string out = buffered_.substr(0, std::min(n, buffered_.size()));
  buffered_.erase(0, out.size());
  return out;
}

bool Client::WaitClosed(std::chrono::milliseconds timeout) {
  int64_t until = NowMs() + timeout.count();
  while (NowMs() < until) {
    pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(std::max<int64_t>(1, until - NowMs())));
    if (r <= 0) continue;
    char tmp[65536];
    ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) return true;
    buffered_.append(tmp, static_cast<size_t>(n));
  }
  return false;
}

bool Client::Silent(std::chrono::milliseconds timeout) {
  if (!buffered_.empty()) return false;
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, static_cast<int>(timeout.count())) == 0;
}

std::string Request(std::string_view path, std::string_view userId, std::string_view body, std::string_view net) {
  std::string r = "POST ";
  r += path;
  r += " HTTP/1.1\r\n";
  r += net;
  r += "\r\nUSERID: ";
  r += userId;
  r += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  r += body;
  return r;
}

Response NextAfterMarker(Client& c) {
  c.Send(Request("NOPOST", "marker", ""));
  return c.Read();
}

bool HasHeader(const Response& r, std::string_view line) {
  return r.Head.find(std::string(line) + "\r\n") != std::string::npos;
}

std::string WebRequest(std::string_view path, std::string_view userId, std::string_view body,
                       std::string_view extra) {
  return "POST /api" + std::string(path) + " HTTP/1.1\r\nHost: localhost\r\nNET: web\r\nUSERID: " +
         std::string(userId) + "\r\n" + std::string(extra) + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + std::string(body);
}

std::string WithCookie(std::string raw, std::string_view cookie) {
  if (cookie.empty()) return raw;
  size_t line = raw.find("\r\n");
  if (line == std::string::npos) return raw;
  raw.insert(line + 2, "Cookie: " + std::string(cookie) + "\r\n");
  return raw;
}

std::string Client::Post(std::string_view path, std::string_view userId, std::string_view body, std::string_view net) {
  Send(Request(path, userId, body, net));
  return Read().Body;
}

std::string Client::Login(std::string_view userId, std::string_view password) {
  return Post("/Account/Login", userId, "userid=" + std::string(userId) + "&password=" + std::string(password));
}

namespace {
sqlite3* OpenDb(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot open " + path);
  sqlite3_busy_timeout(db, 5000);
  return db;
}
}  // namespace

std::vector<std::vector<std::string>> QueryRows(const std::string& dbPath, const std::string& sql) {
  sqlite3* db = OpenDb(dbPath);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::string e = sqlite3_errmsg(db);
    sqlite3_close(db);
    throw std::runtime_error(e + ": " + sql);
  }
  std::vector<std::vector<std::string>> rows;
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const unsigned char* t = sqlite3_column_text(st, i);
      row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

int64_t QueryInt(const std::string& dbPath, const std::string& sql) {
  auto rows = QueryRows(dbPath, sql);
  if (rows.empty() || rows[0].empty()) return 0;
  return std::stoll(rows[0][0].empty() ? "0" : rows[0][0]);
}

void Exec(const std::string& dbPath, const std::string& sql) {
  sqlite3* db = OpenDb(dbPath);
  char* err = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  std::string e = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(e + ": " + sql);
}

ParsedJson ParseJson(const std::string& text) {
  ParsedJson out;
  Json::CharReaderBuilder b;
  Json::CharReaderBuilder::strictMode(&b.settings_);
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  out.Ok = reader->parse(text.data(), text.data() + text.size(), &out.Root, &out.Error);
  return out;
}

std::string JsonMember(const std::string& json, const std::string& key) {
  std::string k = "\"" + key + "\":";
  size_t at = json.find(k);
  if (at == std::string::npos) return {};
  size_t i = at + k.size();
  if (i >= json.size()) return {};
  if (json[i] == '"') {
    size_t j = i + 1;
    while (j < json.size() && json[j] != '"') j += json[j] == '\\' ? 2 : 1;
    return json.substr(i + 1, j - i - 1);
  }
  int depth = 0;
  size_t j = i;
  for (; j < json.size(); ++j) {
    char c = json[j];
    if (c == '"') {
      ++j;
      while (j < json.size() && json[j] != '"') j += json[j] == '\\' ? 2 : 1;
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      if (depth == 0) break;
      --depth;
    }
    if (c == ',' && depth == 0) break;
  }
  return json.substr(i, j - i);
}

}  // namespace e2e
