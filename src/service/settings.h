// Settings: command-line flag, then the --config TOML file, then the default.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace mervane {

struct Settings {
  uint16_t Port = 8060;
  std::string Listen = "0.0.0.0";
  std::string Db;          // default: App_Data/TavrinDb.db beside the executable
  std::string WorkFolder;  // default: $XDG_DOCUMENTS_DIR/TempClass/mervane or ~/Documents/...
  std::string Network = "auto";  // auto | always
  std::string ResetPassword = "315724";
  int64_t MaxUploadBytes = 2147483647;
  std::string LogLevel = "info";  // error | info | debug
  uint16_t WebPort = 8061;  // browsers' listener; 0: none
  std::string WebListen;    // empty: the same address as Listen
  // Test-only: how long a silent or incomplete connection may stay (ms).
  int64_t IdleTimeoutMs = 60000;
  std::string ConfigFile;  // the --config file as given, empty when none
};

// The flags as CLI11 fills them; unset ones stay empty.
struct SettingFlags {
  std::optional<int64_t> Port;
  std::optional<std::string> Listen, Db, WorkFolder, Network, ResetPassword, LogLevel;
  std::optional<int64_t> MaxUploadBytes;
  std::optional<int64_t> WebPort;
  std::optional<std::string> WebListen;
  std::optional<int64_t> IdleTimeoutMs;
  std::string Config;
};

// Adds --db and --config to a sub-command; with all set, every setting.
void AddSettingFlags(CLI::App& cmd, SettingFlags& flags, bool all);

// Merges flags, file and defaults. On a bad value returns false with one line in error.
bool ResolveSettings(const SettingFlags& flags, Settings& out, std::string* error);

std::string ExecutableFolder();
std::string DefaultDbPath();
std::string DefaultWorkFolder();

}  // namespace mervane
