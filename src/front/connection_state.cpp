#include "front/connection_state.h"

#include <memory>

#include "front/peer_slots.h"
#include "net/iocp_server.h"

namespace mervane {

FrontConnection& FrontOf(CConnection* c) {
  if (!c->UserState) c->UserState = std::make_shared<FrontConnection>();
  return *static_cast<FrontConnection*>(c->UserState.get());
}

const FrontConnection& FrontOf(const CConnection* c) {
  static const FrontConnection kFresh;
  return c->UserState ? *static_cast<const FrontConnection*>(c->UserState.get()) : kFresh;
}

CPeerSlot* UploadOf(const CConnection* c) {
  CPeerSlot* slot = FrontOf(c).Upload;
  return slot && slot->Uploading && slot->UploadSerial == c->Serial ? slot : nullptr;
}

}  // namespace mervane
