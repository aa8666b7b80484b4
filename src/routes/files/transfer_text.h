// The texts of a transfer: announced names and lengths, paths as they travel,
// and the recipients' notice.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mervane {

// A name that stays inside its folder and can travel back: not empty, no "/",
// "\\" or "?", not "." or "..", no NUL, at most 255 bytes on disk.
bool IsPlainFileName(std::u16string_view name);

// The announced length: decimal digits (blanks around allowed) between 0 and
// max; nothing otherwise.
std::optional<int64_t> ParseUploadLength(std::string_view text, int64_t max);

// Paths travel with "?" in place of each separator, both ways.
std::u16string ToTravelPath(std::u16string_view path);
std::u16string FromTravelPath(std::u16string_view travel);

// The "sync_file_tea" content: {"fileurl":..,"filename":..}, form-encoded.
std::string SyncFileContent(std::u16string_view travelPath, std::u16string_view name);

}  // namespace mervane
