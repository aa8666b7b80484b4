#include "web/asset_answer.h"

#include <cstdlib>

#include "base/text.h"

namespace mervane {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Calls each(item) for the comma-separated items of a field value.
template <typename F>
void ForEachItem(std::string_view list, F each) {
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = Trim(list.substr(0, comma));
    if (!item.empty()) each(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

}  // namespace

bool AcceptsEncoding(std::string_view acceptEncoding, std::string_view coding) {
  int named = -1, star = -1;  // -1: not listed; else whether its q is above 0
  ForEachItem(acceptEncoding, [&](std::string_view item) {
    size_t semi = item.find(';');
    std::string_view name = Trim(item.substr(0, semi));
    double q = 1;
    while (semi != std::string_view::npos) {
      std::string_view rest = item.substr(semi + 1);
      size_t next = rest.find(';');
      std::string_view param = Trim(rest.substr(0, next));
      if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=')
        q = std::strtod(std::string(param.substr(2)).c_str(), nullptr);
      semi = next == std::string_view::npos ? next : semi + 1 + next;
    }
    if (EqualsNoCase(name, coding)) named = q > 0;
    if (name == "*") star = q > 0;
  });
  // The coding's own entry decides over "*".
  return named >= 0 ? named == 1 : star == 1;
}

bool NoneMatchNames(std::string_view ifNoneMatch, std::string_view etag) {
  bool named = false;
  ForEachItem(ifNoneMatch, [&](std::string_view item) {
    if (item == "*") named = true;
    if (item.starts_with("W/")) item.remove_prefix(2);  // weak comparison, as for If-None-Match
    if (item == etag) named = true;
  });
  return named;
}

AssetAnswer AnswerAsset(const HttpRequest& http, std::string_view path) {
  AssetAnswer answer;
  bool immutable = false;
  const WebAsset* asset = FindWebAsset(path, &immutable);
  if (!asset) return answer;

  const HttpHeader* accept = http.Find("Accept-Encoding");
  std::string_view coding;
  answer.Body = std::string_view(reinterpret_cast<const char*>(asset->Data), asset->Size);
  if (accept && asset->Brotli && AcceptsEncoding(accept->Value, "br")) {
    coding = "br";
    answer.Body = std::string_view(reinterpret_cast<const char*>(asset->Brotli), asset->BrotliSize);
  } else if (accept && asset->Gzip && AcceptsEncoding(accept->Value, "gzip")) {
    coding = "gzip";
    answer.Body = std::string_view(reinterpret_cast<const char*>(asset->Gzip), asset->GzipSize);
  }
  // Each encoding is its own representation, with its own tag.
  std::string etag = "\"";
  etag += asset->Tag;
  if (coding == "br") etag += "-br";
  if (coding == "gzip") etag += "-gz";
  etag += '"';

  std::string& h = answer.HeaderLines;
  const HttpHeader* ifNoneMatch = http.Find("If-None-Match");
  answer.Status = ifNoneMatch && NoneMatchNames(ifNoneMatch->Value, etag) ? 304 : 200;
  if (answer.Status == 200) {
    h += "Content-Type: ";
    h += asset->ContentType;
    h += "\r\n";
    if (!coding.empty()) {
      h += "Content-Encoding: ";
      h += coding;
      h += "\r\n";
    }
  }
  h += "ETag: " + etag + "\r\n";
  // A versioned URL changes with its content; the rest is checked each time
  // (a cheap 304), since it changes with the executable.
  h += immutable ? "Cache-Control: public, max-age=31536000, immutable\r\n" : "Cache-Control: no-cache\r\n";
  if (asset->Gzip || asset->Brotli) h += "Vary: Accept-Encoding\r\n";
  return answer;
}

}  // namespace mervane
