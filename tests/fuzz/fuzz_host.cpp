// The Host rule of the browsers' listener. Input: names to admit, one a line,
// then a last line that is the Host value. Every admitted name must be
// admitted whatever its case, port or trailing dot; the verdict on any value
// must not change with letter case, and what a request's Host field gets must
// be what its value gets.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "web/host_check.h"
#include "web/http_parser.h"

#include "fuzz_check.h"

using namespace mervane;

namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    size_t end = input.find('\n', start);
    lines.push_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::string_view value = lines.back();
  lines.pop_back();

  WebHostSet set;
  for (std::string_view name : lines)
    if (IsHostName(name)) AddHostName(set, name);
  for (std::string_view name : lines) {
    if (!IsHostName(name)) continue;
    std::string bare(name);
    if (bare.ends_with('.')) bare.pop_back();
    for (const std::string& form : {bare, bare + ".", Upper(bare), bare + ":8061", Upper(bare) + ".:"})
      FUZZ_CHECK(CheckHost(form, set) == HostVerdict::Admitted);
  }

  const HostVerdict verdict = CheckHost(value, set);
  FUZZ_CHECK(CheckHost(Upper(value), set) == verdict);
  if (verdict == HostVerdict::Admitted) {
    // Nothing that could smuggle another authority, path or field.
    for (char ch : value) FUZZ_CHECK(ch > ' ' && ch < 0x7f && ch != '@' && ch != '/' && ch != '[');
  }
  if (!value.empty() && value.find(':') == std::string_view::npos && value[0] != '[') {
    FUZZ_CHECK(CheckHost(std::string(value) + ":80", set) == verdict);
    if (!value.ends_with('.')) FUZZ_CHECK(CheckHost(std::string(value) + ".", set) == verdict);
  }

  // The same value as a request's one Host field, and twice.
  const std::string one = "GET / HTTP/1.1\r\nHost: " + std::string(value) + "\r\n\r\n";
  HttpRequest req;
  if (ParseHttpRequest(one, req) > 0) {
    const HttpHeader* host = req.Find("Host");
    FUZZ_CHECK(host != nullptr);
    FUZZ_CHECK(CheckHostFields(req, set) == CheckHost(host->Value, set));
  }
  if (value.find('\r') != std::string_view::npos) return 0;  // would end the field early
  const std::string two = "GET / HTTP/1.1\r\nHost: " + std::string(value) + "\r\nhost: localhost\r\n\r\n";
  HttpRequest twice;
  if (ParseHttpRequest(two, twice) > 0) FUZZ_CHECK(CheckHostFields(twice, set) == HostVerdict::Bad);
  return 0;
}
