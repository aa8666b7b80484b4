#include "routes/files/transfer_text.h"

#include <algorithm>

#include "base/json.h"
#include "base/text.h"

namespace mervane {

bool IsPlainFileName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  // "?" stands for the path separator on the wire: a name holding one could
  // not be fetched back, or would point the recipients at another file.
  if (name.find_first_of(std::u16string_view(u"/\\?\0", 4)) != std::u16string_view::npos) return false;
  return WideToAnsi(name).size() <= 255;
}

std::optional<int64_t> ParseUploadLength(std::string_view text, int64_t max) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > max) return std::nullopt;  // also keeps the sum from overflowing
  }
  return value;
}

std::u16string ToTravelPath(std::u16string_view path) {
  std::u16string out(path);
  std::replace(out.begin(), out.end(), u'/', u'?');
  return out;
}

std::u16string FromTravelPath(std::u16string_view travel) {
  std::u16string out(travel);
  std::replace(out.begin(), out.end(), u'?', u'/');
  return out;
}

std::string SyncFileContent(std::u16string_view travelPath, std::u16string_view name) {
  std::u16string json;
  JsonObject(json).Str(u"fileurl", travelPath).Str(u"filename", name).Close();
  return UrlEncode(json);
}

}  // namespace mervane
