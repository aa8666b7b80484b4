// Downloads: a 60-byte length block, then the file's bytes straight from disk.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/log.h"
#include "base/text.h"
#include "db/roles.h"
#include "front/route_context.h"
#include "routes/files/download_file.h"
#include "routes/files/routes.h"
#include "routes/files/transfer_text.h"

namespace mervane {

int OpenDownload(const std::string& workFolder, const std::string& requested, int64_t& size, std::string* resolved) {
  char base[PATH_MAX], target[PATH_MAX];
  if (!realpath(workFolder.c_str(), base) || !realpath(requested.c_str(), target)) return -1;
  const std::string_view root(base), path(target);
  if (path.size() <= root.size() + 1 || path.substr(0, root.size()) != root || path[root.size()] != '/') return -1;
  // O_NONBLOCK: a FIFO placed there must not stall the worker; O_NOFOLLOW: the
  // last part cannot have become a link since it was resolved.
  int fd = open(target, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  size = st.st_size;
  if (resolved) *resolved = target;
  return fd;
}

int OpenRequestedDownload(const RouteContext& server, const ParsedRequest& req, std::string& requested, int64_t& size) {
  requested = WideToAnsi(FromTravelPath(Utf8ToWide(req.Body)));
  std::string resolved;
  int fd = OpenDownload(server.WorkFolder, requested, size, &resolved);
  // Staff read every file; the others only those sent to them or by them.
  if (fd >= 0 && RoleIs(req.CallerRole, u"student") &&
      !server.Files.MayRead(resolved, req.CallerId.empty() ? req.UserId() : req.CallerId)) {
    close(fd);
    fd = -1;
  }
  if (fd < 0) LogDebug("download refused: %s", requested.c_str());
  return fd;
}

void HandleDownloadPostFile(RouteContext& server, ParsedRequest& req) {
  std::string requested;
  int64_t size = 0;
  const int fd = OpenRequestedDownload(server, req, requested, size);
  if (fd < 0) size = 0;
  req.Reply = BlockAnswer(FileLengthBlock(size));
  req.Reply->File = fd;
  req.Reply->FileSize = static_cast<uint64_t>(size);
}

}  // namespace mervane
