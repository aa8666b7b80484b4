// Row ids: lower-case GUID texts laid out time first.
#pragma once
#include <cstdint>
#include <string>

#include "db/values.h"

namespace mervane {

// A lower-case GUID text (36 characters, dashes at 9, 14, 19 and 24) laid out
// time first, as version 7 is: 48 bits of Unix milliseconds, a 12-bit
// sequence, 62 random bits. Each id sorts after the last one this process
// made, also when the clock is set back (the last time is carried on). Random
// ids would land all over the unique id indexes and dirty most of their pages
// on every large insert; old random ids and these live side by side.
// NewId() is this at the clock's time; unixMs is given here for the tests.
std::string NewTimeOrderedId(uint64_t unixMs);

// The ids an exam start adds by the thousand.
inline std::u16string NewExamIdW() { return NewIdW(); }

}  // namespace mervane
