// The answer of a report that is built from a snapshot off the worker: the
// whole answer in memory, or its head in memory and its body in an unnamed
// file that the engine sends as the peer reads (large answers).
#pragma once
#include <cstdint>
#include <functional>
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
  std::string Bytes;  // the whole answer, or only its head when BodyFd is set
  // A browser's answer that is not an envelope: Bytes is its body, sent under
  // these headers (in memory only).
  std::string WebHeaders;
  int BodyFd = -1;
  uint64_t BodyLength = 0;

  // The answer of an envelope, in memory.
  void SetEnvelope(std::u16string_view envelope);
};

// Writes an answer body piece by piece: in memory, and once it is large into
// an unnamed file of the spool folder when there is one (and the file can be
// made and written). Finish() puts the head and the body into the answer.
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
  SnapshotAnswer& answer_;
  std::string buffer_;
  int fd_ = -1;
  uint64_t written_ = 0;
  bool failed_ = false;  // no file could be made or written: the body stays in memory
};

// An unnamed file in folder (gone once closed), or -1.
int OpenSpoolFile(const std::string& folder);

}  // namespace mervane
