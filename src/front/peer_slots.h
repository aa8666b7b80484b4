// The in-memory roster: one slot per user who logged in or polled, also holding
// the state of that user's upload in progress.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace mervane {

struct CConnection;

struct CPeerSlot {
  std::u16string UserId;  // empty when free
  std::u16string Role;
  bool InUse = false;
  uint32_t LastSeen = 0;  // millisecond tick of the last login, poll or upload start
  std::string AddressText;
  uint16_t Port = 0;

  // Upload in progress.
  bool Uploading = false;
  uint64_t UploadSerial = 0;  // the connection that carries the bytes
  int UploadFd = -1;
  int64_t UploadLength = 0;
  int64_t UploadWritten = 0;
  std::u16string UploadPath;
  std::u16string UploadName;
  std::u16string UploadUser;  // the uploader, kept should the slot be freed meanwhile
  std::vector<std::u16string> Recipients;
  int UploadKind = 0;  // 1 file, 2 picture
};

// Millisecond tick count (wraps at 32 bits, as the sweep's arithmetic expects).
uint32_t TickCount();

class PeerTable {
 public:
  // Gives the user a slot: the one it holds already, else the first free one,
  // else a new one at the end.
  CPeerSlot* RegisterPeer(const CConnection* c, const std::u16string& userId, const std::u16string& role);
  void ReleasePeer(const std::u16string& userId);
  // Frees a slot as the presence sweep does: the role and the rest stay.
  void FreeSlot(CPeerSlot* slot);
  // Ids compare as the accounts' and sessions' do: ASCII letter case folded.
  CPeerSlot* FindPeerByUser(const std::u16string& userId) const;
  void MarkUploadPeer(const CConnection* c, CPeerSlot* slot);
  CPeerSlot* FindUploadPeer(const CConnection* c) const;

  size_t Size() const { return slots_.size(); }
  CPeerSlot* At(size_t i) const { return slots_[i].get(); }

 private:
  std::vector<std::unique_ptr<CPeerSlot>> slots_;
  std::unordered_map<std::u16string, CPeerSlot*> byUser_;  // key: SessionKey of the id
};

}  // namespace mervane
