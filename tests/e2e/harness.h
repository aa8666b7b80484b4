// Whole-server test support: a real `mervane serve` process on a scratch
// database and loopback port, and a blocking client that speaks its protocol.
#pragma once
#include <sys/types.h>

#include <json/json.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// Answers that many routes give, byte for byte.
inline const std::string kNullSuccess = R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,"resultData":null})";
inline const std::string kEmptyPoll = R"({"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,"resultData":[]})";
inline std::string Failure(const std::string& msg) {
  return R"({"resultCode":"2","resultMsg":")" + msg + R"(","resultTotal":0,"resultData":null})";
}
inline const std::string kNotLoggedIn = Failure("operation failure,not logged in");
inline const std::string kNoAuthority = Failure("operation failure,no authority for this function");
inline const std::string kInvalidParameter = Failure("operation failure,invalid parameter");

struct ServerOptions {
  bool Demo = true;                     // db init --demo
  std::vector<std::string> ExtraArgs;   // more serve flags
  std::string Listen = "127.0.0.1";
};

class ServerProcess {
 public:
  explicit ServerProcess(ServerOptions opts = {});
  ~ServerProcess();  // kills the server and removes its folder
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Sends sig and waits; returns the exit status (or 128+signal).
  int Stop(int sig, std::chrono::milliseconds timeout = 10s);
  // Starts it again on the same database, port and folder.
  void Restart();
  bool Alive();

  uint16_t Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  const std::string& Dir() const { return dir_; }
  const std::string& DbPath() const { return db_; }
  const std::string& WorkFolder() const { return work_; }
  const std::string& LogPath() const { return log_; }
  std::string Log() const;  // what the server wrote to stderr so far

 private:
  void Spawn();
  ServerOptions opts_;
  std::string dir_, db_, work_, log_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

struct Response {
  bool Ok = false;  // a whole response arrived
  std::string Head;
  std::string Body;
};
// True when the head holds this header line (given without its CR LF).
bool HasHeader(const Response& r, std::string_view line);

class Client;
// Sends a request with the "NOPOST" path, which the connection answers with
// IncorrectHTTPData and stays open, and returns the next answer. Answers come
// in order, so when that is the marker's, nothing else was answered before it:
// no waiting for a silence that proves nothing.
Response NextAfterMarker(Client& c);
inline constexpr std::string_view kMarkerAnswer =
    R"({"resultCode":"2","resultMsg":"IncorrectHTTPData","resultTotal":0,"resultData":null})";

class Client {
 public:
  // Connects to address:port (127.0.0.1 unless given), from bindAddress when
  // given (e.g. 127.0.0.2).
  explicit Client(uint16_t port, const std::string& bindAddress = "", const std::string& address = "127.0.0.1");
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connected() const { return fd_ >= 0; }
  void Send(std::string_view bytes);
  // Reads one "HTTP/1.1 200 OK" response by its Content-Length.
  Response Read(std::chrono::milliseconds timeout = 10s);
  // Reads exactly n bytes (raw download answers).
  std::string ReadExact(size_t n, std::chrono::milliseconds timeout = 10s);
  // True when the server closes the connection within the timeout (no more data).
  bool WaitClosed(std::chrono::milliseconds timeout = 5s);
  // True when nothing arrives within the timeout.
  bool Silent(std::chrono::milliseconds timeout = 500ms);
  // Bytes that arrived but no Read took (after WaitClosed: all the server sent).
  const std::string& Unread() const { return buffered_; }

  // Sends one request and returns the answer's body ("" when none came).
  std::string Post(std::string_view path, std::string_view userId, std::string_view body,
                   std::string_view net = "NET: tablet");
  // Logs in with the demo password; returns the answer's body.
  std::string Login(std::string_view userId, std::string_view password = "123456");

  int Fd() const { return fd_; }

  // A browser's cookie jar of one: the "name=value" of the last Set-Cookie
  // this client read, emptied by a removal ("name=; ... Max-Age=0").
  std::string Cookie;

 private:
  int fd_ = -1;
  std::string buffered_;
};

// The raw text of a POST request.
std::string Request(std::string_view path, std::string_view userId, std::string_view body,
                    std::string_view net = "NET: tablet");
// The same for the browsers' listener: POST /api<path> with a Host, NET: web
// and any extra header lines (each ending in CR LF).
std::string WebRequest(std::string_view path, std::string_view userId, std::string_view body,
                       std::string_view extra = "");
// The raw request with a "Cookie: cookie" line after its request line (as it
// is when cookie is empty).
std::string WithCookie(std::string raw, std::string_view cookie);

// Reads the database file directly (the server may be running: WAL allows it).
int64_t QueryInt(const std::string& dbPath, const std::string& sql);
std::vector<std::vector<std::string>> QueryRows(const std::string& dbPath, const std::string& sql);
void Exec(const std::string& dbPath, const std::string& sql);

// A loopback port that was free a moment ago.
uint16_t FreePort();

// What /proc tells of a process: a field of its status in KiB (VmRSS, VmHWM;
// -1 when unreadable), its open descriptors, the children of all its threads.
int64_t StatusKiB(pid_t pid, const std::string& field);
int OpenDescriptors(pid_t pid);
std::vector<int> ChildProcesses(pid_t pid);

// Lets this process open at least need files, asking for ask when it has
// fewer; false when the hard limit does not allow need.
bool RaiseFileLimit(uint64_t need, uint64_t ask);

// Every child process of the tests starts here: argv (PATH searched), with
// in, out and err as its stdin, stdout and stderr (-1: this process's own).
// Descriptors to keep from the child must be close-on-exec. Returns the pid.
pid_t Launch(const std::vector<std::string>& argv, int in = -1, int out = -1, int err = -1);
// Runs argv to its end, input on its stdin; its exit status (or 128+signal),
// stdout and stderr together into output.
int RunProgram(const std::vector<std::string>& argv, std::string* output = nullptr, const std::string& input = "");
// Runs the executable with arguments; returns the exit status and its output.
int RunMervane(const std::vector<std::string>& args, std::string* output = nullptr, const std::string& input = "");

// Starts prefix (e.g. {"ip", "netns", "exec", "ns1"}, may be empty), then the
// executable with args, stdout and stderr appended to logPath; returns the pid.
pid_t SpawnMervane(const std::vector<std::string>& prefix, const std::vector<std::string>& args,
                   const std::string& logPath);
// Waits for pid to end: its exit status (or 128+signal), or -2 when it did not
// end in time (it is then killed).
int WaitExit(pid_t pid, std::chrono::milliseconds timeout);

// Parses with jsoncpp's strict reader; Ok false when the text is not valid JSON.
struct ParsedJson {
  bool Ok = false;
  Json::Value Root;
  std::string Error;
};
ParsedJson ParseJson(const std::string& text);

// Value of a top-level JSON member as raw text (enough for assertions).
std::string JsonMember(const std::string& json, const std::string& key);

}  // namespace e2e
