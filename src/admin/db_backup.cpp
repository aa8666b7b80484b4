// mervane db backup | db check
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <vector>

#include "admin/admin_io.h"
#include "admin/commands.h"
#include "base/text.h"
#include "db/schema.h"

namespace mervane {

namespace {

namespace fs = std::filesystem;

constexpr char kBackupInfix[] = ".backup-";

std::string Errmsg(sqlite3* db, int rc) { return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc); }

// Copies the database page by page inside one read transaction of its own, so
// a serving server goes on writing meanwhile (WAL: readers do not block it) and
// the copy is what the database held at one moment.
bool CopyDatabase(const std::string& from, const std::string& to, std::string* error) {
  sqlite3 *src = nullptr, *dst = nullptr;
  int rc = sqlite3_open_v2(from.c_str(), &src, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    *error = "cannot open " + from + ": " + Errmsg(src, rc);
    sqlite3_close(src);
    return false;
  }
  sqlite3_busy_timeout(src, 5000);
  rc = sqlite3_open_v2(to.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  bool ok = rc == SQLITE_OK;
  if (!ok) *error = "cannot write " + to + ": " + Errmsg(dst, rc);
  if (ok) {
    sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
    if (!b) {
      ok = false;
      *error = "cannot back up: " + Errmsg(dst, SQLITE_ERROR);
    } else {
      do {
        rc = sqlite3_backup_step(b, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(50);
      } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
      sqlite3_backup_finish(b);
      ok = rc == SQLITE_DONE;
      if (!ok) *error = "cannot back up " + from + ": " + Errmsg(dst, rc);
    }
  }
  // A copy is one file by itself: no -wal beside it to go astray.
  if (ok && sqlite3_exec(dst, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    ok = false;
    *error = "cannot finish " + to + ": " + sqlite3_errmsg(dst);
  }
  sqlite3_close(dst);
  sqlite3_close(src);
  return ok;
}

// What is wrong with the file, or "" when it is a sound classroom database.
// summary gets its counts.
std::string CheckFile(const std::string& path, std::string* summary) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return "cannot read it: " + std::string(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  CDbAccess db;
  std::string why;
  if (!db.Open(path, false, &why)) return "not a database this server can use (" + why + ")";
  try {
    std::vector<std::string> problems;
    {
      Query q(db.Prepare("PRAGMA integrity_check(5)"));
      while (q.Next()) problems.push_back(WideToUtf8(q->Text(0)));
    }
    if (problems.size() != 1 || problems[0] != "ok") {
      std::string list;
      for (auto& p : problems) list += (list.empty() ? "" : "; ") + p;
      return "damaged: " + list;
    }
    SchemaState state = InspectSchema(db, &why);
    if (state == SchemaState::Empty) return "it has no tables (run 'mervane db init')";
    if (state == SchemaState::Foreign) return "not the classroom schema: " + why;
    auto count = [&](const char* sql) {
      Query q(db.Prepare(sql));
      return q.Next() ? q->Int(0) : 0;
    };
    // A check writes nothing: an older file is upgraded by what serves from it.
    const bool older = state == SchemaState::Older;
    *summary = "schema version " + std::to_string(older ? count("PRAGMA user_version") : kSchemaVersion) +
               (older ? " (older: upgraded when a server or command opens it)" : "") + ", " +
               std::to_string(count("SELECT count(*) FROM User_Pad")) + " accounts, " +
               std::to_string(count("SELECT count(*) FROM Exam_Papers")) + " papers, " +
               std::to_string(count("SELECT count(*) FROM Exam_Record")) + " exam records";
  } catch (const std::exception& e) {
    return "cannot be read: " + DbReason(e);
  }
  return {};
}

std::string OctalMode(mode_t mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
  return buf;
}

// Local time to the millisecond: the names sort as the copies were made.
std::string Stamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[48];
  size_t n = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::snprintf(buf + n, sizeof buf - n, "-%03d", static_cast<int>(ms));
  return buf;
}

// True for the names Stamp() gives after the prefix: "YYYYMMDD-HHMMSS-mmm.db"
// exactly. Anything else beside the database (a copy made by hand, one named
// for an occasion) is not ours to count or delete.
bool IsStampedName(std::string_view rest) {
  static constexpr std::string_view kShape = "########-######-###.db";
  if (rest.size() != kShape.size()) return false;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (kShape[i] == '#' ? (rest[i] < '0' || rest[i] > '9') : rest[i] != kShape[i]) return false;
  }
  return true;
}

// The dated copies beside the database, oldest first: regular files (not
// links, whatever they point at) with exactly the names this command makes.
std::vector<fs::path> DatedCopies(const std::string& db) {
  std::vector<fs::path> out;
  fs::path p(db);
  std::string prefix = p.filename().string() + kBackupInfix;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(p.parent_path().empty() ? "." : p.parent_path(), ec)) {
    std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) != 0 || !IsStampedName(std::string_view(name).substr(prefix.size()))) continue;
    if (fs::is_regular_file(e.symlink_status(ec))) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());  // the stamps sort by time
  return out;
}

// Whether a user who is neither owner nor in the group may pass through every
// folder from the root down to and including folder.
bool OthersMayEnter(const fs::path& folder) {
  struct stat st{};
  for (fs::path p = folder;; p = p.parent_path()) {
    if (stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
    if (p == p.root_path() || p.empty()) return true;
  }
}

// What others than the owner and the group can read: the file, its -wal and
// -shm files, and the folder (whose later files would be open to them).
std::vector<std::string> OpenToOthers(const std::string& path) {
  std::vector<std::string> out;
  std::error_code ec;
  const fs::path folder = fs::absolute(path, ec).parent_path();
  struct stat st{};
  const bool reachable = OthersMayEnter(folder);
  for (const char* side : {"", "-wal", "-shm"}) {
    std::string file = path + side;
    if (reachable && lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IROTH))
      out.push_back(file + " can be read by every user of this machine (mode " + OctalMode(st.st_mode) +
                    "; chmod o-rwx " + file + ")");
  }
  if (OthersMayEnter(folder.parent_path()) && stat(folder.c_str(), &st) == 0 && (st.st_mode & (S_IROTH | S_IXOTH)))
    out.push_back("its folder " + folder.string() + " is open to every user of this machine (mode " +
                  OctalMode(st.st_mode) + "; chmod o-rwx " + folder.string() + ")");
  return out;
}

}  // namespace

int RunDbBackup(const Settings& s, const std::string& file, int keep) {
  if (file.empty() && keep < 1) return Complain(kExitUsage, "give a FILE, or --keep N for dated copies beside the database");
  if (!file.empty() && keep > 0) return Complain(kExitUsage, "--keep is for the dated copies; give no FILE with it");
  std::error_code ec;
  if (!fs::is_regular_file(s.Db, ec))
    return Complain(kExitFailure, NoDatabase(s));
  std::string target = file;
  if (target.empty()) {
    fs::path p(s.Db);
    do target = (p.parent_path() / (p.filename().string() + kBackupInfix + Stamp() + ".db")).string();
    while (fs::exists(target, ec));
  }
  if (fs::exists(target, ec) && fs::equivalent(target, s.Db, ec))
    return Complain(kExitUsage, "the backup may not be the database itself");
  // Written beside the target and renamed, so that a failed copy never leaves
  // a half file under the target's name.
  std::string temp = target + ".partial";
  fs::remove(temp, ec);
  mode_t old = umask(027);
  std::string error;
  bool ok = CreatePrivateFile(temp, nullptr, &error);
  if (!ok) error = "cannot write " + temp + ": " + error;
  ok = ok && CopyDatabase(s.Db, temp, &error);
  umask(old);
  std::string summary, problem;
  if (ok) {
    problem = CheckFile(temp, &summary);
    if (!problem.empty()) {
      ok = false;
      error = "the copy does not check out: " + problem;
    }
  }
  if (ok && rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    error = "cannot write " + target + ": " + std::strerror(errno);
  }
  if (!ok) {
    fs::remove(temp, ec);
    fs::remove(temp + "-journal", ec);
    if (!ActingAs().empty())
      error += " (run as root, the command acts as " + ActingAs() + ", the database's owner: write the backup where " +
               ActingAs() + " may)";
    return Complain(kExitFailure, error);
  }
  std::printf("backed up %s to %s (%s)\n", s.Db.c_str(), target.c_str(), summary.c_str());
  if (keep > 0) {
    std::vector<fs::path> copies = DatedCopies(s.Db);
    for (size_t i = 0; i + static_cast<size_t>(keep) < copies.size(); ++i) {
      if (fs::remove(copies[i], ec)) std::printf("removed old backup %s\n", copies[i].c_str());
    }
  }
  return kExitOk;
}

int RunDbCheck(const Settings& s, const std::string& file) {
  std::string path = file.empty() ? s.Db : file;
  std::string summary;
  // As found: opening the database may take its -wal and -shm files away.
  std::vector<std::string> open = OpenToOthers(path);
  std::string problem = CheckFile(path, &summary);
  if (problem.empty()) std::printf("%s: ok (%s)\n", path.c_str(), summary.c_str());
  else Complain(kExitFailure, path + ": " + problem);
  for (const std::string& w : open) std::fprintf(stderr, "warning: %s\n", w.c_str());
  return problem.empty() ? kExitOk : kExitFailure;
}

}  // namespace mervane
