// Which files a download may read.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace mervane {

// Opens requested for reading when, with links resolved, it is a regular file
// inside workFolder; sets size. -1 for anything else.
int OpenDownload(const std::string& workFolder, const std::string& requested, int64_t& size);

// The same for the path a download's body names (as the clients write it);
// sets requested to it. A refusal is logged.
int OpenRequestedDownload(const std::string& workFolder, std::string_view body, std::string& requested,
                          int64_t& size);

}  // namespace mervane
