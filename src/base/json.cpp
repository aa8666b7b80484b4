#include "base/json.h"

#include <type_traits>

#include "base/text.h"

namespace mervane {

namespace {

template <typename Char>
bool NeedsEscape(Char c) {
  return c == '"' || c == '\\' || static_cast<std::make_unsigned_t<Char>>(c) < 0x20;
}

// The escaping of JSON for text of either width; runs that need none are
// appended whole.
template <typename Char>
void AppendEscaped(std::basic_string<Char>& out, std::basic_string_view<Char> v) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t i = 0;
  while (i < v.size()) {
    size_t run = i;
    while (run < v.size() && !NeedsEscape(v[run])) ++run;
    out.append(v.data() + i, run - i);
    if (run == v.size()) break;
    const Char c = v[run];
    i = run + 1;
    out.push_back('\\');
    switch (c) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '\n': out.push_back('n'); break;
      case '\r': out.push_back('r'); break;
      case '\t': out.push_back('t'); break;
      case '\b': out.push_back('b'); break;
      case '\f': out.push_back('f'); break;
      default:
        out.push_back('u');
        out.push_back('0');
        out.push_back('0');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.push_back('"');
}

template <typename Char>
void AppendDecimal(std::basic_string<Char>& out, int64_t value) {
  char buf[21];
  char* const end = buf + sizeof buf;
  char* p = PutDecimal(end, value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
  if (value < 0) *--p = '-';
  out.append(p, end);
}

}  // namespace

void AppendJsonString(std::u16string& out, std::u16string_view v) { AppendEscaped(out, v); }
void AppendJsonString(std::string& out, std::string_view utf8) { AppendEscaped(out, utf8); }

void AppendInt(std::u16string& out, int64_t value) { AppendDecimal(out, value); }

std::string Utf8SuccessEnvelope(int64_t total, std::string_view dataJson) {
  std::string s;
  s.reserve(64 + dataJson.size());
  s += "{\"resultCode\":\"1\",\"resultMsg\":\"2.0.1\",\"resultTotal\":";
  AppendDecimal(s, total);
  s += ",\"resultData\":";
  s += dataJson;
  s += '}';
  return s;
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
