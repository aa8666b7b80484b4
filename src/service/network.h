// Whether the machine counts as being on the network, for the watchdog.
#pragma once
#include <string>

struct ifaddrs;

namespace mervane {

// True when some interface other than loopback is up and running and has an
// IPv4 address. Takes the list getifaddrs returns.
bool HasUsableInterface(const ifaddrs* list);

// The `network` setting: "always" is up; "auto" asks the interfaces.
bool NetworkIsUp(const std::string& mode);

}  // namespace mervane
