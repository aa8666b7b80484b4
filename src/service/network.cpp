#include "service/network.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

namespace mervane {

bool HasUsableInterface(const ifaddrs* list) {
  constexpr unsigned kWanted = IFF_UP | IFF_RUNNING;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (i->ifa_flags & IFF_LOOPBACK) continue;
    if ((i->ifa_flags & kWanted) == kWanted) return true;
  }
  return false;
}

bool NetworkIsUp(const std::string& mode) {
  if (mode == "always") return true;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;  // cannot tell: treat as down, asked again in a second
  bool up = HasUsableInterface(list);
  freeifaddrs(list);
  return up;
}

}  // namespace mervane
