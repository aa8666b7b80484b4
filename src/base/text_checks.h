// What the maintenance tools and the console accept as ids, names and texts.
// Each check returns nullptr when the text is acceptable, else what is wrong
// with it.
#pragma once
#include <string_view>

namespace mervane {

// Well-formed UTF-8 (the database and the wire carry nothing else).
bool IsUtf8(std::string_view text);

// Account, paper and question ids: not empty, no blanks, control characters or
// commas (ids travel in headers and in comma-separated lists).
const char* CheckId(std::string_view text);
// Display names and kinds: one line of text; empty allowed only when allowEmpty.
const char* CheckLine(std::string_view text, bool allowEmpty);
// Question texts, options and answers: any UTF-8 text without NUL.
const char* CheckText(std::string_view text);

}  // namespace mervane
