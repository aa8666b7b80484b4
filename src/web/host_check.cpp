#include "web/host_check.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/byte_set.h"
#include "web/http_parser.h"

namespace mervane {

namespace {

constexpr size_t kMaxName = kMaxHostName;

char Lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The characters of a URI's reg-name (unreserved, sub-delims, '%'), as a
// table: every Host byte is checked.
constexpr AlnumAnd kNameChars("-._~!$&'()*+,;=%");

bool IsNameChar(char ch) { return kNameChars(static_cast<unsigned char>(ch)); }

bool AllDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), IsDigit); }

// Dotted-quad IPv4 as inet_pton reads it (four decimals, no leading zeros).
bool ParseIpv4(std::string_view text, uint32_t& address) {
  if (text.empty() || !IsDigit(text[0])) return false;  // a name: no need to ask
  char buf[INET_ADDRSTRLEN];
  if (text.size() >= sizeof buf) return false;
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  in_addr addr{};
  if (inet_pton(AF_INET, buf, &addr) != 1) return false;
  address = ntohl(addr.s_addr);
  return true;
}

bool IsLoopback(uint32_t address) { return (address >> 24) == 127; }

}  // namespace

void AddHostAddress(WebHostSet& set, uint32_t address) {
  if (std::find(set.Addresses.begin(), set.Addresses.end(), address) == set.Addresses.end())
    set.Addresses.push_back(address);
}

void AddHostName(WebHostSet& set, std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  if (name.empty()) return;
  uint32_t address = 0;
  if (ParseIpv4(name, address)) return AddHostAddress(set, address);  // checked as an address
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
  if (std::find(set.Names.begin(), set.Names.end(), lower) == set.Names.end()) set.Names.push_back(lower);
}

HostVerdict CheckHost(std::string_view value, const WebHostSet& allowed) {
  std::string_view host = value, port;
  if (value.starts_with('[')) {
    // An IPv6 literal: well formed or not, never ours (the listener is IPv4).
    size_t close = value.find(']');
    if (close == std::string_view::npos) return HostVerdict::Bad;
    std::string_view inside = value.substr(1, close - 1), rest = value.substr(close + 1);
    for (char ch : inside)
      if (!IsNameChar(ch) && ch != ':') return HostVerdict::Bad;
    if (!rest.empty() && (rest[0] != ':' || !AllDigits(rest.substr(1)))) return HostVerdict::Bad;
    return inside.empty() ? HostVerdict::Bad : HostVerdict::Misdirected;
  }
  if (size_t colon = value.find(':'); colon != std::string_view::npos) {
    host = value.substr(0, colon);
    port = value.substr(colon + 1);
    if (!AllDigits(port)) return HostVerdict::Bad;  // a second colon too
  }
  if (!std::all_of(host.begin(), host.end(), IsNameChar)) return HostVerdict::Bad;
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return HostVerdict::Bad;
  if (host.size() > kMaxName) return HostVerdict::Misdirected;

  uint32_t address = 0;
  if (ParseIpv4(host, address)) {
    bool ours = IsLoopback(address) ||
                std::find(allowed.Addresses.begin(), allowed.Addresses.end(), address) != allowed.Addresses.end();
    return ours ? HostVerdict::Admitted : HostVerdict::Misdirected;
  }
  char lower[kMaxName];
  std::transform(host.begin(), host.end(), lower, Lower);
  const std::string_view name(lower, host.size());
  for (const std::string& n : allowed.Names)
    if (n == name) return HostVerdict::Admitted;
  return HostVerdict::Misdirected;
}

HostVerdict CheckHostFields(const HttpRequest& req, const WebHostSet& allowed) {
  const HttpHeader* host = nullptr;
  for (size_t i = 0; i < req.HeaderCount; ++i) {
    if (!HeaderNameIs(req.Headers[i].Name, "Host")) continue;
    if (host) return HostVerdict::Bad;
    host = &req.Headers[i];
  }
  return host ? CheckHost(host->Value, allowed) : HostVerdict::Bad;
}

WebHostSet MachineWebHosts(const std::vector<std::string>& listed) {
  WebHostSet set;
  AddHostName(set, "localhost");
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0 && name[0]) {
    const std::string host = name;
    AddHostName(set, host);
    const std::string shortName = host.substr(0, host.find('.'));
    AddHostName(set, shortName);
    AddHostName(set, shortName + ".local");  // what mDNS answers for
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
      if (found && found->ai_canonname) AddHostName(set, found->ai_canonname);
      freeaddrinfo(found);
    }
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i; i = i->ifa_next)
      if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
        AddHostAddress(set, ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr));
    freeifaddrs(list);
  }
  for (const std::string& n : listed) AddHostName(set, n);
  return set;
}

}  // namespace mervane
