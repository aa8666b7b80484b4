// The answer format. Every string is escaped as JSON requires (quote,
// backslash, control characters), so every answer is valid JSON; texts that
// need no escaping keep their exact bytes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace mervane {

void AppendJsonString(std::u16string& out, std::u16string_view value);
// The same for UTF-8 text, byte for byte what the UTF-16 form gives once converted.
void AppendJsonString(std::string& out, std::string_view utf8);
std::u16string JsonString(std::u16string_view value);
// A value that is written bare when it is a decimal integer, quoted otherwise.
void AppendJsonNumberOrString(std::u16string& out, std::u16string_view value);
void AppendInt(std::u16string& out, int64_t value);

// {"resultCode":code,"resultMsg":msg,"resultTotal":total,"resultData":data}
// with data already JSON (null, an object, an array or a string).
std::u16string ResponseEnvelope(std::u16string_view code, std::u16string_view msg, int64_t total,
                                std::u16string_view dataJson);
std::u16string SuccessEnvelope(int64_t total, std::u16string_view dataJson);
// SuccessEnvelope written straight in UTF-8, for answers made of UTF-8 bytes.
std::string Utf8SuccessEnvelope(int64_t total, std::string_view dataJson);
// {"resultCode":"1","resultMsg":"2.0.1","resultTotal":0,"resultData":null}
std::u16string NullSuccess();
// Code "2", the message, total 0, data null.
std::u16string FailureEnvelope(std::u16string_view msg);
std::u16string IncorrectHttpDataEnvelope();

inline constexpr std::u16string_view kDbErrorMsg = u"operation failure,database error";
inline constexpr std::u16string_view kInvalidParameterMsg = u"operation failure,invalid parameter";

// "[", each item appended by append(out, item) with commas between, "]".
template <typename Items, typename Append>
std::u16string JsonArray(const Items& items, Append&& append) {
  std::u16string out = u"[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.push_back(u',');
    first = false;
    append(out, item);
  }
  out.push_back(u']');
  return out;
}

// Builds one JSON object member by member, in call order, without blanks.
class JsonObject {
 public:
  explicit JsonObject(std::u16string& out) : out_(out) { out_.push_back(u'{'); }
  JsonObject& Str(std::u16string_view key, std::u16string_view value);
  JsonObject& Int(std::u16string_view key, int64_t value);
  JsonObject& Flag01(std::u16string_view key, int64_t value) { return Int(key, value != 0 ? 1 : 0); }
  JsonObject& Bool(std::u16string_view key, bool value);
  JsonObject& NumberOrString(std::u16string_view key, std::u16string_view value);
  // value is already JSON (an array, an object).
  JsonObject& Raw(std::u16string_view key, std::u16string_view json);
  void Close() { out_.push_back(u'}'); }

 private:
  void Key(std::u16string_view key);
  std::u16string& out_;
  bool first_ = true;
};

}  // namespace mervane
