// Class lists as spreadsheets write them: a header row, then one account a
// row, columns id, name, role and password in any order. UTF-8 with or without
// a byte-order mark; fields separated by commas or semicolons (the header
// decides), quoted with '"' where they hold one.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace mervane
