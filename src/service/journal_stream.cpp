#include "service/journal_stream.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>

namespace mervane {

bool IsJournalStream(int fd, const char* journalStream) {
  if (!journalStream) return false;
  uintmax_t dev = 0, ino = 0;
  char rest = 0;
  if (std::sscanf(journalStream, "%" SCNuMAX ":%" SCNuMAX "%c", &dev, &ino, &rest) != 2) return false;
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  return static_cast<uintmax_t>(st.st_dev) == dev && static_cast<uintmax_t>(st.st_ino) == ino;
}

}  // namespace mervane
