// Database-call statistics: one PARSE/EXEC/FETCH (and UNMAP, SORT UNMAP, RPC EXEC) or LOB
// call per invocation, accumulated per statement key, with each call's self part (its own
// values minus those of the recursive calls one level deeper that ran since the previous
// call at its depth). This is the hottest code after the line dispatch: dense-map lookups
// only, nothing allocated once a statement's entries exist.
#include "analysis/resprof.h"

namespace quantrel {

namespace {

// A depth record gets the call's inclusive values and its statement key.
void addToDepth(DepthStatRecord& d, const PEFLine& line, Sym key) {
  addCallFigures(d, line);
  // The key set is only ever asked whether it holds exactly one statement, so two distinct
  // keys are enough: a loop of thousands of distinct recursive statements under one call
  // then costs neither a scan per call nor memory per statement.
  if (d.stmtKeys.size() < 2) d.addKey(key);
}

}  // namespace

// The first and last time of a key. The first call line of the whole trace started before
// its own end by its elapsed time and by the waits that preceded it; any other call counts
// from its end, since the gap before it belongs to the previous call's waits.
void ResProf::updateTimeSpan(Sym key, int64_t tim, int64_t e, int64_t lastTim) {
  if (int64_t* first = firstTimByKey.find(key)) {
    if (tim < *first) *first = tim;
  } else if (lastTim == kMin64) {
    firstTimByKey[key] = wrapSub64(wrapSub64(tim, e), pendingWaitEla);
    pendingWaitEla = 0;
  } else {
    firstTimByKey[key] = tim;
  }
  if (int64_t* last = lastTimByKey.find(key)) {
    if (tim > *last) *last = tim;
  } else {
    lastTimByKey[key] = tim;
  }
}

void ResProf::processPEF(SymMap<PEFRecord>& stat, const PEFLine& line, Sym key, int64_t lastTim,
                         std::string_view callType) {
  PEFRecord& rec = stat[key];
  rec.addCall(line);

  const bool binds = maxBinds != 0;
  CE4BindSet* ce = nullptr;
  if (binds) {
    ce = &bindSetCE[key];
    ce->add(line);
  }

  if (line.dep > selfStatMinDepth) addToDepth(depthStat[line.dep], line, key);

  int64_t self = line.c;

  // The calls one level deeper that ran since the previous call at this depth were made by
  // this call: they are charged to it and leave the pending table.
  if (line.dep != INT32_MAX) {
    auto child = depthStat.find(line.dep + 1);
    if (child != depthStat.end()) {
      rec.subSelf(child->second);
      sub64(self, child->second.c);
      if (ce) ce->sub(child->second);
      depthStat.erase(child);
    }
  }

  if (histogramMode != "none") {
    int64_t id = 0;
    if (callType == "PARSE")
      id = parseCallsCpuId;
    else if (callType == "EXEC")
      id = execCallsCpuId;
    else if (callType == "FETCH")
      id = fetchCallsCpuId;
    ++eventHistogram[id][calcHistIndex(self)];
  }

  rec.keepSelfExtremes(self);

  stmtDepths[key].add(line.dep);
  stmtDep[key] = line.dep;
  stmtOptGoals[key].add(line.og);

  updateTimeSpan(key, line.tim, line.e, lastTim);
}

void ResProf::processLOB(TextMap<LOBRecord>& stat, const LOBLine& line, Sym key, int64_t lastTim) {
  // All LOB calls of one name share one record, whatever their statement.
  auto it = stat.find(line.lobCall);
  if (it == stat.end()) it = stat.emplace(std::string(line.lobCall), LOBRecord{}).first;
  it->second.addCall(line);
  updateTimeSpan(key, line.tim, line.e, lastTim);
}

void ResProf::updateSelfStat(Sym key, int32_t depth, std::string_view callType) {
  SymMap<PEFRecord>* stat = nullptr;
  if (callType == "EXEC")
    stat = &execStat;
  else if (callType == "FETCH")
    stat = &fetchStat;
  else if (callType == "PARSE")
    stat = &parseStat;

  auto pending = depthStat.find(depth);
  if (pending == depthStat.end()) return;
  // Calls pending below a LOB call (or any other kind) are charged to nothing.
  if (stat) (*stat)[key].subSelf(pending->second);
  depthStat.erase(pending);
}

}  // namespace quantrel
