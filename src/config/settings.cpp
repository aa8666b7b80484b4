#include "config/settings.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string_view>
#include <toml++/toml.h>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/host_name.h"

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

namespace {

using Value = std::variant<int64_t, std::string, std::vector<std::string>>;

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
// An integer from 1 to the given most.
template <int64_t Most>
std::string CountCheck(const Value& v) {
  int64_t n = std::get<int64_t>(v);
  return n >= 1 && n <= Most ? "" : "must be an integer from 1 to " + std::to_string(Most);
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
std::string Anything(const Value&) { return ""; }
std::string LdapUriCheck(const Value& v) {
  const std::string& s = std::get<std::string>(v);
  return s.empty() || s.rfind("ldap://", 0) == 0 || s.rfind("ldaps://", 0) == 0
             ? ""
             : "must begin with ldap:// (StartTLS) or ldaps://";
}
std::string UserFilterCheck(const Value& v) {
  const std::string& s = std::get<std::string>(v);
  size_t at = s.find("%s");
  return at != std::string::npos && s.find("%s", at + 2) == std::string::npos && s.find('%') == at &&
                 s.size() > 2 && s.front() == '(' && s.back() == ')'
             ? ""
             : "must be one filter in parentheses with one %s for the id, such as (uid=%s)";
}
std::string AttributeCheck(const Value& v) {
  const std::string& s = std::get<std::string>(v);
  bool ok = !s.empty() && std::isalpha(static_cast<unsigned char>(s[0]));
  for (char c : s) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '-');
  return ok ? "" : "must be an attribute name (letters, digits and '-')";
}
std::string HostsCheck(const Value& v) {
  for (const std::string& name : std::get<std::vector<std::string>>(v))
    if (!IsHostName(name)) return "must list host names (letters, digits, '-', '_' and '.')";
  return "";
}

// Stores a checked value in its member; the checks keep ports within uint16_t.
template <auto Member>
void Store(Settings& s, const Value& v) {
  using T = std::remove_reference_t<decltype(s.*Member)>;
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<std::string>>)
    s.*Member = std::get<T>(v);
  else
    s.*Member = static_cast<T>(std::get<int64_t>(v));
}

// One setting: the key in the file is also the long flag. An integer setting
// has a Number flag, a text one a Text flag. A List is an array of strings in
// the file and a comma-separated Text flag.
struct Key {
  const char* Name;
  Check Valid;
  std::optional<int64_t> SettingFlags::*Number;
  std::optional<std::string> SettingFlags::*Text;
  void (*Set)(Settings&, const Value&);
  const char* Help;
  bool List = false;
  std::optional<bool> SettingFlags::*Switch = nullptr;  // a boolean: true or false in the file, a bare flag
};

constexpr Key kKeys[] = {
    {"port", PortCheck, &SettingFlags::Port, nullptr, Store<&Settings::Port>, "TCP port (default 8060)"},
    {"listen", AddressCheck, nullptr, &SettingFlags::Listen, Store<&Settings::Listen>,
     "IPv4 address to bind (default 0.0.0.0)"},
    {"db", NotEmpty, nullptr, &SettingFlags::Db, Store<&Settings::Db>,
     "database file (default: App_Data/TavrinDb.db beside the executable)"},
    {"work-folder", NotEmpty, nullptr, &SettingFlags::WorkFolder, Store<&Settings::WorkFolder>,
     "folder for uploaded files, emptied at every server start "
     "(default $XDG_DOCUMENTS_DIR/TempClass/mervane, else ~/Documents/TempClass/mervane)"},
    {"network", NetworkCheck, nullptr, &SettingFlags::Network, Store<&Settings::Network>,
     "auto: serve while a non-loopback IPv4 interface is up; always: the network counts as up (default auto)"},
    {"reset-password", NotEmpty, nullptr, &SettingFlags::ResetPassword, Store<&Settings::ResetPassword>,
     "password given by /Sys/ResetPassword (default 315724)"},
    {"max-upload-bytes", BytesCheck, &SettingFlags::MaxUploadBytes, nullptr, Store<&Settings::MaxUploadBytes>,
     "largest announced upload (default 2147483647)"},
    {"log-level", LevelCheck, nullptr, &SettingFlags::LogLevel, Store<&Settings::LogLevel>,
     "error, info or debug (default info)"},
    {"web-port", WebPortCheck, &SettingFlags::WebPort, nullptr, Store<&Settings::WebPort>,
     "port of the browsers' listener, 0 for none (default 8061)"},
    {"web-listen", AddressCheck, nullptr, &SettingFlags::WebListen, Store<&Settings::WebListen>,
     "IPv4 address of the browsers' listener (default: the listen setting)"},
    {"web-max-connections", CountCheck<50000>, &SettingFlags::WebMaxConnections, nullptr,
     Store<&Settings::WebMaxConnections>,
     "connections the browsers' listener keeps at once; the next is closed (default 4000)"},
    {"web-idle-seconds", CountCheck<86400>, &SettingFlags::WebIdleSeconds, nullptr, Store<&Settings::WebIdleSeconds>,
     "a browser's connection idle this long is closed, signed in or not (default 75)"},
    {"max-account-connections", CountCheck<2001>, &SettingFlags::MaxAccountConnections, nullptr,
     Store<&Settings::MaxAccountConnections>,
     "connections one account holds on each port; past it its longest idle one is closed (default 16)"},
    {"web-hosts", HostsCheck, nullptr, &SettingFlags::WebHosts, Store<&Settings::WebHosts>,
     "comma-separated names (or addresses) the browsers' listener answers to besides the machine's own "
     "(its addresses, localhost, its host names); other Host names get 421 (default: none)",
     true},
    {"ldap-uri", LdapUriCheck, nullptr, &SettingFlags::LdapUri, Store<&Settings::LdapUri>,
     "the school's directory for sign-in: ldap://host (StartTLS) or ldaps://host (default: none, local accounts only)"},
    {"ldap-ca-file", Anything, nullptr, &SettingFlags::LdapCaFile, Store<&Settings::LdapCaFile>,
     "PEM file of the certificates that vouch for the directory's (default: the system's)"},
    {"ldap-base", Anything, nullptr, &SettingFlags::LdapBase, Store<&Settings::LdapBase>,
     "DN under which accounts are searched, such as dc=school,dc=example"},
    {"ldap-user-filter", UserFilterCheck, nullptr, &SettingFlags::LdapUserFilter, Store<&Settings::LdapUserFilter>,
     "filter that finds an account, %s standing for the id (default (uid=%s); Active Directory: (sAMAccountName=%s))"},
    {"ldap-bind-dn", Anything, nullptr, &SettingFlags::LdapBindDn, Store<&Settings::LdapBindDn>,
     "DN the server searches as (default: anonymous)"},
    {"ldap-bind-password-file", Anything, nullptr, &SettingFlags::LdapBindPasswordFile,
     Store<&Settings::LdapBindPasswordFile>, "file whose first line is the password of ldap-bind-dn"},
    {"ldap-name-attribute", AttributeCheck, nullptr, &SettingFlags::LdapNameAttribute,
     Store<&Settings::LdapNameAttribute>, "attribute with the name shown (default displayName, else cn)"},
    {"ldap-staff-group", Anything, nullptr, &SettingFlags::LdapStaffGroup, Store<&Settings::LdapStaffGroup>,
     "DN of the group whose members sign in as teachers"},
    {"ldap-student-group", Anything, nullptr, &SettingFlags::LdapStudentGroup, Store<&Settings::LdapStudentGroup>,
     "DN of the group whose members sign in as students"},
    {"ldap-timeout", CountCheck<300>, &SettingFlags::LdapTimeout, nullptr, Store<&Settings::LdapTimeout>,
     "seconds a sign-in waits for the directory before it is refused (default 5)"},
    {"ldap-insecure", Anything, nullptr, nullptr, Store<&Settings::LdapInsecure>,
     "allow ldap:// without StartTLS: passwords cross the network readable (default false)", false,
     &SettingFlags::LdapInsecure},
};

bool IsDirectoryKey(const Key& k) { return std::string_view(k.Name).starts_with("ldap-"); }

void AddFlag(CLI::App& cmd, SettingFlags& f, const Key& k) {
  const std::string flag = std::string("--") + k.Name;
  if (k.Switch)
    cmd.add_flag(flag, f.*k.Switch, k.Help);
  else if (k.Number)
    cmd.add_option(flag, f.*k.Number, k.Help);
  else
    cmd.add_option(flag, f.*k.Text, k.Help);
}

// The flag's value, when it was given.
std::optional<Value> FlagValue(const SettingFlags& f, const Key& k) {
  if (k.Switch) {
    const std::optional<bool>& v = f.*k.Switch;
    return v ? std::optional<Value>(int64_t{*v}) : std::nullopt;
  }
  if (k.Number) {
    const std::optional<int64_t>& v = f.*k.Number;
    return v ? std::optional<Value>(*v) : std::nullopt;
  }
  const std::optional<std::string>& v = f.*k.Text;
  if (!v) return std::nullopt;
  if (!k.List) return Value(*v);
  std::vector<std::string> items;
  std::stringstream list(*v);
  for (std::string item; std::getline(list, item, ',');) {
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (!item.empty()) items.push_back(item);
  }
  return Value(items);
}

std::string Shown(const Value& v) {
  if (auto* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
  if (auto* text = std::get_if<std::string>(&v)) return "'" + *text + "'";
  std::string joined;
  for (const std::string& item : std::get<std::vector<std::string>>(v)) joined += (joined.empty() ? "" : ", ") + item;
  return "'" + joined + "'";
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
    if (key->Switch) {
      const auto* b = node.as_boolean();
      if (!b) return fail(line + key->Name + " must be true or false");
      v = int64_t{b->get()};
    } else if (key->Number) {
      const auto* n = node.as_integer();
      if (!n) return fail(line + key->Name + " must be an integer");
      v = n->get();
    } else if (key->List) {
      const auto* array = node.as_array();
      std::vector<std::string> items;
      for (size_t i = 0; array && i < array->size(); ++i) {
        const auto* item = array->get(i)->as_string();
        if (!item) break;
        items.push_back(item->get());
      }
      if (!array || items.size() != array->size()) return fail(line + key->Name + " must be an array of strings");
      v = std::move(items);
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

void AddSettingFlags(CLI::App& cmd, SettingFlags& f, bool all) {
  // --db and --config first: every sub-command opens the database.
  for (const Key& key : kKeys)
    if (key.Name == std::string_view("db")) AddFlag(cmd, f, key);
  cmd.add_option("--config", f.Config,
                 std::string("settings file (TOML, keys as the long flags; default ") + kDefaultConfigFile +
                     " when it exists)");
  if (!all) return;
  for (const Key& key : kKeys)
    if (key.Name != std::string_view("db")) AddFlag(cmd, f, key);
  // Tests only: they shorten the server's own intervals instead of sleeping through them.
  cmd.add_option("--test-idle-timeout-ms", f.IdleTimeoutMs)->group("");
  cmd.add_option("--test-presence-timeout-ms", f.PresenceTimeoutMs)->group("");
  cmd.add_option("--test-presence-sweep-ms", f.PresenceSweepMs)->group("");
  cmd.add_option("--test-session-watch-ms", f.SessionWatchMs)->group("");
  cmd.add_option("--test-login-wait-ms", f.LoginFirstWaitMs)->group("");
  cmd.add_option("--test-watchdog-ms", f.WatchdogMs)->group("");
}

void AddDirectoryFlags(CLI::App& cmd, SettingFlags& f) {
  for (const Key& key : kKeys)
    if (IsDirectoryKey(key)) AddFlag(cmd, f, key);
}

namespace {
// The directory's settings together: what sign-in needs, and no half of a pair.
std::string DirectoryProblem(const Settings& s) {
  if (s.LdapUri.empty()) return {};
  if (s.LdapBase.empty()) return "ldap-uri needs ldap-base (the DN accounts are searched under)";
  if (s.LdapStaffGroup.empty() && s.LdapStudentGroup.empty())
    return "ldap-uri needs ldap-staff-group or ldap-student-group (nobody could sign in)";
  if (s.LdapBindDn.empty() != s.LdapBindPasswordFile.empty())
    return "ldap-bind-dn and ldap-bind-password-file go together";
  return {};
}
}  // namespace

bool ResolveSettings(const SettingFlags& f, Settings& s, std::string* error) {
  std::string config = f.Config.empty() ? DefaultConfigFile() : f.Config;
  std::map<std::string, Value> values;
  if (!config.empty() && !ReadFile(config, values, error)) return false;

  for (const Key& key : kKeys) {
    std::optional<Value> given = FlagValue(f, key);
    if (!given) continue;
    std::string why = key.Valid(*given);
    if (!why.empty()) {
      *error = std::string("--") + key.Name + " " + why + ", not " + Shown(*given);
      return false;
    }
    values[key.Name] = *given;
  }

  s.Db = DefaultDbPath();
  s.WorkFolder = DefaultWorkFolder();
  for (const Key& key : kKeys) {
    auto it = values.find(key.Name);
    if (it != values.end()) key.Set(s, it->second);
  }
  if (!values.contains("web-listen")) s.WebListen = s.Listen;
  const struct {
    const char* Flag;
    const std::optional<int64_t>& Given;
    int64_t& Into;
  } intervals[] = {
      {"--test-idle-timeout-ms", f.IdleTimeoutMs, s.IdleTimeoutMs},
      {"--test-presence-timeout-ms", f.PresenceTimeoutMs, s.PresenceTimeoutMs},
      {"--test-presence-sweep-ms", f.PresenceSweepMs, s.PresenceSweepMs},
      {"--test-session-watch-ms", f.SessionWatchMs, s.SessionWatchMs},
      {"--test-login-wait-ms", f.LoginFirstWaitMs, s.LoginFirstWaitMs},
      {"--test-watchdog-ms", f.WatchdogMs, s.WatchdogMs},
  };
  for (const auto& interval : intervals) {
    if (!interval.Given) continue;
    if (*interval.Given < 1) {
      *error = std::string(interval.Flag) + " must be positive";
      return false;
    }
    interval.Into = *interval.Given;
  }
  if (!f.PresenceSweepMs) s.PresenceSweepMs = s.PresenceTimeoutMs;
  if (std::string why = DirectoryProblem(s); !why.empty()) {
    *error = why;
    return false;
  }
  s.ConfigFile = config;
  s.ConfigGiven = !f.Config.empty();
  return true;
}

}  // namespace mervane
