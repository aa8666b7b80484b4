// Settings of a server built inside the test process: a fresh temporary folder
// with the database path and an existing work folder, loopback, any free port.
#pragma once
#include <filesystem>
#include <string>

#include "scratch_folder.h"
#include "config/settings.h"

namespace mervane {

inline Settings InProcessSettings(const std::string& name) {
  const std::string dir = NewScratchFolder(name);
  Settings settings;
  settings.Db = dir + "/test.db";
  settings.WorkFolder = dir + "/work";
  settings.Listen = "127.0.0.1";
  settings.Port = 0;
  std::filesystem::create_directories(settings.WorkFolder);
  return settings;
}

}  // namespace mervane
