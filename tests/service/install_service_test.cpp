#include <gtest/gtest.h>

#include <string>

#include "service/install_service.h"

using namespace mervane;

TEST(InstallServiceTest, UnitWordQuotesWhatSystemdWouldReadOtherwise) {
  struct Case {
    const char* In;
    const char* Out;
  } cases[] = {
      {"/usr/local/bin/mervane", "/usr/local/bin/mervane"},
      {"/opt/mervane-1.2/mervane_x", "/opt/mervane-1.2/mervane_x"},
      {"/opt/My Apps/mervane", "\"/opt/My Apps/mervane\""},
      {"/opt/100%/mervane", "\"/opt/100%%/mervane\""},       // % starts a specifier
      {"/opt/$HOME/mervane", "\"/opt/$$HOME/mervane\""},     // $ starts a variable
      {"/opt/a\"b\\c/mervane", "\"/opt/a\\\"b\\\\c/mervane\""},
      {"/opt/semi;colon", "\"/opt/semi;colon\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(UnitWord(c.In), c.Out) << c.In;
  EXPECT_EQ(UnitWord("/opt/$HOME/mervane", true), "\"/opt/$HOME/mervane\"") << "no variables in the path";
}

TEST(InstallServiceTest, UnitRunsServeWithTheSettingsFileAndItsStateDirectory) {
  std::string unit = ServiceUnitText("/opt/My Apps/mervane", "");
  // No --db or --work-folder: they would hide the settings file's.
  EXPECT_NE(unit.find("\nExecStart=\"/opt/My Apps/mervane\" serve\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nExecStartPre=\"/opt/My Apps/mervane\" db init\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("\nStateDirectory=mervane\n"), std::string::npos) << unit;
  EXPECT_EQ(unit.find("--config"), std::string::npos);
  std::string withConfig = ServiceUnitText("/usr/bin/mervane", "/srv/mervane.toml");
  EXPECT_NE(withConfig.find("\nExecStart=/usr/bin/mervane serve --config /srv/mervane.toml\n"), std::string::npos)
      << withConfig;
}
