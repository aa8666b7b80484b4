// The server's log: syslog (facility daemon, ident "mervane"), and stderr when
// it is a terminal or the level is debug.
#pragma once

namespace mervane {

enum class LogLevel { Error = 0, Info = 1, Debug = 2 };

void LogSetup(LogLevel level, bool useSyslog);
void LogSetStderr(bool on);  // overrides the terminal test (tests use it)
LogLevel CurrentLogLevel();

// While one lives, this thread's errors are logged at debug level: for work
// that repeats a failure already reported once.
class LogErrorsAsDebug {
 public:
  LogErrorsAsDebug();
  ~LogErrorsAsDebug();
  LogErrorsAsDebug(const LogErrorsAsDebug&) = delete;
  LogErrorsAsDebug& operator=(const LogErrorsAsDebug&) = delete;
};

void LogError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void LogInfo(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void LogDebug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace mervane
