// printf-style formatting into a new text, for the fixed-width tables of the report.
// The value formatters themselves (commify, sec2human, approxPercents, hvtitle,
// truncatehv, squeezeStmText) are operations of ResProf (analysis/resprof.h).
// Never pass text from the trace as the format: it goes in as a "%s" argument.
#pragma once

#include <string>

namespace quantrel {

std::string strprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quantrel
