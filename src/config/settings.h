// Settings: command-line flag, then the settings file (--config, or the
// default file when it exists), then the default.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace mervane {

// Read when no --config is given and it exists. MERVANE_CONFIG names another
// file instead; set and empty, no file is read.
inline constexpr char kDefaultConfigFile[] = "/etc/mervane/mervane.toml";

struct Settings {
  uint16_t Port = 8060;
  std::string Listen = "0.0.0.0";
  std::string Db;          // default: App_Data/TavrinDb.db beside the executable
  std::string WorkFolder;  // default: $XDG_DOCUMENTS_DIR/TempClass/mervane or ~/Documents/...
  std::string Network = "auto";  // auto | always
  std::string ResetPassword = "315724";
  int64_t MaxUploadBytes = 2147483647;
  std::string LogLevel = "info";  // error | info | debug
  uint16_t WebPort = 8061;        // browsers' listener; 0: off
  std::string WebListen;          // default: Listen
  int64_t WebMaxConnections = 4000;  // places of the browsers' listener
  int64_t WebIdleSeconds = 75;       // a browser's connection idle this long is closed, session or not
  int64_t MaxAccountConnections = 16;  // per account and listener
  std::vector<std::string> WebHosts;  // names the browsers' listener answers besides the machine's
  // How long a silent or incomplete connection may stay (ms); only tests change it.
  int64_t IdleTimeoutMs = 60000;
  // An account whose polls stop this long goes offline (ms); the sweep runs every
  // PresenceSweepMs, as often unless a test says otherwise. Only tests change them.
  int64_t PresenceTimeoutMs = 10000;
  int64_t PresenceSweepMs = 10000;
  // How often sessions ended by another program are looked for (ms). Only tests change it.
  int64_t SessionWatchMs = 1000;
  // A throttled login's first wait (ms), doubling from there. Only tests change it.
  int64_t LoginFirstWaitMs = 1000;
  // How often the watchdog looks at the network (ms). Only tests change it.
  int64_t WatchdogMs = 1000;
  // Accounts from the school's directory; off while LdapUri is empty.
  std::string LdapUri;     // ldap:// (StartTLS) or ldaps://
  std::string LdapCaFile;  // certificates the directory's is checked against (default: the system's)
  std::string LdapBase;
  std::string LdapUserFilter = "(uid=%s)";
  std::string LdapBindDn;            // the search's identity; anonymous when empty
  std::string LdapBindPasswordFile;  // its password, the file's first line
  std::string LdapNameAttribute = "displayName";
  std::string LdapStaffGroup, LdapStudentGroup;  // group DNs
  int64_t LdapTimeout = 5;                       // seconds a sign-in may wait for the directory
  bool LdapInsecure = false;                     // ldap:// without StartTLS
  std::string ConfigFile;  // the settings file that was read, empty when none
  bool ConfigGiven = false;  // it came from --config
};

// The flags as CLI11 fills them; unset ones stay empty.
struct SettingFlags {
  std::optional<int64_t> Port;
  std::optional<std::string> Listen, Db, WorkFolder, Network, ResetPassword, LogLevel;
  std::optional<int64_t> MaxUploadBytes;
  std::optional<int64_t> WebPort;
  std::optional<std::string> WebListen;
  std::optional<int64_t> WebMaxConnections, WebIdleSeconds, MaxAccountConnections;
  std::optional<std::string> WebHosts;  // comma-separated
  std::optional<int64_t> IdleTimeoutMs, PresenceTimeoutMs, PresenceSweepMs, SessionWatchMs, LoginFirstWaitMs, WatchdogMs;
  std::optional<std::string> LdapUri, LdapCaFile, LdapBase, LdapUserFilter, LdapBindDn, LdapBindPasswordFile,
      LdapNameAttribute, LdapStaffGroup, LdapStudentGroup;
  std::optional<int64_t> LdapTimeout;
  std::optional<bool> LdapInsecure;
  std::string Config;
};

// Adds --db and --config to a sub-command; with all set, every setting.
void AddSettingFlags(CLI::App& cmd, SettingFlags& flags, bool all);
// Adds the ldap-* flags (for the commands that talk to the directory).
void AddDirectoryFlags(CLI::App& cmd, SettingFlags& flags);

// The settings file to read without --config: "" when there is none.
std::string DefaultConfigFile();

// Merges flags, file and defaults. Every value of the file is checked, also
// those a flag overrides. On a bad value returns false with one line in error.
bool ResolveSettings(const SettingFlags& flags, Settings& out, std::string* error);

std::string ExecutableFolder();
std::string DefaultDbPath();
std::string DefaultWorkFolder();

}  // namespace mervane
