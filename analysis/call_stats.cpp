// Database-call statistics: the call lines (PARSE, EXEC, FETCH, UNMAP, SORT UNMAP, RPC EXEC)
// and LOB lines, one call per line, accumulated per statement key, with each call's self
// part (its own values minus those of the recursive calls one level deeper that ran since
// the previous call at its depth). This is the hottest code after the line dispatch:
// dense-map lookups only, nothing allocated once a statement's entries exist.
#include "analysis/resprof.h"
#include "analysis/text_scan.h"

namespace quantrel {

namespace {

// A depth record gets the call's inclusive values and its statement key.
void addToDepth(DepthStatRecord& d, const PEFLine& line, Sym key) {
  addCallFigures(d, line);
  // The key set is only ever asked whether it holds exactly one statement, so two distinct
  // keys are enough: a loop of thousands of distinct recursive statements under one call
  // then costs neither a scan per call nor memory per statement.
  d.addKey(key);
}

}  // namespace

// The first and last time of a key. The first call line of the whole trace started before
// its own end by its elapsed time and by the waits that preceded it; any other call counts
// from its end, since the gap before it belongs to the previous call's waits.
void ResProf::updateTimeSpan(Sym key, int64_t tim, int64_t e, int64_t lastTimBefore) {
  uint32_t* cells = stmtRows.cellsOf(key);
  if (int64_t* first = firstTimByKey.findInRow(cells)) {
    if (tim < *first) *first = tim;
  } else if (lastTimBefore == kMin64) {
    firstTimByKey.inRow(key, cells) = wrapSub64(wrapSub64(tim, e), pendingWaitEla);
    pendingWaitEla = 0;
  } else {
    firstTimByKey.inRow(key, cells) = tim;
  }
  if (int64_t* last = lastTimByKey.findInRow(cells)) {
    if (tim > *last) *last = tim;
  } else {
    lastTimByKey.inRow(key, cells) = tim;
  }
}

// With tens of thousands of statements each run a few times, a statement's call records
// have left the cache by the time it runs again, and each call line waited for them in
// turn. A header knows the statement its calls will go to: the records are requested there,
// while the header and the text are still being read. Reads only: no entry is made.
void ResProf::prefetchCallRecords(Sym key, int32_t dep) {
  // A record of 88 bytes lies on two or three cache lines: each is asked for.
  auto wholeRecord = [](const PEFRecord* r) {
    const char* const b = reinterpret_cast<const char*>(r);
    for (size_t at = 0; at < sizeof(PEFRecord); at += 64) __builtin_prefetch(b + at);
    __builtin_prefetch(b + sizeof(PEFRecord) - 1);
  };
  // The call graph's pending entry of the statement at its depth: found here, it is at hand
  // for the first call.
  if (rd.callGraphOn) cgPending.prefetch(CGChildrenKey{dep, key});
  // The statement's row holds where each of its values is: found once.
  const uint32_t* cells = stmtRows.cellsOf(key);
  if (const PEFRecord* r = parseStat.findInRow(cells)) wholeRecord(r);
  if (const PEFRecord* r = execStat.findInRow(cells)) wholeRecord(r);
  if (const PEFRecord* r = fetchStat.findInRow(cells)) wholeRecord(r);
  if (const IntSet* s = stmtOptGoals.findInRow(cells)) __builtin_prefetch(s);
  // The time of the current bind set: a statement without binds keeps adding to one entry
  // for the whole run, and a bind list's end removes the entry of one with binds.
  if (maxBinds != 0)
    if (const CE4BindSet* ce = bindSetCE.findInRow(cells)) __builtin_prefetch(ce);
  // The rest of what the first call reads and writes: its time span, depth and kind.
  if (const int64_t* t = firstTimByKey.findInRow(cells)) __builtin_prefetch(t);
  if (const int64_t* t = lastTimByKey.findInRow(cells)) __builtin_prefetch(t);
  if (const LastCall* l = lastCallByCursor.findInRow(cells)) __builtin_prefetch(l);
}

void ResProf::processPEF(SymMap<PEFRecord>& stat, const PEFLine& line, Sym key, int64_t lastTimBefore,
                         CallKind callType) {
  // The statement's row is found once for the tables below (values never move when
  // other entries come).
  uint32_t* cells = stmtRows.cellsOf(key);
  PEFRecord& rec = stat.inRow(key, cells);
  rec.addCall(line);

  const bool binds = maxBinds != 0;
  CE4BindSet* ce = nullptr;
  if (binds) {
    ce = &bindSetCE.inRow(key, cells);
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

  if (histogramMode != HistogramMode::None) {
    int64_t id = 0;
    switch (callType) {
      case CallKind::Parse: id = parseCallsCpuId; break;
      case CallKind::Exec: id = execCallsCpuId; break;
      case CallKind::Fetch: id = fetchCallsCpuId; break;
      default: break;
    }
    ++eventHistogram[id][calcHistIndex(self)];
  }

  rec.keepSelfExtremes(self);

  stmtDepths[key].add(line.dep);
  LastCall& last = lastCallByCursor.inRow(key, cells);
  last.dep = line.dep;
  last.hasDep = true;
  stmtOptGoals.inRow(key, cells).add(line.og);

  updateTimeSpan(key, line.tim, line.e, lastTimBefore);
}

void ResProf::processLOB(TextMap<LOBRecord>& stat, const LOBLine& line, Sym key, int64_t lastTimBefore) {
  // All LOB calls of one name share one record, whatever their statement.
  auto it = stat.find(line.lobCall);
  if (it == stat.end()) it = stat.emplace(std::string(line.lobCall), LOBRecord{}).first;
  it->second.addCall(line);
  updateTimeSpan(key, line.tim, line.e, lastTimBefore);
}

void ResProf::updateSelfStat(Sym key, int32_t depth, CallKind callType) {
  SymMap<PEFRecord>* stat = nullptr;
  switch (callType) {
    case CallKind::Exec: stat = &execStat; break;
    case CallKind::Fetch: stat = &fetchStat; break;
    case CallKind::Parse: stat = &parseStat; break;
    default: break;
  }

  auto pending = depthStat.find(depth);
  if (pending == depthStat.end()) return;
  // Calls pending below a LOB call (or any other kind) are charged to nothing.
  if (stat) (*stat)[key].subSelf(pending->second);
  depthStat.erase(pending);
}

bool ResProf::onCallLine(std::string_view rest, SymMap<PEFRecord>& stat, CallKind kind) {
  PEFLine l = parsePEF(rest);
  if (l.cursor == kNA) return unreadableLine();
  Sym tok = cursorSym(l.cursor);
  Sym key = findHV(tok);
  // The entries of the statement's wait tables, when its tables were asked for at the
  // cursor's first wait: they arrive while the call is filed, before its waits move there.
  if (waitEntriesPending == key) prefetchWaitEntries();
  processPEF(stat, l, key, lastTim, kind);
  if (rd.callGraphOn) calcCGData(l.e, key, l.dep, curDep, kind);
  if (openCursors.contains(tok)) recalculateWaitStructs(tok, key, false);
  curDep = l.dep;
  lastCallType = kind;
  lastTim = l.tim;
  lastCallByCursor[key].kind = kind;
  if (rd.bindSaveAhead) prefetchBindSaveTargets();
  return true;
}

bool ResProf::onRpcExecLine(std::string_view line) {
  std::string_view rest = line.substr(9);
  size_t comma = rest.find(',');
  if (comma == std::string_view::npos) {
    malformedLine(line);
    return false;
  }
  std::string_view f0 = rest.substr(0, comma);
  std::string_view f1 = rest.substr(comma + 1);
  f1 = f1.substr(0, f1.find(','));
  int64_t c = 0, e = 0;
  if (f0.size() < 2 || f1.size() < 2 || !toInt64(f0.substr(2), c) || !toInt64(f1.substr(2), e)) {
    malformedLine(line);
    return false;
  }
  // Without an "RPC CALL:" before it the execution belongs to no statement; filing it
  // under "n/a" would make it look like a call-graph root.
  if (rd.rpcKey == symNA) {
    malformedLine(line);
    return false;
  }
  Sym key = rd.rpcKey;
  int32_t dep = curDep > 1 ? curDep - 1 : 0;
  PEFLine l;
  l.cursor = "-1";
  l.c = c;
  l.e = e;
  int64_t t = e;
  auto child = depthStat.find(dep + 1);
  if (child != depthStat.end()) {
    l.p = child->second.p;
    l.cr = child->second.cr;
    l.cu = child->second.cu;
    t = wrapSub64(e, child->second.e);
  }
  l.dep = dep;
  bool haveTime = lastTim != kMin64;
  l.tim = wrapAdd64(lastTim, t);
  if (haveTime) {
    processPEF(execStat, l, key, lastTim, CallKind::Exec);
  } else {
    // No call has given a time yet: record the statistics, but derive no time span
    // from the "no time yet" marker.
    std::optional<int64_t> first, last;
    if (const int64_t* f = firstTimByKey.find(key)) first = *f;
    if (const int64_t* f = lastTimByKey.find(key)) last = *f;
    int64_t pending = pendingWaitEla;
    processPEF(execStat, l, key, lastTim, CallKind::Exec);
    if (first) firstTimByKey[key] = *first;
    else firstTimByKey.erase(key);
    if (last) lastTimByKey[key] = *last;
    else lastTimByKey.erase(key);
    pendingWaitEla = pending;
  }
  if (rd.callGraphOn) calcCGData(e, key, dep, curDep, CallKind::Exec);
  curDep = dep;
  lastCallType = CallKind::RpcExec;
  lastCallByCursor[key].kind = CallKind::RpcExec;
  if (haveTime) lastTim = wrapAdd64(lastTim, e);
  return true;
}

bool ResProf::onLobLine(std::string_view line) {
  LOBLine l = parseLOB(line);
  if (l.cursor == kNA) return unreadableLine();
  // LOB lines name no cursor: their time span is that of the key "Cursor #0".
  Sym key = symCursor0;
  processLOB(lobStat, l, key, lastTim);
  if (rd.callGraphOn) calcCGData(l.e, key, 0, curDep, CallKind::Lob);
  Sym tok = cursorSym(l.cursor);
  if (openCursors.contains(tok)) recalculateWaitStructs(tok, key, false);
  curDep = 0;
  lastCallType = CallKind::Lob;
  lastTim = l.tim;
  lastCallByCursor[key].kind = CallKind::Lob;
  return true;
}

}  // namespace quantrel
