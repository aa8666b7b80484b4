// What the front keeps for one connection: everything of its protocol that
// the engine does not use, in the engine's UserState.
#pragma once
#include <cstdint>
#include <string>

#include "front/dialect.h"

namespace mervane {

struct CConnection;
struct CPeerSlot;

struct FrontConnection {
  const Dialect* Via = &kTabletDialect;
  // Bytes of a request still incomplete, or of those waiting while paused.
  std::string Held;
  // Set while a request of this connection finishes off the worker (or
  // waits for the long write, or for its turn); later requests wait in Held
  // so none overtakes it. Set and cleared by CMyServer::Pause and Unpause.
  bool Paused = false;
  bool WaitsForOutput = false;  // paused until OnOutputDrained
  std::u16string SessionUser;   // the account whose live session its requests carried, "" for none
  std::u16string CountedAs;     // what it is counted under per account, "" for nothing
  uint64_t SkipBytes = 0;       // announced upload bytes that no upload takes
  // The slot of the upload whose bytes it carries; stale once the slot's
  // upload has ended or moved to another connection (UploadOf tells).
  CPeerSlot* Upload = nullptr;
  // A browser's request in hand.
  bool CloseAfterReply = false;
  bool ContinueSent = false;  // "100 Continue" went out for the request in hand
  bool HeadRequest = false;   // a HEAD: its answers carry no body
};

// The connection's front state, made on first use (tablets' by default).
FrontConnection& FrontOf(CConnection* c);
// Read-only: a fresh state's values when none is made yet.
const FrontConnection& FrontOf(const CConnection* c);
// The upload whose bytes c carries now, or null.
CPeerSlot* UploadOf(const CConnection* c);

}  // namespace mervane
