#include "routes/json_body.h"

#include "base/json_reader.h"
#include "base/text.h"
#include "front/parsed_request.h"

namespace mervane {

std::optional<Json::Value> ReadJsonBody(std::string_view body) {
  Json::Value root;
  if (!ParseClientJson(body, root) || !root.isObject()) return std::nullopt;
  return root;
}

std::u16string JsonText(const Json::Value& object, const char* key) {
  const Json::Value& v = object[key];
  return v.isString() ? Utf8ToWide(v.asString()) : std::u16string();
}

int64_t JsonInt(const Json::Value& object, const char* key, int64_t fallback, int64_t low, int64_t high) {
  const Json::Value& v = object[key];
  if (!v.isInt64()) return fallback;
  const int64_t n = v.asInt64();
  return n < low || n > high ? fallback : n;
}

bool JsonFlag(const Json::Value& object, const char* key) {
  const Json::Value& v = object[key];
  return v.isBool() && v.asBool();
}

std::optional<std::vector<std::u16string>> JsonTexts(const Json::Value& object, const char* key) {
  const Json::Value& v = object[key];
  if (!v.isArray()) return std::nullopt;
  std::vector<std::u16string> out;
  for (const Json::Value& item : v) {
    if (!item.isString()) return std::nullopt;
    out.push_back(Utf8ToWide(item.asString()));
  }
  return out;
}

std::optional<std::u16string> FormField(std::string_view body, std::string_view name, bool decode) {
  for (std::string_view field : SplitTokens(body, '&')) {
    const size_t eq = field.find('=');
    if (field.substr(0, eq) == name)
      return eq == std::string_view::npos ? std::u16string() : Utf8ToWide(field.substr(eq + 1), decode);
  }
  return std::nullopt;
}

}  // namespace mervane
