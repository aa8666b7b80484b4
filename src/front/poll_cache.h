// What the poll may skip: a presence stamp already written in this second, and
// the command lookup of an account known to have nothing queued. Tablets poll
// often; in the steady state a poll then costs no database work at all.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mervane {

class PollCache {
 public:
  // The poll's stamp (online, not in an exam) was written in this second.
  bool StampFresh(std::u16string_view id, int64_t second) const;
  void Stamped(std::u16string_view id, int64_t second);
  // Nothing is queued for the account.
  bool KnownEmpty(std::u16string_view id) const;
  void MarkEmpty(std::u16string_view id);

  // Someone else wrote the account's presence (login, logout, the sweep).
  void Forget(std::u16string_view id);
  // A command was queued for target.
  void CommandFor(std::u16string_view target);
  // A rollback, or a periodic refresh so that rows added by other programs
  // are seen too.
  void Clear() { byKey_.clear(); }

  // A stamp that waits for a long write to end (ids as the polls sent them).
  void Owe(std::u16string_view id);
  std::vector<std::u16string> TakeOwed();

 private:
  struct Entry {
    int64_t StampSecond = INT64_MIN;
    bool Empty = false;
  };
  const Entry* Find(std::u16string_view id) const;
  std::unordered_map<std::u16string, Entry> byKey_;  // ids folded as the database compares them
  std::unordered_map<std::u16string, std::u16string> owed_;  // folded id -> id
};

}  // namespace mervane
