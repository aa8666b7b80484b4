// The systemd unit that runs `mervane serve` as the system user mervane, with
// its database and work folder under /var/lib/mervane.
#pragma once
#include <string>

namespace mervane {

inline constexpr char kServiceUser[] = "mervane";
inline constexpr char kServiceStateDir[] = "/var/lib/mervane";
inline constexpr char kServiceDb[] = "/var/lib/mervane/TavrinDb.db";
inline constexpr char kServiceWorkFolder[] = "/var/lib/mervane/work";
inline constexpr char kServiceUnitPath[] = "/etc/systemd/system/mervane.service";
// Where the Debian package puts its unit.
inline constexpr char kPackagedUnitPath[] = "/lib/systemd/system/mervane.service";

// One word of a unit's command line, quoted and escaped as systemd reads it
// (quotes, backslashes, "%" specifiers; "$" variables, which systemd expands
// in the arguments but not in the executable's path).
std::string UnitWord(const std::string& word, bool executable = false);

// The unit text. exe is the absolute path of the executable; config, when not
// empty, the absolute path of a settings file that the service reads instead
// of the default one.
std::string ServiceUnitText(const std::string& exe, const std::string& config);

}  // namespace mervane
