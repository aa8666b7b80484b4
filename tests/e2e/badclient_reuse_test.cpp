// A connection record goes back to the pool however its connection ends, and
// the next client that gets it must find it as good as new: a record that
// kept the state of a request in hand (a login being checked, a backlog
// served in turns) once left every later client unanswered.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>

#include "e2e/harness.h"

using namespace e2e;

namespace {

void ResetOnClose(Client& c) {
  linger l{1, 0};
  setsockopt(c.Fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

std::string Pipelined(const std::string& one, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += one;
  return all;
}

struct WayToClose {
  const char* Name;
  // Misbehaves on a fresh connection; the connection has ended (or been left
  // to the server to end) when it returns.
  std::function<void(uint16_t port)> Run;
};

std::vector<WayToClose> Ways() {
  const std::string login = "POST /Account/Login HTTP/1.1\r\nNET: x\r\nUSERID: t1\r\nContent-Length: 24\r\n\r\n"
                            "userId=t1&password=wrong";
  return {
      {"peer ends during a login's password check",
       [login](uint16_t port) {
         Client c(port);
         c.Send(login);
       }},
      {"peer resets during a login's password check",
       [login](uint16_t port) {
         Client c(port);
         c.Send(login);
         ResetOnClose(c);
       }},
      {"peer ends while its backlog is served in turns",
       [](uint16_t port) {
         Client c(port);
         c.Send(Pipelined(Request("/Exam/GetNowTime", "s1", ""), 3000));
       }},
      {"peer ends after being answered",
       [](uint16_t port) {
         Client c(port);
         EXPECT_EQ(JsonMember(c.Post("/Exam/GetNowTime", "s1", ""), "resultCode"), "1");
       }},
      {"peer ends in the middle of a request",
       [](uint16_t port) {
         Client c(port);
         c.Send("POST /Exam/GetNowTime HTTP/1.1\r\nNET: x\r\nUSERID: s1\r\nContent-Length: 10\r\n\r\nabc");
       }},
      {"server closes after a malformed request",
       [](uint16_t port) {
         Client c(port);
         c.Send(std::string("POST /Exam/Get\0NowTime", 22));
         EXPECT_TRUE(c.WaitClosed());
       }},
      {"server closes a request held too long",
       [](uint16_t port) {
         Client c(port);
         c.Send("POST /Exam/GetNowTime HTTP/1.1\r\nNET: x\r\n");
         EXPECT_TRUE(c.WaitClosed(std::chrono::seconds(10)));
       }},
      {"server closes a flood sent during password checks",
       [](uint16_t port) {
         Client c(port);
         ASSERT_EQ(JsonMember(c.Login("s6"), "resultCode"), "1");
         // Checks that pause the connection, then more than it may hold.
         c.Send(Pipelined(Request("/Sys/ChangePassword", "s6", "oldpw=wrong&newpw=x"), 20) +
                std::string(17u << 20, 'x'));
         EXPECT_TRUE(c.WaitClosed(std::chrono::seconds(30)));
         Client out(port);
         EXPECT_EQ(JsonMember(out.Post("/Account/LoginOut", "s6", ""), "resultCode"), "1");
       }},
  };
}

}  // namespace

TEST(RecordReuse, EveryWayAConnectionEndsLeavesAFreshRecord) {
  ServerProcess server(ServerOptions{true, {"--test-idle-timeout-ms", "1000"}});
  for (const WayToClose& way : Ways()) {
    SCOPED_TRACE(way.Name);
    way.Run(server.Port());
    // One after another, as tablets reconnecting would: each takes the record
    // the last one gave back.
    int answered = 0;
    for (int i = 0; i < 5; ++i) {
      Client next(server.Port());
      answered += JsonMember(next.Post("/Exam/GetNowTime", "s1", ""), "resultCode") == "1";
    }
    EXPECT_EQ(answered, 5);
  }
  EXPECT_TRUE(server.Alive());
}
