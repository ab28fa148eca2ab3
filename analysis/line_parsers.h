// The two readers behind ResProf's line parsers. The piece readers split a line at its
// separators and take each field by position: they define what every line, however odd,
// turns into. The one-pass readers take the forms the database writes, label by label,
// and give up (returning false) at the first byte that differs; the parsers then fall back
// to the piece readers, so a one-pass reader that accepts a line must give exactly the
// record the piece reader gives. Neither allocates, throws or reads outside its text.
#pragma once

#include <string_view>

#include "analysis/records.h"

namespace quantrel {

class ResProf;

namespace line_pieces {
// Unparsable lines get the cursor "n/a" (and a debug message when asked for).
PEFLine parsePEF(const ResProf& rp, std::string_view text);
LOBLine parseLOB(const ResProf& rp, std::string_view line);
WLine parseWAIT(const ResProf& rp, std::string_view text);
ERRORLine parseERROR(const ResProf& rp, std::string_view text);
STATLine parseSTAT(const ResProf& rp, std::string_view text);
PICLine parsePIC(const ResProf& rp, std::string_view text);
PELine parsePE(const ResProf& rp, std::string_view text);
}  // namespace line_pieces

namespace line_one_pass {
// True with every field of `out` set when the text is in the usual form; false (and `out`
// unspecified) otherwise.
bool parsePEF(std::string_view text, PEFLine& out);
bool parseWAIT(std::string_view text, WLine& out);
bool parseSTAT(std::string_view text, STATLine& out);
bool parsePIC(std::string_view text, PICLine& out);
}  // namespace line_one_pass

}  // namespace quantrel
