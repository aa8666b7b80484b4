// Reading JSON that comes from outside (clients' values, question files) with
// jsoncpp's strict reader: one place for its settings and its depth limit.
#pragma once
#include <json/json.h>

#include <string>
#include <string_view>

namespace mervane {

// False when the text is not strict JSON, also when it is nested past the
// reader's depth limit (which jsoncpp reports by throwing).
// errors, when given, gets the reader's own account of what is wrong.
bool ParseClientJson(std::string_view text, Json::Value& root, std::string* errors = nullptr);

}  // namespace mervane
