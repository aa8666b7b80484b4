// Which Host a browser's request may name. A page of another site whose name
// was pointed at this server (DNS rebinding) still sends its own name, so
// answering only the server's own names and addresses keeps such a page from
// reading anything, while a name the school chose can be listed (web-hosts).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/host_name.h"

namespace mervane {

struct HttpRequest;

enum class HostVerdict {
  Admitted,
  Misdirected,  // well formed, not a name of this server: 421
  Bad,          // missing, doubled or no Host value at all: 400
};

// Names in lower case without a trailing dot; IPv4 addresses in host order.
// Loopback (127.0.0.0/8) is always admitted.
struct WebHostSet {
  std::vector<std::string> Names;
  std::vector<uint32_t> Addresses;
};

void AddHostName(WebHostSet& set, std::string_view name);
void AddHostAddress(WebHostSet& set, uint32_t address);

// The verdict on one Host value ("name", "name:port", "1.2.3.4:port"); the
// port, letter case and one trailing dot do not matter.
HostVerdict CheckHost(std::string_view value, const WebHostSet& allowed);
// The same for a request: it must carry exactly one Host field.
HostVerdict CheckHostFields(const HttpRequest& req, const WebHostSet& allowed);

// This machine's names and addresses as they are now: localhost, the host
// name, its fully qualified name and NAME.local, every IPv4 address of an
// interface, and the listed names. Asks the resolver: not per request.
WebHostSet MachineWebHosts(const std::vector<std::string>& listed);

}  // namespace mervane
