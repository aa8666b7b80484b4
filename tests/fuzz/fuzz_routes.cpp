// Route bodies through the real dispatcher and handlers against a scratch
// classroom database. The server never listens: requests arrive on fake
// connections whose answers stay queued, so each one can be checked. Every
// input starts from the same database, and holds a few requests in a row so
// that one can build on another (start an exam, then fetch and answer it).
#include <json/json.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "db/db_access.h"
#include "db/schema.h"
#include "front/connection_state.h"
#include "front/my_server.h"
#include "table/route_table.h"
#include "routes/files/routes.h"
#include "web/web_front.h"
#include "web/web_session.h"

#include "fuzz_check.h"

using namespace mervane;

namespace {

// Senders the input picks from: every role, letter case, an unknown id, none.
const char* const kUsers[] = {"t1", "s1", "s2", "PC01", "s30", "T1", "nobody", ""};
const char* const kAddresses[] = {"127.0.0.1", "127.0.0.2"};

struct Fixture {
  std::string Dir, DbPath, Work;
  std::unique_ptr<CMyServer> Server;
  sqlite3* Pristine = nullptr;  // the starting database, restored before each input
  uint64_t NextSerial = uint64_t{1} << 60;
};

Fixture* fixture = nullptr;

void Die(const std::string& what) {
  fprintf(stderr, "fuzz_routes setup: %s\n", what.c_str());
  abort();
}

void CopyDatabase(sqlite3* from, sqlite3* to) {
  sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
  if (!b) Die(std::string("backup: ") + sqlite3_errmsg(to));
  int rc = sqlite3_backup_step(b, -1);
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) Die("backup step failed: " + std::to_string(rc));
}

void Setup() {
  fixture = new Fixture;
  Fixture& f = *fixture;
  // Memory-backed when there is one: every input rewrites the database.
  std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  std::string pattern = base + "/mervane-fuzz-XXXXXX";
  std::vector<char> tmpl(pattern.begin(), pattern.end());
  tmpl.push_back('\0');
  if (!mkdtemp(tmpl.data())) Die("mkdtemp");
  f.Dir = tmpl.data();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(fixture->Dir, ec);
  });
  f.DbPath = f.Dir + "/TavrinDb.db";
  f.Work = f.Dir + "/work";
  std::filesystem::create_directories(f.Work);
  LogSetup(LogLevel::Error, false);
  LogSetStderr(false);
  {
    CDbAccess db;
    std::string error;
    if (!db.Open(f.DbPath, true, &error)) Die(error);
    db.Configure();
    CreateSchema(db);
    AddDemoData(db);
  }
  Settings settings;
  settings.Db = f.DbPath;
  settings.WorkFolder = f.Work;
  settings.Network = "always";
  f.Server = std::make_unique<CMyServer>(settings);
  f.Server->DeferInline = true;
  std::string error;
  if (!f.Server->OpenDatabase(&error)) Die(error);
  // Sessions for every demo sender from the first address.
  CMyServer& s = *f.Server;
  const int64_t now = CIOCPServer::MonotonicMs();
  s.Sessions.Start(s.Db, u"t1", "127.0.0.1", u"teacher", now);
  s.Sessions.Start(s.Db, u"s1", "127.0.0.1", u"student", now);
  s.Sessions.Start(s.Db, u"s2", "127.0.0.1", u"student", now);
  s.Sessions.Start(s.Db, u"PC01", "127.0.0.1", u"pc", now);
  // Browsers' sessions for a teacher and a student (s1 on both ports), whose
  // cookies the browsers' requests carry.
  s.Sessions.Start(s.Db, u"t1", "127.0.0.1", u"teacher", now, SessionKind::Browser, SessionTokenHash("fuzz-t1"));
  s.Sessions.Start(s.Db, u"s1", "127.0.0.1", u"student", now, SessionKind::Browser, SessionTokenHash("fuzz-s1"));
  s.Sessions.Start(s.Db, u"s30", "127.0.0.1", u"student", now, SessionKind::Browser, SessionTokenHash("fuzz-s30"));
  // Some of the class is online, so that exams start and commands have addressees.
  s.Db.Exec("UPDATE User_Pad SET FIsOnline=1 WHERE FUserId IN ('t1','s1','PC01')");
  if (sqlite3_open(":memory:", &f.Pristine) != SQLITE_OK) Die("memory database");
  CopyDatabase(s.Db.Handle(), f.Pristine);
}

// Puts the server back where Setup left it.
void Reset() {
  CMyServer& s = *fixture->Server;
  for (size_t i = 0; i < s.Peers.Size(); ++i)
    if (s.Peers.At(i)->Uploading) AbortUpload(s, *s.Peers.At(i));
  s.Peers = PeerTable{};
  s.Sessions.Clear();
  CopyDatabase(fixture->Pristine, s.Db.Handle());
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(fixture->Work, ec))
    std::filesystem::remove_all(entry.path(), ec);
}

// One request's bytes as a tablet sends them.
std::string Wire(std::string_view path, std::string_view user, std::string_view body, bool urlEncoded) {
  std::string r = "POST ";
  r += path;
  r += " HTTP/1.1\r\nNET: ";
  r += urlEncoded ? "tabletANDurl" : "tablet";
  r += "\r\nUSERID: ";
  r += user;
  r += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  r += body;
  return r;
}

// The same request as a page sends it on the browsers' port, with the
// sender's cookie. A streamed body's record holds its query, a line feed,
// then the file's bytes.
std::string WebWire(const RouteEntry& route, std::string_view user, std::string_view body) {
  std::string target = "/api";
  target += route.Path;
  if (route.RawBytesFollow) {
    const size_t nl = body.find('\n');
    target += "?";
    target += body.substr(0, nl);
    body = nl == std::string_view::npos ? std::string_view() : body.substr(nl + 1);
  }
  std::string r = "POST " + target + " HTTP/1.1\r\nHost: localhost\r\nNET: web\r\nUSERID: ";
  r += user;
  r += "\r\nCookie: " + SessionCookieName(fixture->Server->Config.WebPort) + "=fuzz-" + std::string(user);
  r += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  r += body;
  return r;
}

// One strict JSON envelope with a result code of "1" or "2".
bool IsEnvelope(std::string_view text) {
  Json::Value v;
  return StrictJson(text, &v) && v.isObject() && v["resultCode"].isString() &&
         (v["resultCode"].asString() == "1" || v["resultCode"].asString() == "2");
}

// Row ids seen in answers, newest last: a body may name one as "@0".."@7"
// (counting back from the newest), so an input can answer the paper it
// fetched or end the exam it started.
std::vector<std::string> seenIds;

bool IsHexIdAt(std::string_view text, size_t at) {
  if (at + 36 > text.size()) return false;
  for (size_t i = 0; i < 36; ++i) {
    char ch = text[at + i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? ch != '-' : !((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  }
  return true;
}

void RememberIds(std::string_view answer) {
  for (size_t at = 0; at + 36 <= answer.size(); ++at) {
    if (!IsHexIdAt(answer, at)) continue;
    std::string id(answer.substr(at, 36));
    seenIds.erase(std::remove(seenIds.begin(), seenIds.end(), id), seenIds.end());
    seenIds.push_back(std::move(id));
    at += 35;
  }
  if (seenIds.size() > 8) seenIds.erase(seenIds.begin(), seenIds.end() - 8);
}

std::string WithIds(std::string_view body) {
  std::string out;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '@' && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7') {
      size_t back = static_cast<size_t>(body[i + 1] - '0');
      if (back < seenIds.size()) {
        out += seenIds[seenIds.size() - 1 - back];
        ++i;
        continue;
      }
    }
    out.push_back(body[i]);
  }
  return out;
}

// The drained connection: nothing queued, as OnOutputDrained would leave it.
void Drained(CConnection& c) {
  c.Output.clear();
  c.PendingOutputBytes = 0;
  c.QueuedOutputBytes = 0;
  c.QueuedFiles = 0;
  c.ReadPaused = false;
  FrontConnection& front = FrontOf(&c);
  if (front.WaitsForOutput) {
    front.WaitsForOutput = false;
    front.Paused = false;  // the held requests run with the connection's next bytes
  }
}

// A browser's answers: each a whole HTTP/1.1 response by its Content-Length
// (a file's body is its own output item), and every JSON one an envelope.
void CheckWebAnswers(CConnection& c) {
  std::string bytes;
  for (OutputItem& item : c.Output) {
    if (item.FileFd >= 0) {
      bytes.append(item.FileRemaining, '\0');  // the file's bytes, as the head announced
      close(item.FileFd);
      item.FileFd = -1;
      continue;
    }
    bytes.append(item.Bytes, item.Offset);
  }
  std::string_view rest = bytes;
  while (!rest.empty()) {
    FUZZ_CHECK(rest.substr(0, 9) == "HTTP/1.1 ");
    const size_t end = rest.find("\r\n\r\n");
    FUZZ_CHECK(end != std::string_view::npos);
    const std::string_view head = rest.substr(0, end + 2);
    if (head.substr(9, 3) == "100") {
      rest.remove_prefix(end + 4);
      continue;
    }
    const size_t at = head.find("\r\nContent-Length: ");
    FUZZ_CHECK(at != std::string_view::npos);
    const size_t length = std::strtoul(std::string(head.substr(at + 18)).c_str(), nullptr, 10);
    FUZZ_CHECK(rest.size() >= end + 4 + length);
    const std::string_view body = rest.substr(end + 4, length);
    if (head.find("\r\nContent-Type: application/json") != std::string_view::npos) {
      FUZZ_CHECK(IsEnvelope(body));
      RememberIds(body);
    }
    rest.remove_prefix(end + 4 + length);
  }
  Drained(c);
}

// Every answer on the connection is a whole HTTP answer with a valid JSON
// envelope, or a download's length block followed by the file range.
void CheckAnswers(CConnection& c) {
  if (&DialectOf(&c) == &kWebDialect) return CheckWebAnswers(c);
  std::string bytes;
  for (OutputItem& item : c.Output) {
    if (item.FileFd >= 0) {
      FUZZ_CHECK(bytes.size() >= 60 && bytes.compare(bytes.size() - 60, 8, "filelen=") == 0);
      close(item.FileFd);
      item.FileFd = -1;
      continue;
    }
    bytes.append(item.Bytes, item.Offset);
  }
  std::string_view rest = bytes;
  static constexpr std::string_view kHead = "HTTP/1.1 200 OK\r\nContent-Length: ";
  while (!rest.empty()) {
    if (rest.substr(0, 8) == "filelen=") {
      FUZZ_CHECK(rest.size() >= 60);
      rest.remove_prefix(60);
      continue;
    }
    FUZZ_CHECK(rest.substr(0, kHead.size()) == kHead);
    size_t end = rest.find("\r\n\r\n");
    FUZZ_CHECK(end != std::string_view::npos);
    size_t length = std::strtoul(std::string(rest.substr(kHead.size(), end - kHead.size())).c_str(), nullptr, 10);
    FUZZ_CHECK(rest.size() >= end + 4 + length);
    static const bool trace = std::getenv("MERVANE_FUZZ_TRACE") != nullptr;  // to read what a corpus does
    if (trace) fprintf(stderr, "answer: %.*s\n", static_cast<int>(length), rest.data() + end + 4);
    FUZZ_CHECK(IsEnvelope(rest.substr(end + 4, length)));
    RememberIds(rest.substr(end + 4, length));
    rest.remove_prefix(end + 4 + length);
  }
  // The peer took everything: the output drains.
  Drained(c);
}

// The rows port 8060 serves; the connections here are the tablets'.
const std::vector<const RouteEntry*>& TabletRows() {
  static const std::vector<const RouteEntry*> rows = [] {
    std::vector<const RouteEntry*> out;
    for (const RouteEntry& r : RouteTable)
      if (r.ServedTo & kServedToTablets) out.push_back(&r);
    return out;
  }();
  return rows;
}

// The rows the browsers' port serves, for connections that are a page's.
const std::vector<const RouteEntry*>& BrowserRows() {
  static const std::vector<const RouteEntry*> rows = [] {
    std::vector<const RouteEntry*> out;
    for (const RouteEntry& r : RouteTable)
      if (r.ServedTo & kServedToBrowsers) out.push_back(&r);
    return out;
  }();
  return rows;
}

// The browsers' exam, raised-hand and class list rows. Their listener is
// fuzzed on its own (fuzz_http); here the handlers run as the dispatcher runs
// them once the access check has let a sender through, in one transaction,
// and must answer an envelope or a file.
const std::vector<const RouteEntry*>& BrowserExamRows() {
  static const std::vector<const RouteEntry*> rows = [] {
    std::vector<const RouteEntry*> out;
    for (const RouteEntry& r : RouteTable)
      if (!(r.ServedTo & kServedToTablets) &&
          (std::string_view(r.Path).starts_with("/Exam/") || std::string_view(r.Path).starts_with("/Class/") ||
           std::string_view(r.Path).starts_with("/ClassList/")))
        out.push_back(&r);
    return out;
  }();
  return rows;
}

// The console's paper rows, run the same way.
const std::vector<const RouteEntry*>& PaperRows() {
  static const std::vector<const RouteEntry*> rows = [] {
    std::vector<const RouteEntry*> out;
    for (const RouteEntry& r : RouteTable)
      if (!(r.ServedTo & kServedToTablets) && std::string_view(r.Path).starts_with("/Paper/")) out.push_back(&r);
    return out;
  }();
  return rows;
}

void RunBrowserRow(CMyServer& server, const RouteEntry& route, const char* user, std::string_view body,
                   bool urlEncoded) {
  ParsedRequest req;
  req.Path = route.Path;
  req.UserIdBytes = user;
  req.Body = body;
  req.ContentLength = static_cast<int64_t>(body.size());
  req.UrlEncoded = urlEncoded;
  req.Route = &route;
  {
    DbTransaction txn(server.Db);
    route.Handler(server, req);
    txn.Commit();
  }
  FUZZ_CHECK(server.Db.TransactionDepth() == 0);
  FUZZ_CHECK(req.Reply.has_value());
  if (req.Reply->Kind == AnswerKind::Body) {  // a file (an exported paper, the class list): under its own headers
    FUZZ_CHECK(!req.Reply->HeaderLines.empty());
    return;
  }
  FUZZ_CHECK(IsEnvelope(req.Reply->Bytes));
  RememberIds(req.Reply->Bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Setup();
  return 0;
}

// Input: records separated by "\n~~\n". A record is three bytes, then its body:
//   byte 0: the route (its index in the route table);
//   byte 1: bits 0-2 the sender, bit 3 the other address, bit 4 a url-encoded
//           NET line, bit 5 raw: the body goes out as bare bytes (an upload's
//           file bytes, half a request), bit 6: byte 0 picks one of the
//           browsers' exam rows instead, run past the access check;
//   byte 2: bits 0-1 the connection (a record may continue another's stream),
//           bit 2 a page's connection on the browsers' port (when it is made:
//           the route then is an index among the browsers' rows).
//           bit 3: byte 0 picks one of the console's paper rows instead, run
//           past the access check like the exam rows.
// "@0".."@7" in a body stand for ids from earlier answers (see WithIds).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reset();
  seenIds.clear();
  CMyServer& server = *fixture->Server;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  static constexpr std::string_view kSeparator = "\n~~\n";

  std::vector<std::unique_ptr<CConnection>> conns(4);
  int records = 0;
  while (!input.empty() && records++ < 12) {
    size_t cut = input.find(kSeparator);
    std::string_view record = input.substr(0, cut);
    input = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + kSeparator.size());
    if (record.size() < 3) continue;
    if (static_cast<uint8_t>(record[1]) & 64 || static_cast<uint8_t>(record[2]) & 8) {
      const auto& rows = static_cast<uint8_t>(record[2]) & 8 ? PaperRows() : BrowserExamRows();
      const RouteEntry& row = *rows[static_cast<uint8_t>(record[0]) % rows.size()];
      const std::string body = WithIds(record.substr(3));
      RunBrowserRow(server, row, kUsers[static_cast<uint8_t>(record[1]) & 7], body, record[1] & 16);
      continue;
    }
    const uint8_t flags = static_cast<uint8_t>(record[1]);
    const char* user = kUsers[flags & 7];
    const char* address = kAddresses[(flags >> 3) & 1];
    std::unique_ptr<CConnection>& conn = conns[static_cast<uint8_t>(record[2]) & 3];
    if (!conn) {
      conn = std::make_unique<CConnection>();
      conn->Serial = fixture->NextSerial++;
      conn->RemoteText = address;
      conn->RemotePort = 50000;
      conn->Announced = true;
      if (record[2] & 4) {
        conn->ListenerTag = kWebListenerTag;
        FrontOf(conn.get()).Via = &kWebDialect;
      }
    }
    const bool web = &DialectOf(conn.get()) == &kWebDialect;
    const auto& rows = web ? BrowserRows() : TabletRows();
    const RouteEntry& route = *rows[static_cast<uint8_t>(record[0]) % rows.size()];
    std::string body = WithIds(record.substr(3));
    std::string bytes = (flags & 32) ? body : web ? WebWire(route, user, body) : Wire(route.Path, user, body, flags & 16);
    // The engine reads nothing more once a connection's last answer is queued.
    if (!conn->Closing && !conn->ShutWhenDrained) server.DispatchBytes(conn.get(), bytes.data(), bytes.size());
    FUZZ_CHECK(server.Db.TransactionDepth() == 0);
    FUZZ_CHECK(sqlite3_get_autocommit(server.Db.Handle()) != 0);
    CheckAnswers(*conn);
  }
  for (auto& conn : conns) {
    if (!conn) continue;
    CheckAnswers(*conn);
    // What the engine does when the connection goes.
    server.ConnectionGone(conn.get());
    // A shut connection is in the engine's list of records to recycle, which
    // only a running engine walks; keep the record alive.
    if (conn->Closing) conn.release();
  }
  return 0;
}
