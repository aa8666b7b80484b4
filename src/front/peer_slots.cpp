#include "front/peer_slots.h"

#include <time.h>

#include "db/sessions.h"
#include "net/iocp_server.h"

namespace mervane {

uint32_t TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

CPeerSlot* PeerTable::RegisterPeer(const CConnection* c, const std::u16string& userId, const std::u16string& role) {
  CPeerSlot* slot = FindPeerByUser(userId);
  if (!slot) {
    for (auto& s : slots_) {
      if (!s->InUse && !s->Uploading) {
        slot = s.get();
        break;
      }
    }
  }
  if (!slot) {
    slots_.push_back(std::make_unique<CPeerSlot>());
    slot = slots_.back().get();
  }
  if (slot->InUse && SessionKey(slot->UserId) != SessionKey(userId)) byUser_.erase(SessionKey(slot->UserId));
  slot->UserId = userId;
  slot->Role = role;
  slot->InUse = true;
  if (c) {
    slot->AddressText = c->RemoteText;
    slot->Port = c->RemotePort;
  }
  slot->LastSeen = TickCount();
  byUser_[SessionKey(userId)] = slot;
  return slot;
}

void PeerTable::ReleasePeer(const std::u16string& userId) {
  CPeerSlot* slot = FindPeerByUser(userId);
  if (!slot) return;
  byUser_.erase(SessionKey(userId));
  slot->UserId.clear();
  slot->InUse = false;
  slot->Role.clear();
}

void PeerTable::FreeSlot(CPeerSlot* slot) {
  if (!slot->InUse) return;
  byUser_.erase(SessionKey(slot->UserId));
  slot->InUse = false;
  slot->UserId.clear();
  slot->AddressText.clear();
}

CPeerSlot* PeerTable::FindPeerByUser(const std::u16string& userId) const {
  auto it = byUser_.find(SessionKey(userId));
  return it == byUser_.end() ? nullptr : it->second;
}

void PeerTable::MarkUploadPeer(const CConnection* c, CPeerSlot* slot) {
  slot->AddressText = c->RemoteText;
  slot->UploadSerial = c->Serial;
  slot->LastSeen = TickCount();
  slot->Uploading = true;
}

CPeerSlot* PeerTable::FindUploadPeer(const CConnection* c) const {
  for (auto& s : slots_)
    if (s->Uploading && s->UploadSerial == c->Serial) return s.get();
  return nullptr;
}

}  // namespace mervane
