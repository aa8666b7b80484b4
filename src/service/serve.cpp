#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "db/password_helper.h"
#include "db/schema.h"
#include "directory/directory_config.h"
#include "front/my_server.h"
#include "service/commands.h"
#include "service/journal_stream.h"
#include "service/watchdog.h"
#include "service/work_folder.h"

namespace mervane {

namespace {
void NotifyReady() { sd_notify(0, "READY=1"); }
}  // namespace

int RunServe(const Settings& s) {
  // Refuse a database we cannot serve before anything listens; the watchdog
  // opens its own connection for every server it builds. The database layer's
  // own log stays quiet here, so that the refusal is one line.
  LogSetStderr(false);
  std::string clash = WorkFolderClash(s.WorkFolder, s.Db);
  if (!clash.empty()) {
    std::fprintf(stderr, "mervane: %s; choose another work-folder\n", clash.c_str());
    return 2;
  }
  if (access(s.Db.c_str(), F_OK) != 0 && errno == ENOENT) {
    std::fprintf(stderr, "mervane: cannot open database %s: there is no such file (create it with 'mervane db init', "
                 "or give the right --db or db setting)\n", s.Db.c_str());
    return 1;
  }
  // A database the server may not write is waited for like a network that is
  // down (the watchdog says why, once); anything else wrong with it ends here.
  if (DatabaseNotWritable(s.Db).empty()) {
    CDbAccess probe;
    std::string error;
    if (!OpenServingDatabase(probe, s.Db, &error)) {
      std::fprintf(stderr, "mervane: %s\n", error.c_str());
      return 1;
    }
  }
  if (!s.LdapUri.empty()) {
    DirectoryConfig directory;
    std::string error;
    if (!DirectoryConfigFrom(s, directory, &error)) {
      std::fprintf(stderr, "mervane: %s\n", error.c_str());
      return 2;
    }
  }
  // Under systemd stderr is the journal, which has every line from syslog already.
  LogSetStderr(isatty(2) ||
               (CurrentLogLevel() == LogLevel::Debug && !IsJournalStream(2, std::getenv("JOURNAL_STREAM"))));
  LogSetup(CurrentLogLevel(), true);
  if (std::string warning = DirectoryWarning(s); !warning.empty()) LogError("%s", warning.c_str());

  // Stop signals are taken by sigwait below. Blocked before any thread starts,
  // so that every thread inherits the mask and none is interrupted by them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGHUP, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);

  // The running executable itself, even if an upgrade has replaced the file.
  EnablePasswordHelpers("/proc/self/exe");
  LogInfo("Service started");
  StartWatchdog(s, NotifyReady);

  int sig = 0;
  while (sigwait(&stopSignals, &sig) != 0) {
  }
  sd_notify(0, "STOPPING=1");
  LogDebug("signal %d: stopping", sig);
  StopWatchdog();
  if (TheServer) {
    TheServer->Stop();
    TheServer.reset();
  }
  LogInfo("Service stopped");
  return 0;
}

}  // namespace mervane
