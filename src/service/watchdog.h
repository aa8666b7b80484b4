// The network watchdog: the server exists while the network is up. Once a
// second it builds the one server when the network is up and there is none,
// and stops and destroys it when the network goes away.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "config/settings.h"
#include "service/work_folder.h"

namespace mervane {

class CMyServer;

// The watchdog loops while it is set.
extern std::atomic<bool> RunFlag;
// The one server, none while the network is down. Only the watchdog thread
// touches it while the watchdog runs.
extern std::unique_ptr<CMyServer> TheServer;
extern std::thread WatchdogThread;

// Why the server could not write the database (the file, its -wal and -shm
// files, or the folder where those are made), or "" when it can.
std::string DatabaseNotWritable(const std::string& db);

// The status systemctl shows while the server listens: both ports (webPort 0:
// the browsers' listener is off or failed).
std::string ServingStatus(const Settings& settings, uint16_t port, uint16_t webPort);

// Sets server.WorkFolder from the work-folder setting and prepares it.
FolderOutcome PrepareFolders(CMyServer& server);

// One look at the network and what follows from it (the loop's body).
void WatchdogTick(const Settings& settings, bool networkUp);

// Starts the watchdog thread (once); onFirstTick runs after its first look.
void StartWatchdog(const Settings& settings, void (*onFirstTick)() = nullptr);
// Clears RunFlag, wakes the watchdog and joins it. TheServer stays as it is.
void StopWatchdog();

}  // namespace mervane
