// Database-call statistics. (stub)
#include "analysis/resprof.h"

namespace quantrel {


void ResProf::processPEF(SymMap<PEFRecord>&, const PEFLine&, Sym, int64_t, std::string_view) {}
void ResProf::processLOB(TextMap<LOBRecord>&, const LOBLine&, Sym, int64_t) {}
void ResProf::updateSelfStat(Sym, int32_t, std::string_view) {}
void ResProf::updateTimeSpan(Sym, int64_t, int64_t, int64_t) {}

}  // namespace quantrel
