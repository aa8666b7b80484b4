// Reading the JSON values that clients send (questions and answers, answer
// sheets) with jsoncpp's strict reader.
#pragma once
#include <json/json.h>

#include <string_view>

namespace mervane {

// False when the text is not strict JSON, also when it is nested past the
// reader's depth limit (which jsoncpp reports by throwing).
bool ParseClientJson(std::string_view text, Json::Value& root);

}  // namespace mervane
