// Ids for the rows an exam start adds by the thousand.
#pragma once
#include <string>

namespace mervane {

// A lower-case GUID text like NewId's, laid out time first (version 7: 48 bits
// of Unix milliseconds, a 12-bit sequence, 62 random bits), so that each new
// id sorts after the last one made by this process. Random ids would land all
// over the unique id indexes and dirty most of their pages on every start.
std::u16string NewExamIdW();

}  // namespace mervane
