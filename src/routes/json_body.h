// Bodies of the browsers' own routes: one JSON object, so that any text
// (names with "&", "=", line breaks) arrives as it was typed, or form fields.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <json/json.h>

namespace mervane {

// The body as a strict JSON object; nothing when it is not one.
std::optional<Json::Value> ReadJsonBody(std::string_view body);
// A string member; "" when absent or not a string.
std::u16string JsonText(const Json::Value& object, const char* key);
// An integer member in range; fallback when absent, not an integer or outside [low, high].
int64_t JsonInt(const Json::Value& object, const char* key, int64_t fallback, int64_t low, int64_t high);
bool JsonFlag(const Json::Value& object, const char* key);
// The value of the first form field called name ("a=1&b=2"), URL-decoded when
// decode says so; nothing when the body has no such field.
std::optional<std::u16string> FormField(std::string_view body, std::string_view name, bool decode = true);
// An array of strings; nothing when the member is absent, not an array or holds a non-string.
std::optional<std::vector<std::u16string>> JsonTexts(const Json::Value& object, const char* key);

}  // namespace mervane
