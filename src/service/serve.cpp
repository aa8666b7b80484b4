#include <signal.h>

#include <memory>

#include "db/accounts.h"
#include "front/my_server.h"
#include "service/commands.h"
#include "service/log.h"

namespace mervane {

int RunServe(const Settings& s) {
  // Signals are taken by sigwait below, never by a handler thread.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGHUP, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);

  auto server = std::make_unique<CMyServer>(s);
  std::string error;
  if (!server->OpenDatabase(&error)) {
    LogError("%s", error.c_str());
    return 1;
  }
  try {
    ResetAccountFlags(server->Db);
  } catch (const DbError&) {
    LogError("cannot reset the account flags in %s", s.Db.c_str());
    return 1;
  }
  if (!server->StartListening()) {
    LogError("cannot listen on %s:%u: %s", s.Listen.c_str(), s.Port, server->LastError().c_str());
    return 1;
  }
  LogInfo("Service started");
  LogInfo("listening on %s:%u", s.Listen.c_str(), server->BoundPort());
  int sig = 0;
  sigwait(&stopSignals, &sig);
  server->Stop();
  server.reset();
  LogInfo("Service stopped");
  return 0;
}

int RunInstallService(const Settings&, bool) {
  LogError("install-service is not available yet");
  return 1;
}

}  // namespace mervane
