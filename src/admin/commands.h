// The maintenance sub-commands (database, accounts, papers). Each returns the
// process exit status: 0 done, 1 a runtime failure (database, files), 2 bad
// settings or arguments.
#pragma once
#include <optional>
#include <string>

#include "config/settings.h"

namespace mervane {

int RunDbInit(const Settings& s, bool demo);
// file: the copy to write; "" with keep > 0: a dated copy beside the database,
// keeping the newest keep of them.
int RunDbBackup(const Settings& s, const std::string& file, int keep);
// file: the file to check; "" for the settings' database.
int RunDbCheck(const Settings& s, const std::string& file);

struct UserAddArgs {
  std::string Id, Name, Role;
  std::optional<std::string> Password;  // read from stdin when absent
};
int RunUserAdd(const Settings& s, const UserAddArgs& a);
int RunUserList(const Settings& s);
int RunUserPasswd(const Settings& s, const std::string& id, const std::optional<std::string>& password);
int RunUserRemove(const Settings& s, const std::string& id);
// replace: existing ids get the file's name, role and (when given) password.
int RunUserImport(const Settings& s, const std::string& file, bool replace);
int RunUserExport(const Settings& s);

struct PaperImportArgs {
  std::string File;
  bool Replace = false;  // an existing paper of that id is replaced rather than refused
  std::string Format;    // "" : by the file's extension
  std::string Name, Id;  // "" : the file's own (JSON) or made from the file's name
  int Minutes = 0;       // 0 : the file's own (JSON)
};
int RunPaperImport(const Settings& s, const PaperImportArgs& a);
int RunPaperList(const Settings& s);
// format: "json", "gift" or "xml".
int RunPaperExport(const Settings& s, const std::string& id, const std::string& format);

// The school's directory: its staff and students as accounts (dryRun: only
// say what would change; removeMissing: remove the directory's accounts that
// left the groups), and one sign-in told step by step.
int RunUserSync(const Settings& s, bool dryRun, bool removeMissing);
int RunLdapTest(const Settings& s, const std::string& id);

}  // namespace mervane
