#include "front/json_reader.h"

#include <memory>
#include <string>

#include "base/log.h"

namespace mervane {

bool ParseClientJson(std::string_view text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  } catch (const Json::Exception& e) {
    // A client's bad value, not the server's fault: no error line per request.
    LogDebug("JSON value refused: %s", e.what());
    return false;
  }
}

}  // namespace mervane
