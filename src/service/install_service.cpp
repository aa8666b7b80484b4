#include "service/install_service.h"

#include <fcntl.h>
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
  std::string cmd = UnitWord(exe, true) + " serve --db " + UnitWord(kServiceDb) + " --work-folder " +
                    UnitWord(kServiceWorkFolder);
  if (!config.empty()) cmd += " --config " + UnitWord(config);
  return std::string(
             "# Written by 'mervane install-service'.\n"
             "[Unit]\n"
             "Description=Mervane classroom server\n"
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
         kServiceStateDir + "\nExecStart=" + cmd +
         "\n"
         "Restart=on-failure\n"
         "RestartSec=60\n"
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

bool WriteUnit(const std::string& text) {
  std::string tmp = std::string(kServiceUnitPath) + ".new";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = fd >= 0 && fsync(fd) == 0 && ok;
  if (fd >= 0) close(fd);
  ok = ok && rename(tmp.c_str(), kServiceUnitPath) == 0;
  if (!ok) {
    std::fprintf(stderr, "mervane: cannot write %s: %s\n", kServiceUnitPath, std::strerror(errno));
    unlink(tmp.c_str());
  }
  return ok;
}

}  // namespace

int RunInstallService(const Settings& s, bool dryRun) {
  namespace fs = std::filesystem;
  char exeBuf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exeBuf, sizeof exeBuf - 1);
  if (n <= 0) {
    std::fprintf(stderr, "mervane: cannot find the path of this executable\n");
    return 1;
  }
  std::string exe(exeBuf, static_cast<size_t>(n));
  std::string config;
  std::error_code ec;
  if (s.ConfigGiven) config = fs::absolute(s.ConfigFile, ec).lexically_normal().string();
  std::string unit = ServiceUnitText(exe, config);
  if (dryRun) {
    std::fputs(unit.c_str(), stdout);
    return 0;
  }

  if (geteuid() != 0) {
    std::fprintf(stderr, "mervane: install-service must run as root (sudo mervane install-service)\n");
    return 1;
  }
  if (s.Db != DefaultDbPath())
    std::printf("note: the service keeps its database in %s; the db setting given here is not used\n", kServiceDb);
  if (!OthersCanUse(exe, S_IXOTH))
    std::fprintf(stderr, "warning: user %s may not be able to run %s; install the executable where every user can "
                 "(for example /usr/local/bin)\n", kServiceUser, exe.c_str());
  if (!config.empty() && !OthersCanUse(config, S_IROTH))
    std::fprintf(stderr, "warning: user %s may not be able to read %s\n", kServiceUser, config.c_str());

  passwd user{};
  if (!EnsureUser(user)) return 1;
  if (mkdir(kServiceStateDir, 0750) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "mervane: cannot create %s: %s\n", kServiceStateDir, std::strerror(errno));
    return 1;
  }
  Settings dbSettings = s;
  dbSettings.Db = kServiceDb;
  if (RunDbInit(dbSettings, false) != 0) return 1;
  for (const char* suffix : {"", "-wal", "-shm"})
    if (!GiveTo(std::string(kServiceDb) + suffix, user)) return 1;
  if (!GiveTo(kServiceStateDir, user)) return 1;

  if (!WriteUnit(unit)) return 1;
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

}  // namespace mervane
