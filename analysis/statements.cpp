// Statement identification. (stub)
#include "analysis/resprof.h"

namespace quantrel {


bool ResProf::onStatementHeader(std::string_view) { return true; }
bool ResProf::onStatementText(std::string_view) { return true; }
bool ResProf::onParseError(std::string_view) { return true; }
bool ResProf::onParseErrorText(std::string_view) { return true; }
bool ResProf::onRpcCall(std::string_view) { return true; }
bool ResProf::onRpcTextLine(std::string_view) { return true; }
void ResProf::closeRpcText() {}
std::string ResProf::normalizeLine(std::string_view l) { return std::string(l); }
std::string ResProf::stripComments(std::string_view t) { return std::string(t); }
std::string ResProf::replString2Dash(std::string_view t) { return std::string(t); }

}  // namespace quantrel
