#include "routes/files/upload_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <cerrno>
#include <cstring>

#include "front/connection_state.h"
#include "base/log.h"
#include "base/text.h"
#include "front/route_context.h"

namespace mervane {

namespace {

// The work folder with links resolved, so that stored paths compare with the
// resolved paths of downloads.
bool ResolvedWorkFolder(const RouteContext& server, std::string& out) {
  char buf[PATH_MAX];
  if (!realpath(server.WorkFolder.c_str(), buf)) return false;
  out = buf;
  return true;
}

// A new folder named by 64 random bits, so that no one finds a file by
// guessing its path (the paths travel to the recipients only).
bool MakeUploadFolder(const std::string& base, std::string& folder) {
  static const int kSodium = sodium_init();  // idempotent; readies the random source
  (void)kSodium;
  for (int n = 0; n < 16; ++n) {
    unsigned char bits[8];
    randombytes_buf(bits, sizeof bits);
    char hex[2 * sizeof bits + 1];
    sodium_bin2hex(hex, sizeof hex, bits, sizeof bits);
    folder = base + "/" + hex;
    if (mkdir(folder.c_str(), 0755) == 0) return true;
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

bool CreateUploadFile(CPeerSlot& slot, RouteContext& server, const std::u16string& name, int64_t length) {
  std::string base, folder;
  if (!ResolvedWorkFolder(server, base)) {
    LogError("cannot use work folder %s: %s", server.WorkFolder.c_str(), std::strerror(errno));
    return false;
  }
  if (!MakeUploadFolder(base, folder)) {
    LogError("cannot create a folder in %s: %s", base.c_str(), std::strerror(errno));
    return false;
  }
  const std::string path = folder + "/" + WideToAnsi(name);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    LogError("cannot create %s: %s", path.c_str(), std::strerror(errno));
    rmdir(folder.c_str());
    return false;
  }
  slot.UploadFd = fd;
  slot.UploadPath = Utf8ToWide(path);
  slot.UploadName = name;
  slot.UploadWritten = 0;
  slot.UploadLength = length;
  return true;
}

void ReleaseUpload(RouteContext& server, CPeerSlot& slot) {
  if (!slot.Uploading) return;
  if (slot.UploadFd >= 0) close(slot.UploadFd);
  slot.UploadFd = -1;
  // The connection that carried it takes requests again.
  if (CConnection* c = server.FindConnection(slot.UploadSerial); c && FrontOf(c).Upload == &slot)
    FrontOf(c).Upload = nullptr;
  slot.Uploading = false;
  slot.UploadSerial = 0;
}

void RemoveUploadFile(RouteContext& server, const std::u16string& path) {
  const std::string file = WideToAnsi(path);
  server.Files.Forget(file);
  if (unlink(file.c_str()) != 0 && errno != ENOENT) {
    LogError("cannot remove %s: %s", file.c_str(), std::strerror(errno));
    return;
  }
  const size_t slash = file.rfind('/');
  if (slash != std::string::npos && slash > 0) rmdir(file.substr(0, slash).c_str());
}

}  // namespace mervane
