// The trace reader. (being written)
#include "analysis/resprof.h"
#include "app/indata.h"

namespace quantrel {
int ResProf::parse10046(const std::string&) { return 0; }
int ResProf::parseString(std::string_view) { return 0; }
void ResProf::beginParse() {}
void ResProf::handleLine(std::string_view) {}
void ResProf::processSID(std::string_view) {}
bool ResProf::outsideRPC(std::string_view) { return false; }
bool ResProf::outsideInvalue(std::string_view) { return false; }
}  // namespace quantrel
