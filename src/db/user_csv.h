// Class lists as spreadsheets write them: a header row, then one account a
// row, columns id, name, role and password in any order. UTF-8 with or without
// a byte-order mark; fields separated by commas or semicolons (the header
// decides), quoted with '"' where they hold one.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_access.h"

namespace mervane {

struct CsvAccount {
  int Line = 0;  // where its row starts, from 1 (the header is line 1)
  std::string Id, Name, Role, Password;  // Role in lower case
};

struct CsvError {
  int Line = 0, Column = 0;  // Column from 1; 0 when the whole row is wrong
  std::string Text;
};

// Reads and checks the whole text: every row's fields, and ids unique with
// letter case ignored. A new account's id follows the rules of new ids; an id
// that isStored names (an account stored before those rules) only has to be
// one that can be found again. Passwords may be empty here (an existing
// account keeps its own); errors are in the file's order.
std::vector<CsvAccount> ParseClassList(std::string_view text, std::vector<CsvError>& errors,
                                       const std::function<bool(const std::string& id)>& isStored = nullptr);

// One row as export writes it (comma separated, quoted where needed, "\n").
std::string CsvRow(const std::vector<std::string>& fields);

// The stored ids of the accounts in the table, by folded id and by how they
// look (see AccountIdLook).
struct StoredIds {
  std::map<std::string, std::string> ByFold, ByLook;
};
StoredIds ExistingIds(CDbAccess& db);

// What the table's accounts say against the file: an id that exists unless
// replace, a new one that looks like a stored one, a new account without a
// password. replaceHint says how to update existing accounts instead.
std::vector<CsvError> ImportConflicts(const std::vector<CsvAccount>& rows, const StoredIds& existing, bool replace,
                                      std::string_view replaceHint = "--replace updates it");

// Adds ImportConflicts to the file's own errors, so that one round names
// them all, ordered by line (a bad new id is one error, not one from each).
void AddImportConflicts(std::vector<CsvError>& errors, const std::vector<CsvAccount>& rows, const StoredIds& existing,
                        bool replace, std::string_view replaceHint = "--replace updates it");

// The threads an import hashes on: the usable CPUs but one (left to the
// server, which may be serving a class on this machine), 1 to 8.
unsigned ImportHashThreads();

// Hashes every non-empty password (empty ones stay ""), on threads threads,
// each in a password helper process of its own when helpers are on: in one
// address space the hashes' megabytes of fresh memory would queue on its lock
// and the threads would gain little. done counts the rows finished.
std::vector<std::string> HashClassList(const std::vector<CsvAccount>& rows, unsigned threads,
                                       std::atomic<size_t>* done = nullptr);

}  // namespace mervane
