// End of trace. (stub)
#include "analysis/resprof.h"

namespace quantrel {


void ResProf::doFinalCalculations() {}

}  // namespace quantrel
