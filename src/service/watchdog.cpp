#include "service/watchdog.h"

#include <systemd/sd-daemon.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "db/accounts.h"
#include "front/my_server.h"
#include "service/log.h"
#include "service/network.h"
#include "service/work_folder.h"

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
Streak g_buildFailure, g_bindFailure;

void Status(const std::string& text) { sd_notifyf(0, "STATUS=%s", text.c_str()); }

std::string Where(const Settings& s, uint16_t port) { return s.Listen + ":" + std::to_string(port); }

// Builds a server: a fresh database connection and an empty peer table. The
// account flags are reset before it listens, so that no login handled at once
// is undone by the reset.
void BuildServer(const Settings& s) {
  auto server = std::make_unique<CMyServer>(s);
  std::string error;
  if (!server->OpenDatabase(&error)) {
    g_buildFailure.Report(error);
    Status(error);
    return;
  }
  try {
    ResetAccountFlags(server->Db);
  } catch (const DbError& e) {
    error = "cannot reset the account flags in " + s.Db + ": " + e.what();
    g_buildFailure.Report(error);
    Status(error);
    return;
  }
  g_buildFailure.Logged = false;
  PrepareFolders(*server);
  TheServer = std::move(server);
  LogInfo("network up: server built (database %s, work folder %s)", s.Db.c_str(), TheServer->WorkFolder.c_str());
}

void Listen(const Settings& s) {
  if (TheServer->StartListening()) {
    g_bindFailure.Logged = false;
    LogInfo("listening on %s", Where(s, TheServer->BoundPort()).c_str());
    Status("serving on " + Where(s, TheServer->BoundPort()));
    return;
  }
  g_bindFailure.Report("cannot listen on " + Where(s, s.Port) + ": " + TheServer->LastError());
  Status("cannot listen on " + Where(s, s.Port) + ": " + TheServer->LastError());
}

}  // namespace

void WatchdogTick(const Settings& s, bool networkUp) {
  if (networkUp) {
    if (!TheServer) BuildServer(s);
    // A failed bind is retried on the same server: its database, flags and
    // folder are ready, and nothing has been served yet.
    if (TheServer && !TheServer->Running()) Listen(s);
    return;
  }
  g_buildFailure.Logged = false;
  if (!TheServer) return;
  TheServer->Stop();  // closes every connection, lets the request in hand finish
  TheServer.reset();  // closes the database
  g_bindFailure.Logged = false;
  LogInfo("network down: server stopped and destroyed");
  Status("waiting for the network");
}

void StartWatchdog(const Settings& settings, void (*onFirstTick)()) {
  if (WatchdogThread.joinable()) return;
  RunFlag = true;
  WatchdogThread = std::thread([settings, onFirstTick] {
    bool first = true;
    while (RunFlag.load()) {
      bool up = NetworkIsUp(settings.Network);
      WatchdogTick(settings, up);
      if (first && !up) Status("waiting for the network");
      if (first && onFirstTick) onFirstTick();
      first = false;
      std::unique_lock<std::mutex> lock(g_wakeMutex);
      g_wake.wait_for(lock, std::chrono::seconds(1), [] { return !RunFlag.load(); });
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
