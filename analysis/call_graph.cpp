// Call-graph accumulation. (stub)
#include "analysis/resprof.h"

namespace quantrel {


void ResProf::calcCGData(int64_t, Sym, int32_t, int32_t, std::string_view) {}
void ResProf::foldCallGraph() {}

}  // namespace quantrel
