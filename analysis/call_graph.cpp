// Call-graph accumulation: calls are collected per depth and statement; when the depth goes
// up (a call returns from its recursive calls), the statements collected one level deeper
// become the children of the current call's statement. What no caller takes by the end of
// the trace becomes a root (parent "n/a").
#include "analysis/resprof.h"

namespace quantrel {

void ResProf::calcCGData(int64_t ela, Sym key, int32_t dep, int32_t prevDep, CallKind callType) {
  // A (depth, key) pair is in cgDepthStmts exactly when cgPending has it, so the pending
  // entry tells whether the set needs the key: no scan of the set on every call.
  auto [pending, inserted] = cgPending.tryEmplace(CGChildrenKey{dep, key});
  if (inserted) cgDepthStmts[dep].v.push_back(key);
  add64(cgDepthEla[dep], ela);

  // Valid through the erasures below: only an insertion moves pending entries.
  CGDataValue& v = *pending;
  add64(v.totalEla, ela);
  add64(v.selfEla, ela);
  // A STAT line that settles pending calls ties them to the statement but is no call.
  if (callType != CallKind::Stat) add32(v.calls, 1);

  if (dep >= prevDep) return;

  // The calls at prevDep were made by this call. Only that one level is tied here; levels
  // further down wait for a call of their own depth or for the end of the trace.
  int64_t& deeperEla = cgDepthEla[prevDep];
  sub64(v.selfEla, deeperEla);
  deeperEla = 0;
  auto stmtsIt = cgDepthStmts.find(prevDep);
  if (stmtsIt == cgDepthStmts.end()) return;
  CGEdgeSet& children = callGraphChildren[CGChildrenKey{dep, key}];
  for (Sym k : stmtsIt->second.v) {
    CGDataKey edge{prevDep, k, key};
    CGDataValue& total = callGraph[edge];
    const CGChildrenKey child{prevDep, k};
    if (const CGDataValue* c = cgPending.find(child)) {
      total.add(*c);
      cgPending.erase(child);  // never the entry of `v`: that one is at a smaller depth
    }
    children.insert(edge);
  }
  cgDepthStmts.erase(stmtsIt);
}

void ResProf::foldCallGraph() {
  for (const auto& [dep, stmts] : cgDepthStmts) {
    for (Sym k : stmts.v) {
      CGDataValue& root = callGraph[CGDataKey{dep, k, symNA}];
      const CGChildrenKey rootKey{dep, k};
      if (const CGDataValue* pending = cgPending.find(rootKey)) {
        root.add(*pending);
        cgPending.erase(rootKey);
      }
    }
  }
}

}  // namespace quantrel
