#include "service/watchdog.h"

#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "base/log.h"
#include "db/accounts.h"
#include "front/my_server.h"
#include "service/network.h"
#include "service/work_folder.h"
#include "web/web_front.h"

namespace mervane {

std::atomic<bool> RunFlag{true};
std::unique_ptr<CMyServer> TheServer;
std::thread WatchdogThread;

namespace {

std::mutex g_wakeMutex;
std::condition_variable g_wake;

// A failure that repeats every second is logged when it starts, not each time.
struct Streak {
  bool Logged = false;
  void Report(const std::string& text) {
    if (!Logged) LogError("%s; trying again every second", text.c_str());
    else LogDebug("%s", text.c_str());
    Logged = true;
  }
};
Streak g_buildFailure, g_bindFailure, g_networkDown;

void Status(const std::string& text) { sd_notifyf(0, "STATUS=%s", text.c_str()); }

std::string Where(const Settings& s, uint16_t port) { return s.Listen + ":" + std::to_string(port); }

// Builds a server: a fresh database connection and an empty peer table. The
// account flags are reset before it listens, so that no login handled at once
// is undone by the reset. Returns what failed, or "".
std::string TryBuild(const Settings& s, std::unique_ptr<CMyServer>& built) {
  // The caller's one line a streak says what failed; the database layer's own
  // lines for the same failure would repeat it every second.
  LogErrorsAsDebug quiet;
  std::string error = DatabaseNotWritable(s.Db);
  if (!error.empty()) return "database " + s.Db + " is not writable: " + error;
  auto server = std::make_unique<CMyServer>(s);
  if (!server->OpenDatabase(&error)) return error;
  try {
    ResetAccountFlags(server->Db);
  } catch (const DbError& e) {
    return "cannot reset the account flags in " + s.Db + ": " + e.Reason();
  }
  built = std::move(server);
  return {};
}

}  // namespace

FolderOutcome PrepareFolders(CMyServer& server) {
  server.WorkFolder = server.Config.WorkFolder;
  return PrepareFolders(server.WorkFolder, server.Config.Db);
}

namespace {

void BuildServer(const Settings& s) {
  std::unique_ptr<CMyServer> server;
  std::string error = TryBuild(s, server);
  if (!error.empty()) {
    g_buildFailure.Report(error);
    Status(error);
    return;
  }
  g_buildFailure.Logged = false;
  LogInfo("network up: server built (database %s, work folder %s)", s.Db.c_str(), s.WorkFolder.c_str());
  PrepareFolders(*server);
  TheServer = std::move(server);
}

void Listen(const Settings& s) {
  if (TheServer->StartListening()) {
    g_bindFailure.Logged = false;
    LogInfo("listening on %s", Where(s, TheServer->BoundPort()).c_str());
    Status(ServingStatus(s, TheServer->BoundPort(), TheServer->BoundPort(kWebListenerTag)));
    return;
  }
  g_bindFailure.Report("cannot listen on " + Where(s, s.Port) + ": " + TheServer->LastError());
  Status("cannot listen on " + Where(s, s.Port) + ": " + TheServer->LastError());
}

}  // namespace

std::string ServingStatus(const Settings& s, uint16_t port, uint16_t webPort) {
  std::string text = "serving tablets on " + Where(s, port);
  if (webPort != 0) text += ", browsers on " + s.WebListen + ":" + std::to_string(webPort);
  return text;
}

std::string DatabaseNotWritable(const std::string& db) {
  auto writable = [](const std::string& path) { return access(path.c_str(), W_OK) == 0; };
  if (!writable(db)) return errno == ENOENT ? "" : std::string("the file: ") + std::strerror(errno);
  for (const char* side : {"-wal", "-shm"})
    if (access((db + side).c_str(), F_OK) == 0 && !writable(db + side))
      return "its " + std::string(side + 1) + " file " + db + side + ": " + std::strerror(errno);
  // The -wal and -shm files are made in the database's folder when missing.
  auto slash = db.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : db.substr(0, slash);
  int err = access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
  if (err != 0 && (access((db + "-wal").c_str(), F_OK) != 0 || access((db + "-shm").c_str(), F_OK) != 0))
    return "its folder " + folder + ", where its -wal and -shm files go: " + std::strerror(err);
  return {};
}

void WatchdogTick(const Settings& s, bool networkUp) {
  if (networkUp) {
    g_networkDown.Logged = false;
    if (!TheServer) BuildServer(s);
    // A failed bind is retried on the same server: its database, flags and
    // folder are ready, and nothing has been served yet.
    if (TheServer && !TheServer->Running()) Listen(s);
    return;
  }
  g_buildFailure.Logged = false;
  if (TheServer) {
    TheServer->Stop();  // closes every connection, lets the request in hand finish
    TheServer.reset();  // closes the database
    g_bindFailure.Logged = false;
    LogInfo("network down: server stopped and destroyed");
    Status("waiting for the network");
  }
  if (!g_networkDown.Logged) {
    LogInfo("waiting for the network: no interface but loopback is up with an IPv4 address "
            "(network auto; 'network = \"always\"' serves without one)");
    g_networkDown.Logged = true;
  }
}

void StartWatchdog(const Settings& settings, void (*onFirstTick)()) {
  if (WatchdogThread.joinable()) return;
  RunFlag = true;
  WatchdogThread = std::thread([settings, onFirstTick] {
    bool first = true;
    const bool ping = sd_watchdog_enabled(0, nullptr) > 0;
    while (RunFlag.load()) {
      if (ping) sd_notify(0, "WATCHDOG=1");
      bool up = NetworkIsUp(settings.Network);
      WatchdogTick(settings, up);
      if (first && !up) Status("waiting for the network");
      if (first && onFirstTick) onFirstTick();
      first = false;
      std::unique_lock<std::mutex> lock(g_wakeMutex);
      g_wake.wait_for(lock, std::chrono::milliseconds(settings.WatchdogMs), [] { return !RunFlag.load(); });
    }
  });
}

void StopWatchdog() {
  {
    std::lock_guard<std::mutex> lock(g_wakeMutex);
    RunFlag = false;
  }
  g_wake.notify_all();
  if (WatchdogThread.joinable()) WatchdogThread.join();
}

}  // namespace mervane
