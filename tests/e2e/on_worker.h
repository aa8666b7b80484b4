// Runs a check on an in-process server's worker, between two of its tasks.
#pragma once
#include <future>

#include "front/my_server.h"

namespace mervane {

// What f gives, run on the worker so that it sees the server between tasks.
template <typename F>
auto OnWorker(CMyServer& server, F f) {
  std::promise<decltype(f())> done;
  auto result = done.get_future();
  server.Post([&] { done.set_value(f()); });
  return result.get();
}

}  // namespace mervane
