// An answer as a handler makes it; each listener's dialect writes it in its
// own form, so no answer is ever rendered for one listener and undone for another.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>

namespace mervane {

enum class AnswerKind {
  Envelope,  // a JSON envelope, in Bytes or in the file
  Block,     // raw bytes with no head (the download's length block)
  Body,      // a bare body under HeaderLines (what only browsers ask for)
};

struct TypedAnswer {
  AnswerKind Kind = AnswerKind::Envelope;
  std::string Bytes;        // UTF-8; the head of the body when File follows it (a Block), else all of it
  // "Name: value\r\n" lines: a Body's own, or those an envelope carries
  // besides the listener's (a browser's cookie). The tablets' dialect writes none.
  std::string HeaderLines;
  // A body (or, after a Block, the rest of it) in a file of FileSize bytes:
  // the answer owns it until the dialect that sends it takes it.
  int File = -1;
  uint64_t FileSize = 0;

  TypedAnswer() = default;
  TypedAnswer(TypedAnswer&& o) noexcept
      : Kind(o.Kind), Bytes(std::move(o.Bytes)), HeaderLines(std::move(o.HeaderLines)),
        File(std::exchange(o.File, -1)), FileSize(o.FileSize) {}
  TypedAnswer& operator=(TypedAnswer&& o) noexcept {
    if (this == &o) return *this;
    CloseFile();
    Kind = o.Kind;
    Bytes = std::move(o.Bytes);
    HeaderLines = std::move(o.HeaderLines);
    File = std::exchange(o.File, -1);
    FileSize = o.FileSize;
    return *this;
  }
  ~TypedAnswer() { CloseFile(); }

  int TakeFile() { return std::exchange(File, -1); }

 private:
  void CloseFile() {
    if (File >= 0) close(File);
    File = -1;
  }
};

inline TypedAnswer EnvelopeAnswer(std::string utf8) {
  TypedAnswer a;
  a.Bytes = std::move(utf8);
  return a;
}

inline TypedAnswer BlockAnswer(std::string bytes) {
  TypedAnswer a;
  a.Kind = AnswerKind::Block;
  a.Bytes = std::move(bytes);
  return a;
}

// A body under header lines; an envelope when there are none.
inline TypedAnswer BodyAnswer(std::string body, std::string headerLines) {
  TypedAnswer a;
  a.Kind = headerLines.empty() ? AnswerKind::Envelope : AnswerKind::Body;
  a.Bytes = std::move(body);
  a.HeaderLines = std::move(headerLines);
  return a;
}

}  // namespace mervane
