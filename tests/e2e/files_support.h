// Shared pieces of the file-transfer tests: file contents, the download
// answer, and what lies in the work folder.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace files_e2e {

using namespace e2e;

// Bytes that differ from file to file and from offset to offset, every value 0..255.
inline std::string Contents(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

// FNV-1a, enough to tell files apart in a failure message.
inline uint64_t Digest(std::string_view bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

inline std::string LengthBlock(size_t n) {
  std::string block = "filelen=" + std::to_string(n);
  block.resize(60, '\0');
  return block;
}

inline std::string ToTravel(std::string path) {
  std::replace(path.begin(), path.end(), '/', '?');
  return path;
}
inline std::string FromTravel(std::string travel) {
  std::replace(travel.begin(), travel.end(), '?', '/');
  return travel;
}

// The download answer: the 60-byte block and the bytes it announces.
struct Fetched {
  std::string Block;
  std::string Data;
};
inline Fetched Fetch(Client& c, const std::string& user, const std::string& travelPath) {
  c.Send(Request("/Download/PostFile", user, travelPath));
  Fetched f;
  f.Block = c.ReadExact(60);
  if (f.Block.size() == 60 && f.Block.rfind("filelen=", 0) == 0) {
    size_t n = std::stoul(f.Block.substr(8));
    f.Data = c.ReadExact(n, std::chrono::seconds(30));
  }
  return f;
}

// Files and folders under the work folder, but its mark.
inline std::vector<std::string> WorkEntries(const std::string& work) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(work, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Lexical: the server may remove an entry while it is listed.
    std::string rel = it->path().lexically_relative(work).string();
    if (rel != ".mervane-work") out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Waits until the work folder holds exactly the expected entries.
inline bool WaitForWorkEntries(const std::string& work, const std::vector<std::string>& expected) {
  for (int i = 0; i < 300; ++i) {
    if (WorkEntries(work) == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Waits until the upload named name in the work folder holds size bytes: the
// server has taken every byte sent so far, so an answer it gave before them
// is already on its way.
inline bool WaitForUploadBytes(const std::string& work, const std::string& name, uintmax_t size) {
  for (int i = 0; i < 3000; ++i) {
    for (const std::string& rel : WorkEntries(work)) {
      std::error_code ec;
      if (rel.ends_with("/" + name) && std::filesystem::file_size(work + "/" + rel, ec) == size && !ec) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A connection with the account logged in on it.
inline std::unique_ptr<Client> LoggedIn(const ServerProcess& server, const std::string& id) {
  auto c = std::make_unique<Client>(server.Port());
  std::string answer = c->Login(id);
  EXPECT_EQ(JsonMember(answer, "resultCode"), "1") << id << ": " << answer;
  return c;
}

// Sends bytes in pieces, with a pause now and then so that they arrive in
// several receives.
inline void SendInPieces(Client& c, std::string_view bytes, size_t piece) {
  for (size_t at = 0; at < bytes.size(); at += piece) {
    c.Send(bytes.substr(at, piece));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace files_e2e
