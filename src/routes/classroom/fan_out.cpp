#include "routes/classroom/fan_out.h"

#include <algorithm>

namespace mervane {

bool FanOutFits(size_t copies, size_t contentBytes, size_t requestBytes) {
  if (copies == 0 || contentBytes == 0) return true;
  const size_t budget = std::max(kFanOutFloorBytes, kFanOutMultiple * requestBytes);
  return contentBytes <= budget / copies;
}

}  // namespace mervane
