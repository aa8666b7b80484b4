#include "service/work_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/log.h"
#include "base/unique_fd.h"

namespace mervane {

namespace {

constexpr char kMarkText[] =
    "This folder belongs to the Mervane server: everything in it is deleted at every server start.\n";

// The names in the folder open at fd, without "." and "..". False when it
// cannot be read.
bool ListNames(int fd, std::vector<std::string>& names) {
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    close(copy);
    return false;
  }
  rewinddir(dir);  // the copy shares its position with fd, which may have been read before
  while (dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  closedir(dir);
  return true;
}

// Empties the folder open at fd. Names are read first, so that deleting never
// races the directory stream.
void EmptyFolder(int fd, const std::string& shown, std::string_view keep, FolderOutcome& out) {
  std::vector<std::string> names;
  if (!ListNames(fd, names)) {
    LogError("cannot read folder %s: %s", shown.c_str(), std::strerror(errno));
    ++out.Failures;
    return;
  }
  for (const std::string& name : names) {
    if (!keep.empty() && name == keep) continue;
    std::string full = shown + "/" + name;
    struct stat st{};
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      LogError("cannot delete %s: %s", full.c_str(), std::strerror(errno));
      ++out.Failures;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW: a folder swapped for a link after the stat is not entered.
      UniqueFd sub(openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.Value < 0) {
        LogError("cannot delete %s: %s", full.c_str(), std::strerror(errno));
        ++out.Failures;
        continue;
      }
      int before = out.Failures;
      EmptyFolder(sub.Value, full, {}, out);
      if (out.Failures != before) continue;  // what stayed inside is logged already
      if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) {
        LogError("cannot delete %s: %s", full.c_str(), std::strerror(errno));
        ++out.Failures;
        continue;
      }
    } else if (unlinkat(fd, name.c_str(), 0) != 0) {
      LogError("cannot delete %s: %s", full.c_str(), std::strerror(errno));
      ++out.Failures;
      continue;
    }
    ++out.Deleted;
  }
}

bool HasMark(int fd) {
  struct stat st{};
  return fstatat(fd, kWorkMark, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

void WriteMark(int fd, const std::string& path) {
  UniqueFd mark(openat(fd, kWorkMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (mark.Value < 0 || write(mark.Value, kMarkText, sizeof kMarkText - 1) != static_cast<ssize_t>(sizeof kMarkText - 1))
    LogError("cannot mark work folder %s: %s", path.c_str(), std::strerror(errno));
}

}  // namespace

FolderOutcome DeleteTree(const std::string& folder, std::string_view keep) {
  FolderOutcome out;
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Value < 0) {
    LogError("cannot open folder %s: %s", folder.c_str(), std::strerror(errno));
    ++out.Failures;
    return out;
  }
  out.Ready = true;
  EmptyFolder(fd.Value, folder, keep, out);
  return out;
}

FolderOutcome PrepareWorkFolder(const std::string& path) {
  FolderOutcome out;
  std::error_code ec;
  if (std::filesystem::create_directories(path, ec)) LogInfo("work folder %s created", path.c_str());
  // The configured path itself may be a link (an admin's choice); nothing below it is followed.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Value < 0) {
    LogError("work folder %s is not usable: %s", path.c_str(),
             ec ? ec.message().c_str() : std::strerror(errno));
    return out;
  }
  out.Ready = true;
  std::vector<std::string> names;
  if (!ListNames(fd.Value, names)) {
    LogError("cannot read work folder %s: %s", path.c_str(), std::strerror(errno));
    ++out.Failures;
    return out;
  }
  if (HasMark(fd.Value)) {
    if (names.size() > 1) {
      EmptyFolder(fd.Value, path, kWorkMark, out);
      if (out.Failures == 0)
        LogInfo("work folder %s emptied", path.c_str());
      else
        LogError("work folder %s emptied but for %d entries that could not be deleted", path.c_str(), out.Failures);
    }
    return out;
  }
  if (names.empty()) {
    WriteMark(fd.Value, path);
    return out;
  }
  out.LeftAlone = true;
  LogError("work folder %s is not empty and has no %s file, so it may not be the server's: left as it is. "
           "Empty it, or create %s/%s to let the server empty it at every start",
           path.c_str(), kWorkMark, path.c_str(), kWorkMark);
  return out;
}

std::string WorkFolderClash(const std::string& workFolder, const std::string& db) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path work = fs::weakly_canonical(fs::absolute(workFolder, ec), ec);
  fs::path dbFolder = fs::weakly_canonical(fs::absolute(db, ec).parent_path(), ec);
  auto w = work.begin(), d = dbFolder.begin();
  for (; w != work.end() && !w->empty(); ++w, ++d)
    if (d == dbFolder.end() || *w != *d) return {};
  return "work folder " + workFolder + " is or contains the folder of the database " + db +
         ", and emptying it would delete the database";
}

FolderOutcome PrepareFolders(const std::string& workFolder, const std::string& db) {
  // Checked at start too; again here, as links may have changed since.
  std::string clash = WorkFolderClash(workFolder, db);
  if (!clash.empty()) {
    LogError("%s: left as it is", clash.c_str());
    return {};
  }
  return PrepareWorkFolder(workFolder);
}

}  // namespace mervane
