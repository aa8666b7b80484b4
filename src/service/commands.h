// The service's sub-commands (the maintenance ones are admin's). Each returns
// the process exit status: 0 done, 1 a runtime failure, 2 bad settings or arguments.
#pragma once
#include <string>

#include "config/settings.h"

namespace mervane {

int RunServe(const Settings& s);
// dbGiven: --db was on the command line; exe: the executable the unit runs
// ("" for this one).
int RunInstallService(const Settings& s, bool dryRun, bool dbGiven, const std::string& exe);
int RunRemoveService(bool dryRun);

}  // namespace mervane
