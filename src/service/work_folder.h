// The work folder: where uploads land. It is emptied at every server start, but
// only once it carries the mark file, so that a mistyped setting never wipes
// someone else's files.
#pragma once
#include <string>
#include <string_view>

namespace mervane {

inline constexpr char kWorkMark[] = ".mervane-work";

struct FolderOutcome {
  bool Ready = false;      // the folder exists and is a directory
  bool LeftAlone = false;  // it held files but no mark: nothing was deleted
  int Deleted = 0;         // entries removed (files, links, folders)
  int Failures = 0;        // entries that could not be removed (each is logged)
};

// Creates the folder and its parents. A missing or empty folder gets the mark;
// a marked folder is emptied (the mark stays); an unmarked non-empty one is
// left as it is, with a log line.
FolderOutcome PrepareWorkFolder(const std::string& path);

// Why the work folder may not be used with this database: it is the database's
// folder or holds it at some depth (paths resolved, links followed), so that
// emptying it would delete the database. "" when it is fine.
std::string WorkFolderClash(const std::string& workFolder, const std::string& db);

// Prepares workFolder unless it clashes with the database db (then logs why).
FolderOutcome PrepareFolders(const std::string& workFolder, const std::string& db);

// Deletes everything inside folder, except a top-level entry named keep.
// Symbolic links are removed, never followed. Entries that resist are logged
// and counted in Failures; the rest still goes.
FolderOutcome DeleteTree(const std::string& folder, std::string_view keep = {});

}  // namespace mervane
