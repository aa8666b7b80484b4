#include "db/db_report.h"

namespace mervane {

namespace {
DbReporter g_reporter = nullptr;
}

void SetDbReporter(DbReporter reporter) { g_reporter = reporter; }

void DbReport(DbNote note, const std::string& line) {
  if (g_reporter) g_reporter(note, line);
}

}  // namespace mervane
