// Sends the database floor's reports to the server's log.
#pragma once

namespace mervane {

// Database failures are logged as errors ("database: ..."), checkpoints at
// debug level. Called once at start, before any thread uses the database.
void LogDatabaseReports();

}  // namespace mervane
