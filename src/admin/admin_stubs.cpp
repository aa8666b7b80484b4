// Placeholder until the account and paper tools are built.
#include <cstdio>

#include "service/commands.h"

namespace mervane {
static int NotYet() {
  std::fprintf(stderr, "mervane: not available yet\n");
  return 1;
}
int RunUserAdd(const Settings&, const UserAddArgs&) { return NotYet(); }
int RunUserList(const Settings&) { return NotYet(); }
int RunUserPasswd(const Settings&, const std::string&, const std::optional<std::string>&) { return NotYet(); }
int RunUserRemove(const Settings&, const std::string&) { return NotYet(); }
int RunPaperImport(const Settings&, const std::string&) { return NotYet(); }
int RunPaperList(const Settings&) { return NotYet(); }
int RunPaperExport(const Settings&, const std::string&) { return NotYet(); }
}  // namespace mervane
