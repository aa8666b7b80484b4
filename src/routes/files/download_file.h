// Which files a download may read.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace mervane {

class RouteContext;
struct ParsedRequest;

// Opens requested for reading when, with links resolved, it is a regular file
// inside workFolder; sets size (and resolved, when given, to the path with
// links resolved). -1 for anything else.
int OpenDownload(const std::string& workFolder, const std::string& requested, int64_t& size,
                 std::string* resolved = nullptr);

// The same for the path req's body names (as the clients write it), and only
// when req's caller may read that file; sets requested to the path. A
// refusal is logged.
int OpenRequestedDownload(const RouteContext& server, const ParsedRequest& req, std::string& requested, int64_t& size);

}  // namespace mervane
