#include "service/install_service.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "admin/commands.h"
#include "service/commands.h"

extern char** environ;

namespace mervane {

std::string UnitWord(const std::string& word, bool executable) {
  std::string out;
  bool plain = !word.empty();
  for (char c : word) {
    bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                std::strchr("/._+,:=@-", c) != nullptr;
    plain = plain && safe;
  }
  for (char c : word) {
    switch (c) {
      case '%': out += "%%"; break;
      case '$': out += executable ? "$" : "$$"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return plain ? out : "\"" + out + "\"";
}

std::string ServiceUnitText(const std::string& exe, const std::string& config) {
  std::string args = config.empty() ? "" : " --config " + UnitWord(config);
  return std::string(
             "# The Mervane classroom server. Every privilege the service has is decided here.\n"
             "[Unit]\n"
             "Description=Mervane classroom server\n"
             "Documentation=man:mervane(8)\n"
             "Wants=network-online.target\n"
             "After=network-online.target\n"
             "\n"
             "[Service]\n"
             "Type=notify\n"
             "User=") +
         kServiceUser + "\nGroup=" + kServiceUser +
         "\n"
         "StateDirectory=mervane\n"
         "StateDirectoryMode=0750\n"
         "WorkingDirectory=" +
         kServiceStateDir +
         "\n"
         "# The database is made at the first start when it is missing.\n"
         "ExecStartPre=" + UnitWord(exe, true) + " db init" + args + "\n"
         "ExecStart=" + UnitWord(exe, true) + " serve" + args + "\n"
         "Restart=on-failure\n"
         "RestartSec=60\n"
         "WatchdogSec=30\n"
         "TimeoutStopSec=30\n"
         "UMask=0027\n"
         "# It needs its state directory, IPv4 and the log; nothing else.\n"
         "NoNewPrivileges=yes\n"
         "CapabilityBoundingSet=\n"
         "AmbientCapabilities=\n"
         "ProtectSystem=strict\n"
         "ProtectHome=yes\n"
         "PrivateTmp=yes\n"
         "PrivateDevices=yes\n"
         "PrivateUsers=yes\n"
         "PrivateIPC=yes\n"
         "ProtectHostname=yes\n"
         "ProtectClock=yes\n"
         "ProtectKernelTunables=yes\n"
         "ProtectKernelModules=yes\n"
         "ProtectKernelLogs=yes\n"
         "ProtectControlGroups=yes\n"
         "ProtectProc=invisible\n"
         "ProcSubset=pid\n"
         "RestrictAddressFamilies=AF_INET AF_UNIX AF_NETLINK\n"
         "RestrictNamespaces=yes\n"
         "RestrictRealtime=yes\n"
         "RestrictSUIDSGID=yes\n"
         "LockPersonality=yes\n"
         "MemoryDenyWriteExecute=yes\n"
         "RemoveIPC=yes\n"
         "KeyringMode=private\n"
         "DevicePolicy=closed\n"
         "SystemCallArchitectures=native\n"
         "SystemCallFilter=@system-service\n"
         "SystemCallFilter=~@privileged @resources\n"
         "SystemCallErrorNumber=EPERM\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

namespace {

// Runs a program found on PATH with these arguments (no shell); its exit status.
int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return 127;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : " ") + a;
  return out;
}

bool Run(const std::vector<std::string>& args) {
  int rc = RunProgram(args);
  if (rc != 0) std::fprintf(stderr, "mervane: '%s' failed (status %d)\n", Joined(args).c_str(), rc);
  return rc == 0;
}

// Whether a user that neither owns nor shares a group with them can reach path
// (every folder searchable) and use the file itself (mode bits for others).
bool OthersCanUse(const std::filesystem::path& path, mode_t fileBit) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || !(st.st_mode & fileBit)) return false;
  for (auto dir = path.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (stat(dir.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    if (dir == dir.root_path()) break;
  }
  return true;
}

bool EnsureUser(passwd& out) {
  if (passwd* pw = getpwnam(kServiceUser)) {
    out = *pw;
    return true;
  }
  std::vector<std::string> add = {"useradd", "--system", "--user-group", "--home-dir", kServiceStateDir,
                                  "--no-create-home", "--shell", "/usr/sbin/nologin", kServiceUser};
  if (!Run(add)) return false;
  passwd* pw = getpwnam(kServiceUser);
  if (!pw) {
    std::fprintf(stderr, "mervane: user %s was not created\n", kServiceUser);
    return false;
  }
  std::printf("created system user %s\n", kServiceUser);
  out = *pw;
  return true;
}

bool GiveTo(const std::string& path, const passwd& user) {
  if (chown(path.c_str(), user.pw_uid, user.pw_gid) == 0 || errno == ENOENT) return true;
  std::fprintf(stderr, "mervane: cannot give %s to user %s: %s\n", path.c_str(), kServiceUser, std::strerror(errno));
  return false;
}


// Whether user may run the executable, tried as that user: a child process
// takes the user's identity and asks the kernel.
bool UserCanRun(const passwd& user, const std::string& exe) {
  pid_t pid = fork();
  if (pid == 0) {
    if (initgroups(user.pw_name, user.pw_gid) != 0 || setgid(user.pw_gid) != 0 || setuid(user.pw_uid) != 0) _exit(2);
    _exit(access(exe.c_str(), X_OK) == 0 ? 0 : 1);
  }
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string SettingsText(const std::string& db) {
  return "# Settings of the Mervane classroom server; see mervane(8) for every key.\n"
         "# Every mervane command reads this file; flags given on the command line win.\n"
         "db = \"" + db + "\"\n"
         "work-folder = \"" + kServiceWorkFolder + "\"\n"
         "# port = 8060\n"
         "# listen = \"0.0.0.0\"\n"
         "# network = \"auto\"\n"
         "# log-level = \"info\"\n"
         "# web-port = 8061\n";
}

bool WriteFileAtomically(const std::string& path, const std::string& text, mode_t mode) {
  std::string tmp = path + ".new";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = fd >= 0 && fsync(fd) == 0 && ok;
  if (fd >= 0) close(fd);
  ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    std::fprintf(stderr, "mervane: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    unlink(tmp.c_str());
  }
  return ok;
}

}  // namespace

int RunInstallService(const Settings& s, bool dryRun, bool dbGiven, const std::string& exeGiven) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string exe = exeGiven;
  if (exe.empty()) {
    char exeBuf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exeBuf, sizeof exeBuf - 1);
    if (n <= 0) {
      std::fprintf(stderr, "mervane: cannot find the path of this executable\n");
      return 1;
    }
    exe.assign(exeBuf, static_cast<size_t>(n));
  }
  // The service reads the settings file like every other command: --config, or
  // the default file, which is written here when there is none.
  std::string config = s.ConfigGiven ? fs::absolute(s.ConfigFile, ec).lexically_normal().string() : "";
  bool writeSettings = s.ConfigFile.empty();
  if (!writeSettings && dbGiven) {
    std::fprintf(stderr, "mervane: the service takes its database from %s; set db there instead of giving --db\n",
                 s.ConfigFile.c_str());
    return 2;
  }
  std::string db = writeSettings ? (dbGiven ? fs::absolute(s.Db, ec).lexically_normal().string() : kServiceDb) : s.Db;
  std::string unit = ServiceUnitText(exe, config);
  if (dryRun) {
    std::fputs(unit.c_str(), stdout);
    return 0;
  }

  if (geteuid() != 0) {
    std::fprintf(stderr, "mervane: install-service must run as root (sudo mervane install-service)\n");
    return 1;
  }
  if (fs::exists(kPackagedUnitPath, ec)) {
    std::fprintf(stderr, "mervane: the mervane package provides %s; manage it with systemctl (nothing changed)\n",
                 kPackagedUnitPath);
    return 1;
  }
  passwd* existing = getpwnam(kServiceUser);
  if (existing ? !UserCanRun(*existing, exe) : !OthersCanUse(exe, S_IXOTH)) {
    std::fprintf(stderr,
                 "mervane: user %s cannot run %s, so the service could not start; install the executable where "
                 "every user can (sudo install -m 755 %s /usr/local/bin/mervane) and run that one's "
                 "install-service (nothing changed)\n",
                 kServiceUser, exe.c_str(), exe.c_str());
    return 1;
  }
  if (!config.empty() && !OthersCanUse(config, S_IROTH))
    std::fprintf(stderr, "warning: user %s may not be able to read %s\n", kServiceUser, config.c_str());

  passwd user{};
  if (!EnsureUser(user)) return 1;
  if (mkdir(kServiceStateDir, 0750) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "mervane: cannot create %s: %s\n", kServiceStateDir, std::strerror(errno));
    return 1;
  }
  if (!GiveTo(kServiceStateDir, user)) return 1;
  if (writeSettings) {
    fs::create_directories(fs::path(kDefaultConfigFile).parent_path(), ec);
    if (!WriteFileAtomically(kDefaultConfigFile, SettingsText(db), 0644)) return 1;
    std::printf("wrote %s\n", kDefaultConfigFile);
  }
  Settings dbSettings = s;
  dbSettings.Db = db;
  if (RunDbInit(dbSettings, false) != 0) return 1;
  for (const char* suffix : {"", "-wal", "-shm"})
    if (!GiveTo(db + suffix, user)) return 1;

  if (!WriteFileAtomically(kServiceUnitPath, unit, 0644)) return 1;
  std::printf("wrote %s\n", kServiceUnitPath);
  if (sd_booted() <= 0) {
    std::printf("systemd is not running here; once it is, run:\n"
                "  systemctl daemon-reload && systemctl enable --now mervane.service\n");
    return 0;
  }
  if (!Run({"systemctl", "daemon-reload"}) || !Run({"systemctl", "enable", "--now", "mervane.service"})) return 1;
  std::printf("mervane.service is enabled and started (when it was running already, "
              "'systemctl restart mervane' applies the new unit)\n");
  return 0;
}

int RunRemoveService(bool dryRun) {
  std::error_code ec;
  if (!std::filesystem::exists(kServiceUnitPath, ec)) {
    std::printf("no unit at %s; nothing to remove (a packaged service goes with 'apt remove mervane')\n",
                kServiceUnitPath);
    return 0;
  }
  if (dryRun) {
    std::printf("would stop and disable mervane.service and remove %s\n", kServiceUnitPath);
    return 0;
  }
  if (geteuid() != 0) {
    std::fprintf(stderr, "mervane: install-service --remove must run as root\n");
    return 1;
  }
  bool systemd = sd_booted() > 0;
  if (systemd && !Run({"systemctl", "disable", "--now", "mervane.service"})) return 1;
  if (unlink(kServiceUnitPath) != 0) {
    std::fprintf(stderr, "mervane: cannot remove %s: %s\n", kServiceUnitPath, std::strerror(errno));
    return 1;
  }
  if (systemd) Run({"systemctl", "daemon-reload"});
  std::printf("removed %s. Kept: the database in %s, %s and the user %s "
              "(remove them by hand when they are no longer wanted)\n",
              kServiceUnitPath, kServiceStateDir, kDefaultConfigFile, kServiceUser);
  return 0;
}

}  // namespace mervane
