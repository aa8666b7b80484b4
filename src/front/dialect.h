// What a listener speaks: how its bytes frame into requests and how an answer
// is written back. The front picks one per connection when it opens and asks
// it, never the listener, whenever the two listeners differ.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db/sessions.h"
#include "front/typed_answer.h"

namespace mervane {

class CMyServer;
struct CConnection;
struct Settings;

// The engine tag of connections accepted on the browsers' listener.
inline constexpr int kWebListenerTag = 1;

// What a dialect keeps for each server (the browsers' Host names), made once
// when the server is built.
struct DialectState {
  virtual ~DialectState() = default;
};

enum class ServeStatus {
  NeedMore,      // no whole request at the front yet: nothing taken
  Skipped,       // consumed bytes that are no request (line breaks)
  Served,        // one request taken (consumed bytes) and answered or deferred
  WaitForWrite,  // the request at the front waits for the long write: nothing taken
  Stop,          // the connection is answered for good; read nothing more
};

struct Dialect {
  const char* Name;  // tells the two apart in shared keys
  SessionKind Sessions;  // the kind of session its sign-ins make and its requests need
  // A command's notice says whether its sender is staff (a page cannot tell).
  bool ListsSenderRole;
  uint8_t Served;  // the routes it serves: their ServedTo has this bit
  // Worker thread. Frames the request at the front of input and runs it.
  ServeStatus (*Serve)(CMyServer& server, CConnection* c, std::string_view input, size_t& consumed);
  // Writes a route's answer in this listener's form (takes its file).
  void (*SendAnswer)(CMyServer& server, CConnection* c, TypedAnswer&& answer);
  // The close-by time of a connection idle between requests (0: kept).
  int64_t (*IdleDeadline)(const CMyServer& server, const CConnection* c);
  // Its state for a server with these settings; none when null.
  std::unique_ptr<DialectState> (*MakeState)(const Settings& settings) = nullptr;
};

extern const Dialect kTabletDialect;

// The connection's dialect; the tablets' without a connection or state.
const Dialect& DialectOf(const CConnection* c);

}  // namespace mervane
