// The upload state kept in the uploader's slot, and the file behind it.
#pragma once
#include <cstdint>
#include <string>

namespace mervane {
class RouteContext;
struct CPeerSlot;

// Makes a folder of its own under the work folder and opens the target file
// in it; on success fills the slot's path, name, counts and fd. False (with
// nothing left behind) when the folder or the file cannot be made.
bool CreateUploadFile(CPeerSlot& slot, RouteContext& server, const std::u16string& name, int64_t length);

// Closes the file and clears the slot's upload state and the server's count.
// The file stays.
void ReleaseUpload(RouteContext& server, CPeerSlot& slot);

// Removes an upload's file and the folder made for it, and who may read it.
void RemoveUploadFile(RouteContext& server, const std::u16string& path);

}  // namespace mervane
