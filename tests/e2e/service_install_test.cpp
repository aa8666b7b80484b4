// install-service --dry-run: the unit it prints, checked by systemd's own parser.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/harness.h"
#include "scratch_folder.h"

using namespace e2e;
namespace fs = std::filesystem;

namespace {

class InstallServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = NewScratchFolder("e2e");
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs systemd-analyze verify on a copy named mervane.service; the lines it
  // prints about that file. Skips when the tool cannot run here.
  bool Verify(const std::string& unit, std::string* complaints) {
    fs::create_directories(dir + "/unit");
    std::string path = dir + "/unit/mervane.service";
    std::ofstream(path) << unit;
    std::string out;
    int rc = Tool({"systemd-analyze", "verify", "--man=no", path}, &out);
    std::istringstream lines(out);
    complaints->clear();
    for (std::string line; std::getline(lines, line);)
      if (line.find("mervane.service") != std::string::npos) *complaints += line + "\n";
    return rc == 0;
  }

  // Whether systemd-analyze works at all here, tried on a trivial unit.
  std::string ToolProblem() {
    fs::create_directories(dir + "/probe");
    std::string path = dir + "/probe/probe.service";
    std::ofstream(path) << "[Service]\nType=oneshot\nExecStart=/bin/true\n";
    std::string out;
    int rc = Tool({"systemd-analyze", "verify", "--man=no", path}, &out);
    if (rc == 127) return "systemd-analyze is not installed";
    if (rc != 0) return "systemd-analyze cannot run in this container: " + out;
    return "";
  }

  static int Tool(const std::vector<std::string>& args, std::string* out) {
    std::string cmd;
    for (auto& a : args) cmd += "'" + a + "' ";
    cmd += "2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    out->clear();
    while (size_t n = fread(buf, 1, sizeof buf, p)) out->append(buf, n);
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir;
};

std::string Line(const std::string& unit, const std::string& key) {
  size_t at = unit.find("\n" + key + "=");
  if (at == std::string::npos) return "";
  size_t end = unit.find('\n', at + 1);
  return unit.substr(at + 1, end - at - 1);
}

TEST_F(InstallServiceTest, DryRunPrintsTheUnitAndChangesNothing) {
  bool unitBefore = fs::exists("/etc/systemd/system/mervane.service");
  bool userBefore = getpwnam("mervane") != nullptr;
  std::string unit;
  ASSERT_EQ(RunMervane({"install-service", "--dry-run"}, &unit), 0) << unit;

  std::string exe = fs::canonical(MERVANE_BINARY).string();
  EXPECT_EQ(Line(unit, "ExecStart"), "ExecStart=" + exe + " serve");
  for (const char* line : {"Type=notify", "User=mervane", "StateDirectory=mervane", "Restart=on-failure",
                           "RestartSec=60", "After=network-online.target", "WantedBy=multi-user.target"})
    EXPECT_NE(unit.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << unit;

  EXPECT_EQ(fs::exists("/etc/systemd/system/mervane.service"), unitBefore);
  EXPECT_EQ(getpwnam("mervane") != nullptr, userBefore);
}

TEST_F(InstallServiceTest, DryRunPassesTheSettingsFileOnAsAnAbsolutePath) {
  std::ofstream(dir + "/mervane.toml") << "port = 8061\n";
  std::string unit, out;
  std::string cmd = "cd '" + dir + "' && '" + MERVANE_BINARY + "' install-service --dry-run --config mervane.toml";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) unit.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << unit;
  EXPECT_NE(Line(unit, "ExecStart").find(" --config " + dir + "/mervane.toml"), std::string::npos) << unit;
}

TEST_F(InstallServiceTest, UnitPassesSystemdAnalyzeVerify) {
  std::string problem = ToolProblem();
  if (!problem.empty()) GTEST_SKIP() << problem;

  std::string unit, complaints;
  ASSERT_EQ(RunMervane({"install-service", "--dry-run"}, &unit), 0) << unit;
  EXPECT_TRUE(Verify(unit, &complaints)) << complaints;
  EXPECT_EQ(complaints, "");

  // An executable in a folder whose name needs quoting: systemd must still find it.
  std::string odd = dir + "/My Apps 100% $HOME";
  fs::create_directories(odd);
  std::string copy = odd + "/mervane";
  fs::copy_file(MERVANE_BINARY, copy);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  std::string oddUnit;
  std::string cmd = "'" + copy + "' install-service --dry-run";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) oddUnit.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << oddUnit;
  EXPECT_TRUE(Verify(oddUnit, &complaints)) << complaints << oddUnit;
  EXPECT_EQ(complaints, "") << oddUnit;
}

}  // namespace

namespace {

// An executable that only root may reach: the service user could not start it,
// so nothing is installed.
TEST_F(InstallServiceTest, RefusesWhenTheServiceUserCannotRunTheExecutable) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  bool unitBefore = fs::exists("/etc/systemd/system/mervane.service");
  bool settingsBefore = fs::exists("/etc/mervane/mervane.toml");
  bool userBefore = getpwnam("mervane") != nullptr;
  std::string locked = dir + "/root-only";
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_all);
  fs::copy_file(MERVANE_BINARY, locked + "/mervane");
  std::string out;
  FILE* p = popen(("'" + locked + "/mervane' install-service 2>&1").c_str(), "r");
  ASSERT_TRUE(p);
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = pclose(p);
  EXPECT_EQ(WEXITSTATUS(status), 1) << out;
  EXPECT_NE(out.find("cannot run " + locked + "/mervane, so the service could not start"), std::string::npos) << out;
  EXPECT_NE(out.find("(nothing changed)"), std::string::npos) << out;
  EXPECT_EQ(fs::exists("/etc/systemd/system/mervane.service"), unitBefore);
  EXPECT_EQ(fs::exists("/etc/mervane/mervane.toml"), settingsBefore);
  EXPECT_EQ(getpwnam("mervane") != nullptr, userBefore);
}

TEST_F(InstallServiceTest, RemoveWithoutAUnitSaysSoAndChangesNothing) {
  if (fs::exists("/etc/systemd/system/mervane.service")) GTEST_SKIP() << "a unit is installed here";
  std::string out;
  EXPECT_EQ(RunMervane({"install-service", "--remove"}, &out), 0);
  EXPECT_EQ(out, "no unit at /etc/systemd/system/mervane.service; nothing to remove (a packaged service goes with "
                 "'apt remove mervane')\n");
}

}  // namespace
