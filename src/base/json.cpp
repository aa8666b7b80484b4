#include "base/json.h"

namespace mervane {

void AppendJsonString(std::u16string& out, std::u16string_view v) {
  static const char16_t kHex[] = u"0123456789abcdef";
  out.push_back(u'"');
  for (char16_t c : v) {
    switch (c) {
      case u'"': out += u"\\\""; break;
      case u'\\': out += u"\\\\"; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case u'\t': out += u"\\t"; break;
      case u'\b': out += u"\\b"; break;
      case u'\f': out += u"\\f"; break;
      default:
        if (c < 0x20) {
          out += u"\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back(u'"');
}

std::u16string JsonString(std::u16string_view v) {
  std::u16string s;
  AppendJsonString(s, v);
  return s;
}

void AppendJsonNumberOrString(std::u16string& out, std::u16string_view v) {
  // Bare only for a plain decimal integer: digits with an optional minus, no
  // leading zeros (which JSON forbids).
  size_t i = (!v.empty() && v[0] == u'-') ? 1 : 0;
  bool digits = v.size() > i;
  for (size_t k = i; k < v.size() && digits; ++k) digits = v[k] >= u'0' && v[k] <= u'9';
  if (digits && v[i] == u'0' && v.size() > i + 1) digits = false;
  if (digits)
    out += v;
  else
    AppendJsonString(out, v);
}

void AppendInt(std::u16string& out, int64_t value) {
  std::string s = std::to_string(value);
  out.append(s.begin(), s.end());
}

std::u16string ResponseEnvelope(std::u16string_view code, std::u16string_view msg, int64_t total,
                                std::u16string_view dataJson) {
  std::u16string s;
  s.reserve(64 + msg.size() + dataJson.size());
  s += u"{\"resultCode\":";
  AppendJsonString(s, code);
  s += u",\"resultMsg\":";
  AppendJsonString(s, msg);
  s += u",\"resultTotal\":";
  AppendInt(s, total);
  s += u",\"resultData\":";
  s += dataJson;
  s += u"}";
  return s;
}

std::u16string SuccessEnvelope(int64_t total, std::u16string_view dataJson) {
  return ResponseEnvelope(u"1", u"2.0.1", total, dataJson);
}

std::u16string NullSuccess() { return SuccessEnvelope(0, u"null"); }
std::u16string FailureEnvelope(std::u16string_view msg) { return ResponseEnvelope(u"2", msg, 0, u"null"); }
std::u16string IncorrectHttpDataEnvelope() { return FailureEnvelope(u"IncorrectHTTPData"); }

void JsonObject::Key(std::u16string_view key) {
  if (!first_) out_.push_back(u',');
  first_ = false;
  AppendJsonString(out_, key);
  out_.push_back(u':');
}

JsonObject& JsonObject::Str(std::u16string_view key, std::u16string_view value) {
  Key(key);
  AppendJsonString(out_, value);
  return *this;
}

JsonObject& JsonObject::Int(std::u16string_view key, int64_t value) {
  Key(key);
  AppendInt(out_, value);
  return *this;
}

JsonObject& JsonObject::Bool(std::u16string_view key, bool value) {
  Key(key);
  out_ += value ? u"true" : u"false";
  return *this;
}

JsonObject& JsonObject::NumberOrString(std::u16string_view key, std::u16string_view value) {
  Key(key);
  AppendJsonNumberOrString(out_, value);
  return *this;
}

JsonObject& JsonObject::Raw(std::u16string_view key, std::u16string_view json) {
  Key(key);
  out_ += json;
  return *this;
}

}  // namespace mervane
