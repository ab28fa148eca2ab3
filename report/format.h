// printf-style formatting into a new text, for the fixed-width tables of the report.
// The value formatters themselves (commify, sec2human, approxPercents, hvtitle,
// truncatehv, squeezeStmText) are operations of ResProf (analysis/resprof.h).
// Never pass text from the trace as the format: it goes in as a "%s" argument.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quantrel {

std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text left-aligned in `width` columns, as printf's "%-Ns" prints it (a longer text is
// not cut), but with every byte kept: text from the trace may hold a NUL.
std::string padRight(std::string_view text, size_t width);

}  // namespace quantrel
