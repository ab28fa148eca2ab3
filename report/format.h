// printf-style formatting into a new text, for the fixed-width tables of the report.
// The value formatters themselves (commify, sec2human, approxPercents, hvtitle,
// truncatehv, squeezeStmText) are operations of ResProf (analysis/resprof.h).
// Never pass text from the trace as the format: it goes in as a "%s" argument.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quantrel {

std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The text left-aligned in `width` columns, as printf's "%-Ns" prints it (a longer text is
// not cut), but with every byte kept: text from the trace may hold a NUL.
std::string padRight(std::string_view text, size_t width);

// Appends `format` to `out`, each "%s", "%Ns" or "%-Ns" (N of up to four digits) taking
// the next text of `args`, right- or left-aligned in N columns as printf prints it (a
// longer text is not cut), and "%%" giving '%'. Every byte of a text is kept. The report's
// row formats only: no other conversion (it is copied as it stands), nothing allocated but
// the growth of `out`. A conversion without a text left gets an empty one.
void appendColumns(std::string& out, std::string_view format, std::initializer_list<std::string_view> args);

// The text up to its first NUL byte: what "%s" prints of its c_str().
std::string_view upToNul(std::string_view text);

}  // namespace quantrel
