// An answer as a handler makes it; each listener's dialect writes it in its
// own form, so no answer is ever rendered for one listener and undone for another.
#pragma once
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
  std::string Bytes;        // UTF-8; empty when the body is in File
  std::string HeaderLines;  // Body only: "Name: value\r\n" lines
  int File = -1;            // a body in a file, taken by the dialect that sends it
  uint64_t FileSize = 0;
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
