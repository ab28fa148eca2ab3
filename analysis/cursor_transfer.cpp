// Cursor transfer and idle events. (stub)
#include "analysis/resprof.h"

namespace quantrel {


void ResProf::recalculateCursorStructs(Sym, Sym) {}
void ResProf::recalculateWaitStructs(Sym, Sym, bool) {}
void ResProf::findIdleWaits(Sym) {}

}  // namespace quantrel
