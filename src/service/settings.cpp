#include "service/settings.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <toml++/toml.h>

namespace mervane {

std::string ExecutableFolder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<size_t>(n));
  auto slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

std::string DefaultDbPath() { return ExecutableFolder() + "/App_Data/TavrinDb.db"; }

std::string DefaultWorkFolder() {
  const char* docs = std::getenv("XDG_DOCUMENTS_DIR");
  if (docs && *docs) return std::string(docs) + "/TempClass/mervane";
  const char* home = std::getenv("HOME");
  std::string h = home && *home ? home : "/tmp";
  return h + "/Documents/TempClass/mervane";
}

void AddSettingFlags(CLI::App& cmd, SettingFlags& f, bool all) {
  cmd.add_option("--db", f.Db, "database file (default: App_Data/TavrinDb.db beside the executable)");
  cmd.add_option("--config", f.Config, "settings file (TOML, keys as the long flags)");
  if (!all) return;
  cmd.add_option("--port", f.Port, "TCP port (default 8060)");
  cmd.add_option("--listen", f.Listen, "IPv4 address to bind (default 0.0.0.0)");
  cmd.add_option("--work-folder", f.WorkFolder,
                 "folder for uploaded files, emptied at every server start "
                 "(default $XDG_DOCUMENTS_DIR/TempClass/mervane, else ~/Documents/TempClass/mervane)");
  cmd.add_option("--network", f.Network,
                 "auto: serve while a non-loopback IPv4 interface is up; always: the network counts as up "
                 "(default auto)");
  cmd.add_option("--reset-password", f.ResetPassword, "password given by /Sys/ResetPassword (default 315724)");
  cmd.add_option("--max-upload-bytes", f.MaxUploadBytes, "largest announced upload (default 2147483647)");
  cmd.add_option("--log-level", f.LogLevel, "error, info or debug (default info)");
  cmd.add_option("--web-port", f.WebPort, "TCP port of the browsers' listener (web console); 0 turns it off (default 8061)");
  cmd.add_option("--web-listen", f.WebListen, "IPv4 address of the browsers' listener (default: the listen setting)");
  cmd.add_option("--test-idle-timeout-ms", f.IdleTimeoutMs)->group("");  // tests only
}

namespace {

template <typename T>
bool Pick(const std::optional<T>& flag, const toml::table* file, const char* key, T& out, std::string* error) {
  if (flag) {
    out = *flag;
    return true;
  }
  if (!file) return true;
  const toml::node* n = file->get(key);
  if (!n) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (auto v = n->value<std::string>()) {
      out = *v;
      return true;
    }
  } else {
    if (auto v = n->value<int64_t>()) {
      out = *v;
      return true;
    }
  }
  *error = std::string("setting '") + key + "' in the settings file has the wrong type";
  return false;
}

}  // namespace

bool ResolveSettings(const SettingFlags& f, Settings& s, std::string* error) {
  toml::table file;
  const toml::table* filePtr = nullptr;
  if (!f.Config.empty()) {
    try {
      file = toml::parse_file(f.Config);
      filePtr = &file;
    } catch (const toml::parse_error& e) {
      std::ostringstream os;
      os << "settings file " << f.Config << ": " << e.description() << " (line " << e.source().begin.line << ")";
      *error = os.str();
      return false;
    }
    static const char* kKnown[] = {"port", "listen", "db", "work-folder", "network", "reset-password",
                                   "max-upload-bytes", "log-level", "web-port", "web-listen"};
    for (auto& [k, v] : file) {
      bool known = false;
      for (const char* name : kKnown) known = known || k.str() == name;
      if (!known) {
        *error = "settings file " + f.Config + ": unknown setting '" + std::string(k.str()) + "'";
        return false;
      }
    }
  }
  int64_t port = s.Port;
  std::string db = DefaultDbPath(), work = DefaultWorkFolder();
  if (!Pick(f.Port, filePtr, "port", port, error) || !Pick(f.Listen, filePtr, "listen", s.Listen, error) ||
      !Pick(f.Db, filePtr, "db", db, error) || !Pick(f.WorkFolder, filePtr, "work-folder", work, error) ||
      !Pick(f.Network, filePtr, "network", s.Network, error) ||
      !Pick(f.ResetPassword, filePtr, "reset-password", s.ResetPassword, error) ||
      !Pick(f.MaxUploadBytes, filePtr, "max-upload-bytes", s.MaxUploadBytes, error) ||
      !Pick(f.LogLevel, filePtr, "log-level", s.LogLevel, error))
    return false;
  int64_t webPort = s.WebPort;
  if (!Pick(f.WebPort, filePtr, "web-port", webPort, error) ||
      !Pick(f.WebListen, filePtr, "web-listen", s.WebListen, error))
    return false;
  if (webPort < 0 || webPort > 65535) {
    *error = "web-port must be between 0 and 65535, not " + std::to_string(webPort);
    return false;
  }
  s.WebPort = static_cast<uint16_t>(webPort);
  if (s.WebListen.empty()) s.WebListen = s.Listen;
  in_addr webAddr{};
  if (inet_pton(AF_INET, s.WebListen.c_str(), &webAddr) != 1) {
    *error = "web-listen must be an IPv4 address, not '" + s.WebListen + "'";
    return false;
  }
  if (s.WebPort != 0 && s.WebPort == s.Port && s.WebListen == s.Listen) {
    *error = "web-port must differ from port";
    return false;
  }
  if (port < 1 || port > 65535) {
    *error = "port must be between 1 and 65535, not " + std::to_string(port);
    return false;
  }
  s.Port = static_cast<uint16_t>(port);
  in_addr addr{};
  if (inet_pton(AF_INET, s.Listen.c_str(), &addr) != 1) {
    *error = "listen must be an IPv4 address, not '" + s.Listen + "'";
    return false;
  }
  if (s.Network != "auto" && s.Network != "always") {
    *error = "network must be auto or always, not '" + s.Network + "'";
    return false;
  }
  if (s.LogLevel != "error" && s.LogLevel != "info" && s.LogLevel != "debug") {
    *error = "log-level must be error, info or debug, not '" + s.LogLevel + "'";
    return false;
  }
  if (s.MaxUploadBytes < 0 || s.MaxUploadBytes > 2147483647) {
    *error = "max-upload-bytes must be between 0 and 2147483647";
    return false;
  }
  if (s.ResetPassword.empty()) {
    *error = "reset-password must not be empty";
    return false;
  }
  if (db.empty() || work.empty()) {
    *error = "db and work-folder must not be empty";
    return false;
  }
  if (f.IdleTimeoutMs) {
    if (*f.IdleTimeoutMs < 1) {
      *error = "test-idle-timeout-ms must be positive";
      return false;
    }
    s.IdleTimeoutMs = *f.IdleTimeoutMs;
  }
  s.Db = db;
  s.WorkFolder = work;
  s.ConfigFile = f.Config;
  return true;
}

}  // namespace mervane
