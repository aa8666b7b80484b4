// Port 8060 refuses the requests that web pages make browsers send. Each is
// worth a line in the log, but a page can send them in a loop: the log says it
// once a minute per address, in a table of bounded size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mervane {

struct RefusalLog {
  static constexpr int64_t kQuietMs = 60000;
  size_t Capacity = 1024;  // entries; the last is shared by the addresses that find the rest taken
  std::unordered_map<std::string, int64_t> LastLogged;  // address (or "" for the rest) -> ms
};

enum class RefusalNote {
  Quiet,        // logged within the last minute
  Log,          // log it
  LogForOthers, // log it, saying that more addresses than the table holds send them
};

// Whether a refusal from address at nowMs (a monotonic clock) is logged; notes
// it when it is. With the table full of addresses logged within the last
// minute, every other address counts as one.
RefusalNote NoteRefusal(RefusalLog& log, std::string_view address, int64_t nowMs);

// Logs a browser's refused request from address through one process-wide
// table, once a minute per address. Any thread.
void LogBrowserRefusal(std::string_view address);

}  // namespace mervane
