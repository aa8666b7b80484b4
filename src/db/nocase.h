// SQLite's NOCASE order, computed faster. Every id and name column is NOCASE,
// and a whole school's exam start spends an eighth of its time comparing ids
// that share long prefixes one folded byte at a time.
#pragma once

struct sqlite3;

namespace mervane {

// The order of SQLite's built-in NOCASE, byte for byte: ASCII letters folded,
// other bytes compared unsigned, the comparison ending at a NUL of the first
// text, then the shorter text first. Indexes written by either function stay
// valid for the other (so for the sqlite3 shell too).
int CompareNoCase(int lengthA, const void* a, int lengthB, const void* b);

// Puts CompareNoCase in place of the connection's built-in NOCASE.
bool UseFastNoCase(sqlite3* db);

}  // namespace mervane
