// The answer of a report that is built from a snapshot off the worker: its
// body in memory, or in an unnamed file that the engine sends as the peer
// reads (large answers). The listener's dialect writes the head.
#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace mervane {

struct SnapshotAnswer {
  SnapshotAnswer() = default;
  ~SnapshotAnswer();  // closes a body file nobody took
  SnapshotAnswer(const SnapshotAnswer&) = delete;
  SnapshotAnswer& operator=(const SnapshotAnswer&) = delete;

  // Where a body file may go, and from what size; no folder: the answer
  // stays in memory.
  std::string SpoolFolder;
  size_t SpoolFrom = 1u << 20;
  // Without a folder that takes it, the body is held in memory (an unnamed
  // memory file when one can be had) up to this size; past it the answer
  // fails (AnswerTooLarge).
  uint64_t MemoryCap = 64u << 20;
  std::string Bytes;  // the envelope's UTF-8; empty when BodyFd is set
  // A browser's answer that is not an envelope: Bytes is its body, sent under
  // these headers (in memory only).
  std::string WebHeaders;
  int BodyFd = -1;
  uint64_t BodyLength = 0;

  // The answer of an envelope, in memory.
  void SetEnvelope(std::u16string_view envelope);
  // An envelope already in UTF-8, in memory.
  void SetBytes(std::string bytes);
};

// A body past SnapshotAnswer::MemoryCap with nowhere else to go.
struct AnswerTooLarge : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writes an answer body piece by piece: in memory, and once it is large into
// an unnamed file of the spool folder when there is one (and the file can be
// made and written), else into an unnamed memory file, which the engine sends
// from as it does from the folder's and which readers of one answer share.
// Finish() puts the body into the answer.
class BodyWriter {
 public:
  explicit BodyWriter(SnapshotAnswer& answer);
  ~BodyWriter();
  BodyWriter(const BodyWriter&) = delete;
  BodyWriter& operator=(const BodyWriter&) = delete;

  void Append(std::u16string_view text);  // converted to UTF-8
  void Finish();

 private:
  void FlushToFile();
  // From the folder's file to a memory file, or into buffer_ when there is none.
  void LeaveFolder();
  SnapshotAnswer& answer_;
  std::string buffer_;
  int fd_ = -1;
  uint64_t written_ = 0;
  bool inMemory_ = false;  // fd_ is a memory file, or there is no file at all
  bool failed_ = false;    // no file could be made or written: the body stays in buffer_
};

// An unnamed file in folder (gone once closed), or -1.
int OpenSpoolFile(const std::string& folder);
// An unnamed file in memory, or -1.
int OpenMemoryFile();

}  // namespace mervane
