// Who may read a file sent with /Upload/PostFile: its uploader and its
// recipients (staff read every file). Kept in memory, as the work folder is
// emptied at every start and the files with it; a file the table does not
// name (a picture, a file put there by hand) is read by every signed-in
// account, as before.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mervane {

class FileReaders {
 public:
  // path: the file's path with links resolved, as a download resolves it.
  void Restrict(const std::string& path, const std::u16string& uploader, const std::vector<std::u16string>& recipients);
  void Forget(const std::string& path);
  // False only for a restricted file that the account is not among (ids
  // compare as the database's NOCASE columns do).
  bool MayRead(const std::string& path, std::u16string_view account) const;

 private:
  std::unordered_map<std::string, std::unordered_set<std::u16string>> byPath_;
};

}  // namespace mervane
