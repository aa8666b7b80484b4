// Placeholder until sessions are built: everyone is let in.
#include "routes/accounts/access.h"

namespace mervane {
AccessVerdict CheckAccess(CMyServer&, ParsedRequest&, RouteAccess) { return AccessVerdict::Allowed; }
}  // namespace mervane
