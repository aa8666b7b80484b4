#include "base/log.h"

#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace mervane {

namespace {
std::atomic<int> g_level{static_cast<int>(LogLevel::Info)};
std::atomic<bool> g_syslog{false};
std::atomic<int> g_stderr{-1};  // -1: decide by isatty
std::mutex g_mutex;
thread_local int t_errorsAsDebug = 0;

void Write(LogLevel level, const char* fmt, va_list ap) {
  if (level == LogLevel::Error && t_errorsAsDebug > 0) level = LogLevel::Debug;
  if (static_cast<int>(level) > g_level.load()) return;
  char msg[2048];
  vsnprintf(msg, sizeof msg, fmt, ap);
  if (g_syslog.load()) {
    int pri = level == LogLevel::Error ? LOG_ERR : level == LogLevel::Info ? LOG_INFO : LOG_DEBUG;
    syslog(pri, "%s", msg);
  }
  int toStderr = g_stderr.load();
  bool err = toStderr == 1 || (toStderr == -1 && (isatty(2) || g_level.load() == static_cast<int>(LogLevel::Debug)));
  if (!g_syslog.load() && toStderr == -1) err = true;  // nowhere else to go
  if (err) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
    std::fprintf(stderr, "%s mervane: %s\n", when, msg);
  }
}
}  // namespace

void LogSetup(LogLevel level, bool useSyslog) {
  g_level = static_cast<int>(level);
  if (useSyslog && !g_syslog.load()) openlog("mervane", LOG_PID | LOG_NDELAY, LOG_DAEMON);
  g_syslog = useSyslog;
}

LogErrorsAsDebug::LogErrorsAsDebug() { ++t_errorsAsDebug; }
LogErrorsAsDebug::~LogErrorsAsDebug() { --t_errorsAsDebug; }

void LogSetStderr(bool on) { g_stderr = on ? 1 : 0; }
LogLevel CurrentLogLevel() { return static_cast<LogLevel>(g_level.load()); }

void LogError(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Write(LogLevel::Error, fmt, ap);
  va_end(ap);
}
void LogInfo(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Write(LogLevel::Info, fmt, ap);
  va_end(ap);
}
void LogDebug(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Write(LogLevel::Debug, fmt, ap);
  va_end(ap);
}

}  // namespace mervane
