// Whether a file descriptor is systemd's journal stream: under a unit, stderr
// is connected to the journal and JOURNAL_STREAM names it ("device:inode").
#pragma once

namespace mervane {

// journalStream is JOURNAL_STREAM's value (null when unset).
bool IsJournalStream(int fd, const char* journalStream);

}  // namespace mervane
