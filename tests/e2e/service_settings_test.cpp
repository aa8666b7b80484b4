// Settings files and flags, as the executable reads them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "e2e/admin_support.h"
#include "scratch_folder.h"

using namespace e2e;

namespace {

struct Scratch {
  std::string Dir;
  Scratch() {
    Dir = NewScratchFolder("settings");
  }
  ~Scratch() { std::filesystem::remove_all(Dir); }
  std::string Write(const std::string& name, const std::string& text) const {
    std::string path = Dir + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
};

// The default settings file stands in for /etc/mervane/mervane.toml.
struct DefaultFile {
  explicit DefaultFile(const std::string& path) { setenv("MERVANE_CONFIG", path.c_str(), 1); }
  ~DefaultFile() { setenv("MERVANE_CONFIG", "", 1); }
};

}  // namespace

TEST(ServiceSettings, BadFilesAreRefusedNamingFileKeyAndLine) {
  Scratch s;
  struct Case {
    std::string text;
    std::vector<std::string> flags;  // flags that give the same setting must not hide the file's fault
    std::string says;
  } cases[] = {
      {"port = 25014.0\n", {}, "line 1: port must be an integer"},
      {"# a comment\nlisten = \"127.0.0.1\"\nport = \"8060\"\n", {"--port", "9000"}, "line 3: port must be an integer"},
      {"port = 70000\n", {"--port", "9000"}, "line 1: port must be an integer from 1 to 65535, not 70000"},
      {"network = \"sometimes\"\n", {"--network", "always"}, "line 1: network must be auto or always"},
      {"\n\nlog-level = 3\n", {"--log-level", "debug"}, "line 3: log-level must be a string"},
      {"max-upload-bytes = -1\n", {"--max-upload-bytes", "10"}, "line 1: max-upload-bytes must be an integer from 0"},
      {"web-port = 1.5\n", {"--web-port", "0"}, "line 1: web-port must be an integer"},
      {"web-listen = \"::1\"\n", {}, "line 1: web-listen must be an IPv4 address"},
      {"web-max-connections = 0\n", {}, "line 1: web-max-connections must be an integer from 1 to 50000, not 0"},
      {"web-idle-seconds = \"75\"\n", {"--web-idle-seconds", "75"}, "line 1: web-idle-seconds must be an integer"},
      {"max-account-connections = 2002\n", {}, "line 1: max-account-connections must be an integer from 1 to 2001"},
      {"web-hosts = \"console\"\n", {"--web-hosts", "console"}, "line 1: web-hosts must be an array of strings"},
      {"web-hosts = [\"console\", 3]\n", {}, "line 1: web-hosts must be an array of strings"},
      {"web-hosts = [\"console\", \"a b\"]\n", {}, "line 1: web-hosts must list host names"},
      {"colour = \"blue\"\n", {}, "line 1: unknown setting 'colour'"},
      {"port = \n", {}, "line 1:"},
  };
  for (const Case& c : cases) {
    std::string file = s.Write("bad.toml", c.text);
    std::vector<std::string> args = {"serve", "--config", file};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    std::string out;
    EXPECT_EQ(RunMervane(args, &out), 2) << c.text;
    EXPECT_EQ(out.rfind("mervane: settings file " + file + ": " + c.says, 0), 0u) << c.text << " -> " << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
}

TEST(ServiceSettings, SettingsFileMustBeARegularReadableFile) {
  Scratch s;
  std::string out;
  EXPECT_EQ(RunMervane({"user", "list", "--config", s.Dir}, &out), 2);
  EXPECT_EQ(out, "mervane: settings file " + s.Dir + ": not a regular file\n");
  EXPECT_EQ(RunMervane({"user", "list", "--config", s.Dir + "/missing.toml"}, &out), 2);
  EXPECT_NE(out.find("missing.toml: cannot read it: No such file"), std::string::npos) << out;
  if (geteuid() != 0) {  // root reads any file
    std::string locked = s.Write("locked.toml", "port = 8060\n");
    chmod(locked.c_str(), 0);
    EXPECT_EQ(RunMervane({"user", "list", "--config", locked}, &out), 2);
    EXPECT_NE(out.find("cannot read it: Permission denied"), std::string::npos) << out;
  }
}

TEST(ServiceSettings, FlagValuesAreCheckedToo) {
  std::string out;
  EXPECT_EQ(RunMervane({"serve", "--web-port", "65536"}, &out), 2);
  EXPECT_EQ(out, "mervane: --web-port must be an integer from 0 (off) to 65535, not 65536\n");
  EXPECT_EQ(RunMervane({"serve", "--port", "25014.0"}, &out), 2);
  EXPECT_NE(out.find("--port"), std::string::npos) << out;
  EXPECT_EQ(RunMervane({"serve", "--web-hosts", "console,evil.example/x"}, &out), 2);
  EXPECT_EQ(out.rfind("mervane: --web-hosts must list host names", 0), 0u) << out;
}

// Every sub-command reads the default file when no --config is given; flags win.
TEST(ServiceSettings, DefaultSettingsFileIsReadByEveryCommand) {
  AdminDb db;
  Scratch s;
  DefaultFile file(s.Write("mervane.toml", "db = \"" + db.Path() + "\"\n"));
  std::string out;
  ASSERT_EQ(RunMervane({"user", "add", "s77", "--name", "Seven", "--role", "student", "--password", "p"}, &out), 0)
      << out;
  ASSERT_EQ(RunMervane({"user", "list"}, &out), 0) << out;
  EXPECT_NE(out.find("s77\tSeven\tstudent"), std::string::npos) << out;
  ASSERT_EQ(RunMervane({"paper", "list"}, &out), 0) << out;

  // A flag wins over the file; a --config file replaces it.
  EXPECT_EQ(RunMervane({"user", "list", "--db", s.Dir + "/none.db"}, &out), 1);
  std::string other = s.Write("other.toml", "db = \"" + s.Dir + "/none.db\"\n");
  EXPECT_EQ(RunMervane({"user", "list", "--config", other}, &out), 1);
  EXPECT_NE(out.find(s.Dir + "/none.db"), std::string::npos) << out;

  // A broken default file is named like any other.
  s.Write("mervane.toml", "db = 1\n");
  EXPECT_EQ(RunMervane({"user", "list"}, &out), 2);
  EXPECT_EQ(out, "mervane: settings file " + s.Dir + "/mervane.toml: line 1: db must be a string\n");
}

// The intervals that only tests shorten: hidden from --help, refused unless positive.
TEST(ServiceSettings, TestIntervalsAreHiddenAndMustBePositive) {
  std::string help;
  EXPECT_EQ(RunMervane({"serve", "--help"}, &help), 0);
  EXPECT_EQ(help.find("--test-"), std::string::npos) << help;
  for (const char* flag : {"--test-idle-timeout-ms", "--test-presence-timeout-ms", "--test-presence-sweep-ms",
                           "--test-session-watch-ms", "--test-login-wait-ms", "--test-watchdog-ms"}) {
    for (const char* value : {"0", "-5"}) {
      std::string out;
      EXPECT_EQ(RunMervane({"serve", flag, value}, &out), 2) << flag << " " << value;
      EXPECT_EQ(out, std::string("mervane: ") + flag + " must be positive\n") << flag << " " << value;
    }
  }
}
