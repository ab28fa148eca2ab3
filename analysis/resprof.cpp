// Construction of the analysis object: initial values and the pseudo events.
#include "analysis/resprof.h"

namespace quantrel {

ResProf::ResProf() {
  symNA = sym("n/a");
  symMinus1 = sym("-1");
  symCursor0 = sym("Cursor #0");
  symZero = sym("0");
  rd.lastKey = rd.rpcKey = rd.bindKey = symNA;
  rd.lastCursor = symMinus1;
  // Every statement table but those that hold every statement key met (its header, its
  // cursor, its order of appearance, its depths, its text): a statement that folds into
  // another keeps its key there, and gets no row. Each table takes a column of the rows.
  auto share = [this](auto&... tables) {
    static_assert(sizeof...(tables) <= SymRows::kColumns, "a column of the rows for every table");
    (tables.shareRows(stmtRows), ...);
  };
  share(stmtLastError, similarStmts, parseErrors, stmtOptGoals, parseStat, execStat, fetchStat, firstTimByKey,
        lastTimByKey, bindSetCE, waitsByStmt, readStat, datafileStat, latchStat, enqueueStat, pxStat, spareSomeStat,
        objStat, sqlNetBuckets, stmtBindSets, bindNames, plans, lastCallByCursor);
  auto side = [this](auto&... tables) {
    static_assert(sizeof...(tables) <= SymSlots::kColumns, "a column of the slots for every table");
    (tables.shareSlots(stmtSlots), ...);
  };
  side(stmtOrder, stmtText, stmtKeys, statements, stmtDepths);

  struct Pseudo {
    std::string_view name;
    int64_t ResProf::*field;
  };
  static const Pseudo kPseudo[] = {{kParseCpu, &ResProf::parseCallsCpuId},
                                   {kExecCpu, &ResProf::execCallsCpuId},
                                   {kFetchCpu, &ResProf::fetchCallsCpuId},
                                   {kLobCalls, &ResProf::lobCallsId}};
  for (const auto& p : kPseudo) {
    int64_t id = hash(p.name, 0);
    this->*p.field = id;
    eventIdByName[std::string(p.name)] = id;
    eventNameById[id] = std::string(p.name);
  }
}

ResProf::~ResProf() = default;

namespace {

// The first time a cursor is met: its key built and cached. Kept out of line so that the
// lookup every call and wait line makes stays a few instructions with no string set up.
[[gnu::noinline]] Sym newInterimKey(ResProf& rp, Sym cursorTok) {
  std::string key = "Cursor #";
  key += rp.name(cursorTok);
  Sym k = rp.sym(key);
  rp.interimKeyCache[cursorTok] = k;
  return k;
}

}  // namespace

Sym ResProf::interimKey(Sym cursorTok) {
  if (const Sym* k = interimKeyCache.find(cursorTok)) return *k;
  return newInterimKey(*this, cursorTok);
}

void ResProf::debugMessage(std::string_view label, std::string_view text) const {
  std::fprintf(stderr, "%.*s [%d]: %.*s\n\n", static_cast<int>(label.size()), label.data(), lineNo,
               static_cast<int>(text.size()), text.data());
}

void ResProf::malformedLine(std::string_view line) {
  badLineNumbers.push_back(lineNo);
  if (debug) debugMessage("malformed line", line);
}

}  // namespace quantrel
