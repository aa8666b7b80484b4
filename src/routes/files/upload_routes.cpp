// Announcements of uploads, the file bytes that follow them on the same
// connection, and the answer once the last byte is on disk.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "db/accounts.h"
#include "front/connection_state.h"
#include "front/route_context.h"
#include "routes/classroom/fan_out.h"
#include "routes/files/routes.h"
#include "routes/files/transfer_text.h"
#include "routes/files/upload_file.h"

namespace mervane {

namespace {

// The uploader as its account spells it.
std::u16string SenderId(const ParsedRequest& req) { return req.CallerId.empty() ? req.UserId() : req.CallerId; }

// The uploader's slot. A sender with a live session gets one as its poll
// would give it: the presence sweep or a restart may have freed the slot of
// an account whose session lives on, and its upload must still run.
CPeerSlot& SenderSlot(RouteContext& server, const ParsedRequest& req) {
  const std::u16string id = SenderId(req);
  if (CPeerSlot* slot = server.Peers.FindPeerByUser(id)) return *slot;
  return *server.Peers.RegisterPeer(req.Connection, id, u"");
}

constexpr int kFileUpload = 1;
constexpr int kPictureUpload = 2;
// A browser's file for chosen accounts: a file upload whose answer lists whom
// it reached, and whose failed bytes are passed over, not cut off.
constexpr int kWebFileUpload = 3;

constexpr std::u16string_view kCannotCreateMsg = u"operation failure,cannot create the file";
constexpr std::u16string_view kCannotWriteMsg = u"operation failure,cannot write the file";

struct Announcement {
  std::u16string Name;
  int64_t Length = 0;
};

std::optional<Announcement> ReadAnnouncement(const RouteContext& server, std::string_view nameToken,
                                             std::string_view lengthToken, bool urlDecode) {
  Announcement a;
  a.Name = Utf8ToWide(nameToken, urlDecode);
  std::optional<int64_t> length = ParseUploadLength(lengthToken, server.Config.MaxUploadBytes);
  if (!length || !IsPlainFileName(a.Name)) return std::nullopt;
  a.Length = *length;
  return a;
}

// The completed upload's answer; queues the recipients' notices first. The
// slot's state is released before anything that may throw.
std::u16string FinishUpload(RouteContext& server, CPeerSlot& slot) {
  ReleaseUpload(server, slot);
  const std::u16string travel = ToTravelPath(slot.UploadPath);
  if (slot.UploadKind == kPictureUpload) return SuccessEnvelope(1, JsonString(travel));
  const std::u16string content = Utf8ToWide(SyncFileContent(travel, slot.UploadName));
  const std::vector<std::u16string> reached = ListedAccounts(server.Db, slot.Recipients);
  for (const std::u16string& to : reached)
    QueueCommand(server.Db, MakeCommand(slot.UploadUser, to, u"sync_file_tea", content));
  if (slot.UploadKind != kWebFileUpload) return NullSuccess();
  std::u16string data;
  JsonObject(data)
      .Str(u"fileurl", travel)
      .Str(u"filename", slot.UploadName)
      .Int(u"size", slot.UploadLength)
      .Raw(u"recipients", JsonArray(reached, [](std::u16string& out, const std::u16string& id) { AppendJsonString(out, id); }))
      .Close();
  return SuccessEnvelope(static_cast<int64_t>(reached.size()), data);
}

// Starts the upload announced by req into the user's slot. Answers at once
// when nothing will follow: a failure, or an empty file.
void StartUpload(RouteContext& server, ParsedRequest& req, CPeerSlot& slot, int kind, const Announcement& a,
                 std::vector<std::u16string>* recipients) {
  if (slot.Uploading) {
    // One upload per user: a new announcement (a tablet that reconnected)
    // replaces the one still open, whose connection can carry nothing else.
    const uint64_t old = slot.UploadSerial;
    AbortUpload(server, slot);
    if (CConnection* oc = server.FindConnection(old); oc && oc != req.Connection) server.ShutConnection(oc);
  }
  if (!CreateUploadFile(slot, server, a.Name, a.Length)) {
    SendResponse(req, FailureEnvelope(kCannotCreateMsg));
    return;
  }
  if (recipients) slot.Recipients = std::move(*recipients);
  slot.UploadUser = SenderId(req);
  // A file for chosen accounts is theirs from its first byte; a picture's
  // path is passed on by its sender, so it stays open to every account.
  if (kind != kPictureUpload) server.Files.Restrict(WideToAnsi(slot.UploadPath), slot.UploadUser, slot.Recipients);
  slot.UploadKind = kind;
  server.Peers.MarkUploadPeer(req.Connection, &slot);
  if (req.Connection) FrontOf(req.Connection).Upload = &slot;
  if (a.Length > 0) return;  // the bytes follow; ContinueUpload answers
  // Inside the request's transaction: a database failure rolls back with it.
  const std::u16string path = slot.UploadPath;
  try {
    SendResponse(req, FinishUpload(server, slot));
  } catch (...) {
    RemoveUploadFile(server, path);
    throw;
  }
}

}  // namespace

void HandleUploadPostFile(RouteContext& server, ParsedRequest& req) {
  std::vector<std::string_view> tokens = SplitTokens(req.Body, '&');
  std::optional<Announcement> a;
  if (tokens.size() >= 3) a = ReadAnnouncement(server, tokens[1], tokens[2], req.UrlEncoded);
  if (!a) {
    SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
    return;
  }
  CPeerSlot& slot = SenderSlot(server, req);
  // The ids are decoded once as a whole and once each, as the tablets encode them.
  std::vector<std::u16string> recipients;
  const std::string ids = WideToUtf8(Utf8ToWide(tokens[0], req.UrlEncoded));
  for (std::string_view piece : SplitTokens(ids, ','))
    recipients.push_back(Utf8ToWide(piece, req.UrlEncoded));
  StartUpload(server, req, slot, kFileUpload, *a, &recipients);
}

void StartWebFileUpload(RouteContext& server, ParsedRequest& req, std::vector<std::u16string> recipients,
                        const std::u16string& name, int64_t length) {
  StartUpload(server, req, SenderSlot(server, req), kWebFileUpload, Announcement{name, length}, &recipients);
}

void HandleUploadPicture(RouteContext& server, ParsedRequest& req) {
  std::vector<std::string_view> tokens = SplitTokens(req.Body, '&');
  std::optional<Announcement> a;
  if (tokens.size() >= 2) a = ReadAnnouncement(server, tokens[0], tokens[1], false);
  if (!a) {
    SendResponse(req, FailureEnvelope(kInvalidParameterMsg));
    return;
  }
  StartUpload(server, req, SenderSlot(server, req), kPictureUpload, *a, nullptr);
}

std::optional<int64_t> UploadPostFileBytes(const RouteContext& server, const ParsedRequest& req) {
  std::vector<std::string_view> tokens = SplitTokens(req.Body, '&');
  if (tokens.size() < 3) return std::nullopt;
  return ParseUploadLength(tokens[2], server.Config.MaxUploadBytes);
}

std::optional<int64_t> UploadPictureBytes(const RouteContext& server, const ParsedRequest& req) {
  std::vector<std::string_view> tokens = SplitTokens(req.Body, '&');
  if (tokens.size() < 2) return std::nullopt;
  return ParseUploadLength(tokens[1], server.Config.MaxUploadBytes);
}

size_t ContinueUpload(RouteContext& server, CPeerSlot& slot, CConnection* c, std::string_view bytes) {
  if (!slot.Uploading || slot.UploadFd < 0) return 0;
  const size_t take = static_cast<size_t>(
      std::min<int64_t>(static_cast<int64_t>(bytes.size()), slot.UploadLength - slot.UploadWritten));
  for (size_t done = 0; done < take;) {
    ssize_t n = write(slot.UploadFd, bytes.data() + done, take - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      LogError("cannot write %s: %s", WideToAnsi(slot.UploadPath).c_str(), n < 0 ? std::strerror(errno) : "no space");
      const int64_t rest = slot.UploadLength - slot.UploadWritten - static_cast<int64_t>(take);
      const bool web = slot.UploadKind == kWebFileUpload;
      AbortUpload(server, slot);
      server.SendEnvelopeNow(c, FailureEnvelope(kCannotWriteMsg));
      // The rest of the file is still on its way and must not be read as
      // requests. A browser reads the answer only once it has sent it all.
      if (web) {
        FrontOf(c).SkipBytes = static_cast<uint64_t>(rest);
      } else {
        server.ShutAfterSend(c);
      }
      return take;
    }
    done += static_cast<size_t>(n);
  }
  slot.UploadWritten += static_cast<int64_t>(take);
  if (slot.UploadWritten < slot.UploadLength) return take;

  const std::u16string path = slot.UploadPath;
  std::u16string answer;
  try {
    DbTransaction txn(server.Db);
    answer = FinishUpload(server, slot);
    txn.Commit();
  } catch (const std::exception& e) {
    LogError("upload of %s not completed: %s", WideToAnsi(path).c_str(), e.what());
    ReleaseUpload(server, slot);
    RemoveUploadFile(server, path);
    answer = FailureEnvelope(kDbErrorMsg);
  }
  server.SendEnvelopeNow(c, answer);
  return take;
}

void AbortUpload(RouteContext& server, CPeerSlot& slot) {
  if (!slot.Uploading) return;
  const std::u16string path = slot.UploadPath;
  ReleaseUpload(server, slot);
  RemoveUploadFile(server, path);
}

}  // namespace mervane
