// Which files a download may read.
#pragma once
#include <cstdint>
#include <string>

namespace mervane {

// Opens requested for reading when, with links resolved, it is a regular file
// inside workFolder; sets size. -1 for anything else.
int OpenDownload(const std::string& workFolder, const std::string& requested, int64_t& size);

}  // namespace mervane
