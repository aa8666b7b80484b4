// Uploads and downloads through the work folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace mervane {
class RouteContext;
struct ParsedRequest;
struct CPeerSlot;
struct CConnection;

void HandleUploadPostFile(RouteContext& server, ParsedRequest& req);
void HandleUploadPicture(RouteContext& server, ParsedRequest& req);
void HandleDownloadPostFile(RouteContext& server, ParsedRequest& req);
// The file lengths the two announcements give (their route entries' AnnouncedBytes).
std::optional<int64_t> UploadPostFileBytes(const RouteContext& server, const ParsedRequest& req);
std::optional<int64_t> UploadPictureBytes(const RouteContext& server, const ParsedRequest& req);

// Starts a file upload for the listed recipients whose bytes follow on
// req's connection (a browser's body); its answer lists whom it reached.
void StartWebFileUpload(RouteContext& server, ParsedRequest& req, std::vector<std::u16string> recipients,
                        const std::u16string& name, int64_t length);

// Takes the bytes of an upload in progress from the connection's input;
// returns how many belong to the file (the rest are requests again).
size_t ContinueUpload(RouteContext& server, CPeerSlot& slot, CConnection* c, std::string_view bytes);
// The connection carrying the upload went away: remove the partial file and
// release the upload state.
void AbortUpload(RouteContext& server, CPeerSlot& slot);
}  // namespace mervane
