#include "front/browser_refusals.h"

#include <mutex>

#include "base/log.h"
#include "net/iocp_server.h"

namespace mervane {

RefusalNote NoteRefusal(RefusalLog& log, std::string_view address, int64_t nowMs) {
  std::string key(address);
  auto it = log.LastLogged.find(key);
  // The last place is kept for the addresses that find the table full.
  if (it == log.LastLogged.end() && log.LastLogged.size() + 1 >= log.Capacity) {
    std::erase_if(log.LastLogged, [&](const auto& entry) { return nowMs - entry.second >= RefusalLog::kQuietMs; });
    if (log.LastLogged.size() + 1 >= log.Capacity) key.clear();
    it = log.LastLogged.find(key);
  }
  const RefusalNote logged = key.empty() ? RefusalNote::LogForOthers : RefusalNote::Log;
  if (it != log.LastLogged.end()) {
    if (nowMs - it->second < RefusalLog::kQuietMs) return RefusalNote::Quiet;
    it->second = nowMs;
    return logged;
  }
  log.LastLogged.emplace(std::move(key), nowMs);
  return logged;
}

void LogBrowserRefusal(std::string_view address) {
  static std::mutex lock;
  static RefusalLog table;
  RefusalNote note;
  {
    std::lock_guard<std::mutex> hold(lock);
    note = NoteRefusal(table, address, CIOCPServer::MonotonicMs());
  }
  if (note == RefusalNote::Quiet) return;
  LogInfo("refused a browser's request from %.*s: the tablets' port serves no web pages%s",
          static_cast<int>(address.size()), address.data(),
          note == RefusalNote::LogForOthers ? " (more addresses send them this minute; not logged one by one)" : "");
}

}  // namespace mervane
