// Parsers of the trace line kinds that carry numbers, and findHV. (stub)
#include "analysis/resprof.h"

namespace quantrel {


PEFLine ResProf::parsePEF(std::string_view) { PEFLine l; l.cursor = kNA; return l; }
LOBLine ResProf::parseLOB(std::string_view) { LOBLine l; l.cursor = kNA; return l; }
WLine ResProf::parseWAIT(std::string_view) { WLine l; l.cursor = kNA; return l; }
ERRORLine ResProf::parseERROR(std::string_view) { ERRORLine l; l.cursor = kNA; return l; }
STATLine ResProf::parseSTAT(std::string_view) { STATLine l; l.cursor = kNA; return l; }
PICLine ResProf::parsePIC(std::string_view) { PICLine l; l.cursor = kNA; return l; }
PELine ResProf::parsePE(std::string_view) { PELine l; l.cursor = kNA; return l; }
Sym ResProf::findHV(Sym cursorTok) {
  if (const Sym* k = cursorToHv.find(cursorTok)) return *k;
  openCursors[cursorTok] = 1;
  return interimKey(cursorTok);
}

}  // namespace quantrel
