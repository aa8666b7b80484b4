// A connection for route fixtures whose answers are kept, in order, instead
// of sent: the tablets' dialect with its writer replaced.
#pragma once
#include <unistd.h>

#include <map>
#include <utility>
#include <vector>

#include "front/connection_state.h"
#include "front/dialect.h"
#include "front/my_server.h"
#include "front/route_table.h"
#include "net/iocp_server.h"

class ReplySink {
 public:
  explicit ReplySink(mervane::CConnection& c) : conn_(c) {
    Sinks()[&c] = this;
    mervane::FrontOf(&c).Via = &SinkDialect();
  }
  ~ReplySink() { Sinks().erase(&conn_); }
  ReplySink(const ReplySink&) = delete;
  ReplySink& operator=(const ReplySink&) = delete;

  // What the front sent since the last call, oldest first.
  std::vector<mervane::TypedAnswer> Take() { return std::exchange(answers_, {}); }

  // Runs handler for req on this connection as the front runs an open route:
  // in one transaction, a failure answered with the failure envelope. What
  // the front sent for it, oldest first.
  std::vector<mervane::TypedAnswer> Run(mervane::CMyServer& server, mervane::RouteHandler handler,
                                        mervane::ParsedRequest& req) {
    const mervane::RouteEntry route{"/fixture", handler, mervane::RouteAccess::Open, true, false};
    server.RunRoute(&conn_, req, route);
    return Take();
  }

 private:
  static std::map<const mervane::CConnection*, ReplySink*>& Sinks() {
    static std::map<const mervane::CConnection*, ReplySink*> sinks;
    return sinks;
  }
  static void Keep(mervane::CMyServer&, mervane::CConnection* c, mervane::TypedAnswer&& answer) {
    if (answer.File >= 0) close(answer.File);  // the body itself is not looked at here
    answer.File = -1;
    Sinks().at(c)->answers_.push_back(std::move(answer));
  }
  static const mervane::Dialect& SinkDialect() {
    static const mervane::Dialect dialect = [] {
      mervane::Dialect d = mervane::kTabletDialect;
      d.SendAnswer = Keep;
      return d;
    }();
    return dialect;
  }

  mervane::CConnection& conn_;
  std::vector<mervane::TypedAnswer> answers_;
};
