#include "base/json_reader.h"

#include <memory>
#include <string>

#include "base/log.h"

namespace mervane {

bool ParseClientJson(std::string_view text, Json::Value& root, std::string* errors) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string ignored;
  try {
    return reader->parse(text.data(), text.data() + text.size(), &root, errors ? errors : &ignored);
  } catch (const Json::Exception& e) {
    // A client's bad value, not the server's fault: no error line per request.
    LogDebug("JSON value refused: %s", e.what());
    if (errors) *errors = e.what();
    return false;
  }
}

}  // namespace mervane
