#include "service/settings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <toml++/toml.h>
#include <variant>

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

std::string DefaultConfigFile() {
  const char* env = std::getenv("MERVANE_CONFIG");
  std::string path = env ? env : kDefaultConfigFile;
  struct stat st{};
  if (path.empty() || (lstat(path.c_str(), &st) != 0 && errno == ENOENT)) return {};
  return path;
}

void AddSettingFlags(CLI::App& cmd, SettingFlags& f, bool all) {
  cmd.add_option("--db", f.Db, "database file (default: App_Data/TavrinDb.db beside the executable)");
  cmd.add_option("--config", f.Config,
                 std::string("settings file (TOML, keys as the long flags; default ") + kDefaultConfigFile +
                     " when it exists)");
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
  cmd.add_option("--web-port", f.WebPort, "port of the browsers' listener, 0 for none (default 8061)");
  cmd.add_option("--web-listen", f.WebListen, "IPv4 address of the browsers' listener (default: the listen setting)");
  cmd.add_option("--test-idle-timeout-ms", f.IdleTimeoutMs)->group("");  // tests only
}

namespace {

using Value = std::variant<int64_t, std::string>;

bool IsIpv4(const std::string& text) {
  in_addr addr{};
  return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

// What a value must be, or "" when it is fine.
using Check = std::string (*)(const Value&);

std::string PortCheck(const Value& v) {
  int64_t n = std::get<int64_t>(v);
  return n >= 1 && n <= 65535 ? "" : "must be an integer from 1 to 65535";
}
std::string WebPortCheck(const Value& v) {
  int64_t n = std::get<int64_t>(v);
  return n >= 0 && n <= 65535 ? "" : "must be an integer from 0 (off) to 65535";
}
std::string BytesCheck(const Value& v) {
  int64_t n = std::get<int64_t>(v);
  return n >= 0 && n <= 2147483647 ? "" : "must be an integer from 0 to 2147483647";
}
std::string AddressCheck(const Value& v) {
  return IsIpv4(std::get<std::string>(v)) ? "" : "must be an IPv4 address";
}
std::string NotEmpty(const Value& v) { return std::get<std::string>(v).empty() ? "must not be empty" : ""; }
std::string NetworkCheck(const Value& v) {
  const std::string& s = std::get<std::string>(v);
  return s == "auto" || s == "always" ? "" : "must be auto or always";
}
std::string LevelCheck(const Value& v) {
  const std::string& s = std::get<std::string>(v);
  return s == "error" || s == "info" || s == "debug" ? "" : "must be error, info or debug";
}

struct Key {
  const char* Name;
  bool Integer;
  Check Valid;
};

constexpr Key kKeys[] = {
    {"port", true, PortCheck},
    {"listen", false, AddressCheck},
    {"db", false, NotEmpty},
    {"work-folder", false, NotEmpty},
    {"network", false, NetworkCheck},
    {"reset-password", false, NotEmpty},
    {"max-upload-bytes", true, BytesCheck},
    {"log-level", false, LevelCheck},
    {"web-port", true, WebPortCheck},
    {"web-listen", false, AddressCheck},
};

std::string Shown(const Value& v) {
  if (auto* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
  return "'" + std::get<std::string>(v) + "'";
}

// Reads and checks the whole file into values by key.
bool ReadFile(const std::string& path, std::map<std::string, Value>& out, std::string* error) {
  auto fail = [&](const std::string& why) {
    *error = "settings file " + path + ": " + why;
    return false;
  };
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(std::string("cannot read it: ") + std::strerror(errno));
  struct stat st{};
  bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  std::string text;
  if (regular) {
    char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    if (n < 0) {
      close(fd);
      return fail(std::string("cannot read it: ") + std::strerror(errno));
    }
  }
  close(fd);
  if (!regular) return fail("not a regular file");
  toml::table table;
  try {
    table = toml::parse(text, path);
  } catch (const toml::parse_error& e) {
    std::ostringstream os;
    os << "line " << e.source().begin.line << ": " << e.description();
    return fail(os.str());
  }
  for (auto& [k, node] : table) {
    std::string line = "line " + std::to_string(node.source().begin.line) + ": ";
    const Key* key = nullptr;
    for (const Key& candidate : kKeys)
      if (k.str() == candidate.Name) key = &candidate;
    if (!key) return fail(line + "unknown setting '" + std::string(k.str()) + "'");
    Value v;
    if (key->Integer) {
      const auto* n = node.as_integer();
      if (!n) return fail(line + key->Name + " must be an integer");
      v = n->get();
    } else {
      const auto* s = node.as_string();
      if (!s) return fail(line + key->Name + " must be a string");
      v = s->get();
    }
    std::string why = key->Valid(v);
    if (!why.empty()) return fail(line + key->Name + " " + why + ", not " + Shown(v));
    out[key->Name] = v;
  }
  return true;
}

}  // namespace

bool ResolveSettings(const SettingFlags& f, Settings& s, std::string* error) {
  std::string config = f.Config.empty() ? DefaultConfigFile() : f.Config;
  std::map<std::string, Value> values;
  if (!config.empty() && !ReadFile(config, values, error)) return false;

  std::map<std::string, Value> flags;
  auto flag = [&](const char* name, const auto& v) {
    if (v) flags[name] = Value(*v);
  };
  flag("port", f.Port);
  flag("listen", f.Listen);
  flag("db", f.Db);
  flag("work-folder", f.WorkFolder);
  flag("network", f.Network);
  flag("reset-password", f.ResetPassword);
  flag("max-upload-bytes", f.MaxUploadBytes);
  flag("log-level", f.LogLevel);
  flag("web-port", f.WebPort);
  flag("web-listen", f.WebListen);
  for (const Key& key : kKeys) {
    auto it = flags.find(key.Name);
    if (it == flags.end()) continue;
    std::string why = key.Valid(it->second);
    if (!why.empty()) {
      *error = std::string("--") + key.Name + " " + why + ", not " + Shown(it->second);
      return false;
    }
    values[key.Name] = it->second;
  }

  auto text = [&](const char* name, std::string fallback) {
    auto it = values.find(name);
    return it == values.end() ? fallback : std::get<std::string>(it->second);
  };
  auto number = [&](const char* name, int64_t fallback) {
    auto it = values.find(name);
    return it == values.end() ? fallback : std::get<int64_t>(it->second);
  };
  s.Port = static_cast<uint16_t>(number("port", s.Port));
  s.Listen = text("listen", s.Listen);
  s.Db = text("db", DefaultDbPath());
  s.WorkFolder = text("work-folder", DefaultWorkFolder());
  s.Network = text("network", s.Network);
  s.ResetPassword = text("reset-password", s.ResetPassword);
  s.MaxUploadBytes = number("max-upload-bytes", s.MaxUploadBytes);
  s.LogLevel = text("log-level", s.LogLevel);
  s.WebPort = static_cast<uint16_t>(number("web-port", s.WebPort));
  s.WebListen = text("web-listen", s.Listen);
  if (f.IdleTimeoutMs) {
    if (*f.IdleTimeoutMs < 1) {
      *error = "--test-idle-timeout-ms must be positive";
      return false;
    }
    s.IdleTimeoutMs = *f.IdleTimeoutMs;
  }
  s.ConfigFile = config;
  s.ConfigGiven = !f.Config.empty();
  return true;
}

}  // namespace mervane
