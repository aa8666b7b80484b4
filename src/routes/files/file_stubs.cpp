// Placeholder handlers until this area is built: they answer nothing.
#include "routes/files/routes.h"

namespace mervane {
void HandleUploadPostFile(CMyServer&, ParsedRequest&) {}
void HandleUploadPicture(CMyServer&, ParsedRequest&) {}
void HandleDownloadPostFile(CMyServer&, ParsedRequest&) {}
}  // namespace mervane
namespace mervane {
size_t ContinueUpload(CMyServer&, CPeerSlot&, CConnection*, std::string_view) { return 0; }
void AbortUpload(CMyServer&, CPeerSlot&) {}
}  // namespace mervane
