#include "front/file_readers.h"

#include "db/values.h"

namespace mervane {

void FileReaders::Restrict(const std::string& path, const std::u16string& uploader,
                           const std::vector<std::u16string>& recipients) {
  std::unordered_set<std::u16string>& readers = byPath_[path];
  readers.clear();
  readers.insert(NoCaseKey(uploader));
  for (const std::u16string& id : recipients) readers.insert(NoCaseKey(id));
}

void FileReaders::Forget(const std::string& path) { byPath_.erase(path); }

bool FileReaders::MayRead(const std::string& path, std::u16string_view account) const {
  auto it = byPath_.find(path);
  return it == byPath_.end() || it->second.count(NoCaseKey(account)) != 0;
}

}  // namespace mervane
