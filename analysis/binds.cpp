// Bind capture. (stub)
#include "analysis/resprof.h"

namespace quantrel {


void ResProf::addPendingBind() {}
bool ResProf::onBindsHeader(std::string_view) { return true; }
bool ResProf::onBindHeader(std::string_view) { return true; }
bool ResProf::onOldBind(std::string_view) { return true; }
bool ResProf::onNoOacdef(std::string_view) { return true; }
bool ResProf::onOacdty(std::string_view) { return true; }
bool ResProf::onAvl(std::string_view) { return true; }
bool ResProf::onBindValue(std::string_view, size_t) { return true; }
bool ResProf::onInsideValue(std::string_view) { return true; }
bool ResProf::onRpcBindsHeader(std::string_view) { return true; }
bool ResProf::onRpcBindLine(std::string_view) { return true; }
void ResProf::saveCurrentBinds(Sym) {}
int64_t ResProf::getBindSetId(const std::vector<BindElem>&) { return 0; }
std::vector<std::string> ResProf::getBindNames(std::string_view) { return {}; }
std::string ResProf::flipWords(std::string_view h) { return std::string(h); }

}  // namespace quantrel
