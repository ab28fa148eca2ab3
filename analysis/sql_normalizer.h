// The normalised form of a statement text for the aggregate option, by one hand-written
// pass per line: runs of two or more blanks become one blank, numbers become "@" and quoted
// texts become "#", exactly as the three regular expressions of the aggregation would
// leave them. No regular expression, no allocation beyond the output's growth.
#pragma once

#include <string>
#include <string_view>

namespace quantrel {

// Appends the normalised form of one line (no "\n" in it) to `out` and returns true; a line
// that is not valid UTF-8 appends nothing and returns false (the caller keeps it as it is).
bool appendNormalizedLine(std::string_view line, std::string& out);

// The normalised form of a whole text, lines joined by "\n", into `out` (replacing its
// content): each line normalised on its own, a line that is not valid UTF-8 taken unchanged.
void normalizeSqlText(std::string_view text, std::string& out);

// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or code points beyond
// U+10FFFF), the condition under which the regular expressions would run at all.
bool isValidUtf8(std::string_view s);

}  // namespace quantrel
