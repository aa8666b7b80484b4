#include "service/db_log.h"

#include <string>

#include "base/log.h"
#include "db/db_report.h"

namespace mervane {

namespace {

void ToLog(DbNote note, const std::string& line) {
  if (note == DbNote::Debug)
    LogDebug("%s", line.c_str());
  else
    LogError("%s", line.c_str());
}

}  // namespace

void LogDatabaseReports() { SetDbReporter(&ToLog); }

}  // namespace mervane
