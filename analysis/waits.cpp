// Wait events and wait details. (stub)
#include "analysis/resprof.h"

namespace quantrel {


int64_t ResProf::registerEvent(std::string_view name) { return hash(name, 0); }
bool ResProf::processWAIT(const WLine&, Sym) { return true; }
void ResProf::processSomeStat(const WLine&, Sym, std::string_view, SymMap<DetailMap>&) {}
void ResProf::processObjStat(const WLine&, Sym, int64_t) {}
char ResProf::hex2char(std::string_view) { return 0; }
std::optional<std::string> ResProf::enqueueKey(std::string_view) { return std::nullopt; }
std::optional<std::string> ResProf::pxKey(std::string_view) { return std::nullopt; }

}  // namespace quantrel
