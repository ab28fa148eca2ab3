// The trace reader: one pass over the trace lines, recognising each line's kind in a fixed
// order and handing it to the processor of that kind. This is the hot path: dispatch looks
// at the first byte before comparing prefixes, lines stay views into the read block, and
// nothing here allocates for a line of a known statement. No line ever ends the parse:
// an unreadable line is counted as bad or malformed and the pass goes on.
#include <charconv>
#include <cstring>
#include <ctime>

#include "analysis/numconv.h"
#include "analysis/resprof.h"

namespace quantrel {

namespace {

constexpr std::string_view kParse = "PARSE";
constexpr std::string_view kExec = "EXEC";
constexpr std::string_view kFetch = "FETCH";
constexpr std::string_view kLob = "LOB";
constexpr std::string_view kStat = "STAT";

// "Begins with P": the line is longer than P and starts with it.
inline bool beginsWith(std::string_view line, std::string_view p) {
  return line.size() > p.size() && std::memcmp(line.data(), p.data(), p.size()) == 0;
}
// The line has at least |p| characters and starts with p.
inline bool startsWithAtLeast(std::string_view line, std::string_view p) {
  return line.size() >= p.size() && std::memcmp(line.data(), p.data(), p.size()) == 0;
}

inline bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The idx-th (0-based) white-space separated word of s; empty when there is none.
std::string_view word(std::string_view s, size_t idx, size_t* count = nullptr) {
  size_t i = 0, n = 0;
  std::string_view found;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    if (i >= s.size()) break;
    size_t b = i;
    while (i < s.size() && !isSpace(s[i])) ++i;
    if (n == idx) found = s.substr(b, i - b);
    ++n;
    if (!count && n > idx) break;
  }
  if (count) *count = n;
  return found;
}

template <class T>
bool toInt(std::string_view s, T& out) {
  if (s.empty()) return false;
  const char* b = s.data();
  const char* e = b + s.size();
  bool neg = false;
  if (*b == '+' || *b == '-') {
    neg = *b == '-';
    ++b;
  }
  if (b == e || *b < '0' || *b > '9') return false;
  // Parse the magnitude unsigned so that the most negative value converts too.
  unsigned long long mag = 0;
  auto [p, ec] = std::from_chars(b, e, mag);
  if (ec != std::errc() || p != e) return false;
  using U = std::make_unsigned_t<T>;
  constexpr unsigned long long maxPos = static_cast<U>(std::numeric_limits<T>::max());
  if (neg) {
    if (mag > maxPos + 1) return false;
    out = static_cast<T>(static_cast<U>(0) - static_cast<U>(mag));
  } else {
    if (mag > maxPos) return false;
    out = static_cast<T>(mag);
  }
  return true;
}

// Prefixes after which a line no longer belongs to an RPC text or RPC bind block.
constexpr std::string_view kRpcEnders[] = {
    "WAIT #",   "PARSE #",      "EXEC #",    "FETCH #",   "BINDS #", "APPNAME ",
    "PARSING IN CURSOR #",      "UNMAP #",   "SORT UNMAP #",         "RPC CALL:",
    "RPC EXEC:", "XCTEND ",     "STAT #",    "ERROR #",   "PARSE ERROR #"};

// ... and after which a line no longer continues a bind value.
constexpr std::string_view kValueEnders[] = {
    "WAIT #",    "PARSE #",   "EXEC #",     "FETCH #",     "BINDS #",    "APPNAME ",
    "PARSING IN CURSOR #",    "UNMAP #",    "SORT UNMAP #", "RPC CALL:",  "RPC EXEC:",
    "XCTEND ",   "STAT #",    "ERROR #",    "PARSE ERROR #", " bind ",    " Bind#",
    "   value=", "  value=",  "  oacdty=",  "  oacflg=",   "  No oacdef for this bin"};

// Whether the line holds " avl=". Most lines have no 'v' at all, and blanks are
// everywhere: the search looks for the 'v' and checks the bytes around it.
bool hasAvl(std::string_view line) {
  const char* b = line.data();
  const char* e = b + line.size();
  if (line.size() < 5) return false;
  for (const char* p = b + 2; p < e - 2;) {
    p = findByte(p, e - 2, 'v');
    if (p == e - 2) return false;
    if (p[-2] == ' ' && p[-1] == 'a' && p[1] == 'l' && p[2] == '=') return true;
    ++p;
  }
  return false;
}

bool allEquals(std::string_view line, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (line[i] != '=') return false;
  return true;
}

}  // namespace

bool ResProf::outsideRPC(std::string_view line) {
  for (std::string_view p : kRpcEnders)
    if (beginsWith(line, p)) return true;
  if (startsWithAtLeast(line, "RPC BINDS:")) return true;
  return line.size() >= 20 && allEquals(line, 20);
}

bool ResProf::outsideInvalue(std::string_view line) {
  for (std::string_view p : kValueEnders)
    if (beginsWith(line, p)) return true;
  if (startsWithAtLeast(line, "RPC BINDS:")) return true;
  if (line.size() > 19 && allEquals(line, 19)) return true;
  return hasAvl(line);
}

void ResProf::beginParse() {
  curDep = -1;
  lastCallType = "n/a";
  lastTim = kMin64;
  rd = ReaderState();
  rd.lastKey = rd.rpcKey = rd.bindKey = symNA;
  rd.lastCursor = symMinus1;
  rd.callGraphOn = sectionsToDisplay.count("callgraph") > 0;
  parseSeconds = static_cast<int64_t>(std::time(nullptr));
  currentSessionId = sessionIdFilter;
  inSelectedSession = sessionIdFilter.empty();
}

int ResProf::parse10046(const std::string&) {
  beginParse();
  if (inData) {
    std::string_view l;
    while (inData->next(l)) handleLine(l);
  }
  doFinalCalculations();
  return 0;
}

int ResProf::parseString(std::string_view trace) {
  inData = memoryLines(trace);
  return parse10046("");
}

void ResProf::processSID(std::string_view sid) {
  if (currentSessionId.empty()) {
    currentSessionId.assign(sid);
    inSelectedSession = true;
  } else if (sid == currentSessionId) {
    inSelectedSession = true;
  } else {
    inSelectedSession = false;
    otherSessionIds.emplace(sid);
    if (debug) debugMessage("other sid", sid);
  }
}

namespace {

// The handlers of the line kinds that the reader deals with itself. Each returns whether
// the line is counted as processed.
struct Reader {
  ResProf& rp;

  bool callLine(std::string_view rest, SymMap<PEFRecord>& stat, std::string_view kind) {
    PEFLine l = rp.parsePEF(rest);
    if (l.cursor == kNA) {
      rp.badLineNumbers.push_back(rp.lineNo);
      return false;
    }
    Sym tok = rp.sym(l.cursor);
    Sym key = rp.findHV(tok);
    rp.processPEF(stat, l, key, rp.lastTim, kind);
    if (rp.rd.callGraphOn) rp.calcCGData(l.e, key, l.dep, rp.curDep, kind);
    if (rp.openCursors.contains(tok)) rp.recalculateWaitStructs(tok, key, false);
    rp.curDep = l.dep;
    rp.lastCallType = kind;
    rp.lastTim = l.tim;
    rp.lastCallByCursor[key] = kind;
    return true;
  }

  bool rpcExec(std::string_view line) {
    std::string_view rest = line.substr(9);
    size_t comma = rest.find(',');
    if (comma == std::string_view::npos) {
      rp.malformedLine(line);
      return false;
    }
    std::string_view f0 = rest.substr(0, comma);
    std::string_view f1 = rest.substr(comma + 1);
    f1 = f1.substr(0, f1.find(','));
    int64_t c = 0, e = 0;
    if (f0.size() < 2 || f1.size() < 2 || !toInt(f0.substr(2), c) || !toInt(f1.substr(2), e)) {
      rp.malformedLine(line);
      return false;
    }
    // Without an "RPC CALL:" before it the execution belongs to no statement; filing it
    // under "n/a" would make it look like a call-graph root.
    if (rp.rd.rpcKey == rp.symNA) {
      rp.malformedLine(line);
      return false;
    }
    Sym key = rp.rd.rpcKey;
    int32_t dep = rp.curDep > 1 ? rp.curDep - 1 : 0;
    PEFLine l;
    l.cursor = "-1";
    l.c = c;
    l.e = e;
    int64_t t = e;
    auto child = rp.depthStat.find(dep + 1);
    if (child != rp.depthStat.end()) {
      l.p = child->second.p;
      l.cr = child->second.cr;
      l.cu = child->second.cu;
      t = wrapSub64(e, child->second.e);
    }
    l.dep = dep;
    bool haveTime = rp.lastTim != kMin64;
    l.tim = wrapAdd64(rp.lastTim, t);
    if (haveTime) {
      rp.processPEF(rp.execStat, l, key, rp.lastTim, kExec);
    } else {
      // No call has given a time yet: record the statistics, but derive no time span
      // from the "no time yet" marker.
      std::optional<int64_t> first, last;
      if (const int64_t* f = rp.firstTimByKey.find(key)) first = *f;
      if (const int64_t* f = rp.lastTimByKey.find(key)) last = *f;
      int64_t pending = rp.pendingWaitEla;
      rp.processPEF(rp.execStat, l, key, rp.lastTim, kExec);
      if (first) rp.firstTimByKey[key] = *first; else rp.firstTimByKey.erase(key);
      if (last) rp.lastTimByKey[key] = *last; else rp.lastTimByKey.erase(key);
      rp.pendingWaitEla = pending;
    }
    if (rp.rd.callGraphOn) rp.calcCGData(e, key, dep, rp.curDep, kExec);
    rp.curDep = dep;
    rp.lastCallType = "RPC EXEC";
    rp.lastCallByCursor[key] = "RPC EXEC";
    if (haveTime) rp.lastTim = wrapAdd64(rp.lastTim, e);
    return true;
  }

  bool lobLine(std::string_view line) {
    LOBLine l = rp.parseLOB(line);
    if (l.cursor == kNA) {
      rp.badLineNumbers.push_back(rp.lineNo);
      return false;
    }
    Sym key = rp.symCursor0;
    rp.processLOB(rp.lobStat, l, key, rp.lastTim);
    if (rp.rd.callGraphOn) rp.calcCGData(l.e, key, 0, rp.curDep, kLob);
    Sym tok = rp.sym(l.cursor);
    if (rp.openCursors.contains(tok)) rp.recalculateWaitStructs(tok, key, false);
    rp.curDep = 0;
    rp.lastCallType = kLob;
    rp.lastTim = l.tim;
    rp.lastCallByCursor[key] = kLob;
    return true;
  }

  bool waitLine(std::string_view line) {
    WLine w = rp.parseWAIT(line.substr(6));
    if (w.cursor == kNA) {
      rp.badLineNumbers.push_back(rp.lineNo);
      return false;
    }
    Sym tok = rp.sym(w.cursor);
    Sym key = rp.interimKey(tok);
    rp.openCursors[tok] = 1;
    rp.stmtKeys[key] = tok;
    if (!rp.processWAIT(w, key)) rp.malformedLine(line);
    add64(rp.waitElaTotal, w.ela);
    if (rp.lastTim == kMin64) add64(rp.pendingWaitEla, w.ela);
    rp.lastCallType = "WAIT";
    return true;
  }

  bool xctendLine(std::string_view line) {
    add32(rp.xctendCount, 1);
    std::string_view rest = line.substr(7);
    std::string_view f0 = word(rest, 0);
    std::string_view f1 = word(rest, 1);
    int32_t v = 0;
    if (f0.size() < 6 || !toInt(f0.substr(5, 1), v)) {
      rp.malformedLine(line);
      return true;
    }
    add32(rp.rollbackCount, v);
    if (f1.size() < 9 || !toInt(f1.substr(8, 1), v)) {
      rp.malformedLine(line);
      return true;
    }
    add32(rp.readOnlyCount, v);
    return true;
  }

  bool errorLine(std::string_view line) {
    ERRORLine e = rp.parseERROR(line.substr(7));
    if (e.cursor == kNA) {
      rp.badLineNumbers.push_back(rp.lineNo);
      return false;
    }
    rp.stmtLastError[rp.findHV(rp.sym(e.cursor))] = e.err;
    return true;
  }

  bool statLine(std::string_view line) {
    STATLine s = rp.parseSTAT(line.substr(6));
    if (s.cursor == kNA) {
      rp.badLineNumbers.push_back(rp.lineNo);
      return false;
    }
    Sym tok = rp.sym(s.cursor);
    Sym key = rp.findHV(tok);
    if (s.id == 1 && rp.interimPlans.contains(key)) rp.convertInterim2Permanent(key);
    PlanLine pl;
    pl.id = s.id;
    pl.cnt = s.cnt;
    pl.pid = s.pid;
    pl.pos = s.pos;
    pl.obj = s.obj;
    pl.op.assign(s.op);
    pl.cr = s.cr;
    pl.pr = s.pr;
    pl.pw = s.pw;
    pl.str = s.str;
    pl.time = s.time;
    pl.cost = s.cost;
    pl.size = s.size;
    pl.card = s.card;
    pl.statVersion = s.statVersion;
    rp.interimPlans[key].push_back(std::move(pl));

    // A SYS recursive call charged to nothing would otherwise stay pending at its depth:
    // settle it against the statement whose plan is being written.
    if (!rp.name(key).starts_with("Cursor #")) {
      const int32_t* dp = rp.stmtDep.find(key);
      int64_t d = dp ? *dp : -2;
      const std::string_view* last = rp.lastCallByCursor.find(key);
      if (static_cast<int64_t>(rp.curDep) == d + 1 && last &&
          (*last == kParse || *last == kExec || *last == kFetch || *last == kLob)) {
        auto it = rp.depthStat.find(rp.curDep);
        if (it != rp.depthStat.end() && it->second.stmtKeys.size() == 1) {
          const PICRecord* pic = rp.statements.find(it->second.stmtKeys[0]);
          if (pic && pic->uid == 0) {
            std::string_view kind = *last;
            if (rp.rd.callGraphOn) rp.calcCGData(0, key, static_cast<int32_t>(d), rp.curDep, kStat);
            rp.updateSelfStat(key, rp.curDep, kind);
            rp.curDep = static_cast<int32_t>(d);
            rp.lastCallType = kStat;
            rp.lastCallByCursor[key] = kStat;
          }
        }
      }
    }
    if (rp.recognizeIdleEvents) rp.findIdleWaits(tok);
    rp.recalculateWaitStructs(tok, key, true);
    return true;
  }

  // Returns whether the line was a release line (it is never counted).
  bool releaseLine(std::string_view line) {
    size_t pos = line.find("Release");
    if (pos == std::string_view::npos) return false;
    if (pos + 8 > line.size()) {
      rp.malformedLine(line);
      return true;
    }
    std::string_view r = line.substr(pos + 8);
    size_t blank = r.find(' ');
    if (blank == std::string_view::npos) {
      rp.timeUnit = 0.01;
      return true;
    }
    std::string_view v = r.substr(0, blank);
    rp.dbRelease.assign(v);
    size_t dot = v.find('.');
    int32_t major = 0, minor = 0;
    if (dot == std::string_view::npos || !toInt(v.substr(0, dot), major)) {
      rp.malformedLine(line);
      return true;
    }
    std::string_view second = v.substr(dot + 1);
    second = second.substr(0, second.find('.'));
    if (!toInt(second, minor)) {
      rp.malformedLine(line);
      return true;
    }
    if (major <= 8) rp.timeUnit = 0.01;
    return true;
  }

  void skipped(std::string_view line) {
    add32(rp.skippedLines, 1);
    if (rp.debug) rp.debugMessage("skipped line", line);
  }

  // Tests 26 to 35: header, session and trace-full lines; made for every line.
  void headerLines(std::string_view line) {
    if (beginsWith(line, "Oracle") && releaseLine(line)) return;
    bool counted = true;
    if (beginsWith(line, "Node name:")) {
      rp.nodeName.assign(trim(line.substr(10)));
    } else if (beginsWith(line, "Instance name:")) {
      rp.instanceName.assign(trim(line.substr(14)));
    } else if (beginsWith(line, "System name:")) {
      rp.systemName.assign(trim(line.substr(12)));
      if (rp.systemName == "HP-UX" || rp.systemName == "AIX") rp.byteOrder = "big";
    } else if (beginsWith(line, "Machine:")) {
      std::string_view m = trim(line.substr(8));
      rp.byteOrder = (m == "x86_64" || m == "i686" || m == "i586") ? "little" : "big";
    } else if (beginsWith(line, "*** DUMP FILE SIZE IS LIMITED TO ") ||
               beginsWith(line, "*** Trace file full ***")) {
      rp.traceFileFull = true;
    } else if (beginsWith(line, "*** SESSION ID:")) {
      std::string_view f = word(line.substr(15), 0);
      if (f.size() < 2) {
        rp.malformedLine(line);
        counted = false;
      } else {
        rp.processSID(f.substr(1, f.size() - 2));
      }
    } else if (beginsWith(line, "*** [ Unix process pid: ")) {
      size_t n = 0;
      std::string_view f = word(line, 5, &n);
      if (n >= 7) {
        rp.processSID(f);
      } else {
        skipped(line);
        counted = false;
      }
    } else {
      skipped(line);
      counted = false;
    }
    if (counted) add32(rp.linesProcessed, 1);
  }

  // Tests 1 to 25, for lines of the selected session. Returns false when no kind matched.
  bool sessionLine(std::string_view line, bool& counted) {
    const bool binds = rp.maxBinds != 0;
    switch (line[0]) {
      case 'P':
        if (beginsWith(line, "PARSE #")) return counted = callLine(line.substr(7), rp.parseStat, kParse), true;
        break;
      case 'E':
        if (beginsWith(line, "EXEC #")) return counted = callLine(line.substr(6), rp.execStat, kExec), true;
        break;
      case 'U':
        if (beginsWith(line, "UNMAP #")) return counted = callLine(line.substr(7), rp.execStat, kExec), true;
        break;
      case 'S':
        if (beginsWith(line, "SORT UNMAP #"))
          return counted = callLine(line.substr(12), rp.execStat, kExec), true;
        break;
      case 'R':
        if (beginsWith(line, "RPC EXEC:")) return counted = rpcExec(line), true;
        break;
      case 'F':
        if (beginsWith(line, "FETCH #")) return counted = callLine(line.substr(7), rp.fetchStat, kFetch), true;
        break;
      case 'L':
        if (beginsWith(line, "LOBREAD:")) return counted = lobLine(line), true;
        break;
      case 'W':
        if (beginsWith(line, "WAIT #")) return counted = waitLine(line), true;
        break;
      default:
        break;
    }
    if (binds) {
      if (line[0] == 'R' && startsWithAtLeast(line, "RPC BINDS:")) return counted = rp.onRpcBindsHeader(line), true;
      if (line[0] == 'B' && beginsWith(line, "BINDS #")) return counted = rp.onBindsHeader(line), true;
      if (line[0] == ' ') {
        if (!rp.rd.inRpcBinds && beginsWith(line, " bind ")) return counted = rp.onOldBind(line), true;
        if (beginsWith(line, " Bind#")) return counted = rp.onBindHeader(line), true;
        if (line == "  No oacdef for this bind.") return counted = rp.onNoOacdef(line), true;
        if (beginsWith(line, "  oacdty=")) return counted = rp.onOacdty(line), true;
      }
    }
    if (rp.maxBinds != -1 && hasAvl(line))
      return counted = rp.onAvl(line), true;
    if (binds && line[0] == ' ') {
      if (startsWithAtLeast(line, "   value=")) return counted = rp.onBindValue(line, 9), true;
      if (startsWithAtLeast(line, "  value=")) return counted = rp.onBindValue(line, 8), true;
    }
    if (beginsWith(line, "XCTEND ")) return counted = xctendLine(line), true;
    if (beginsWith(line, "ERROR #")) return counted = errorLine(line), true;
    if (line.size() >= 8 && line.starts_with("STAT #")) return counted = statLine(line), true;
    if (beginsWith(line, "PARSE ERROR #")) return counted = rp.onParseError(line.substr(13)), true;
    if (rp.rd.inParseErrorText) return counted = rp.onParseErrorText(line), true;
    if (beginsWith(line, "PARSING IN CURSOR #")) return counted = rp.onStatementHeader(line.substr(19)), true;
    if (rp.rd.inStmtText) return counted = rp.onStatementText(line), true;
    if (beginsWith(line, "RPC CALL:")) return counted = rp.onRpcCall(line.substr(9)), true;
    return false;
  }
};

}  // namespace

void ResProf::handleLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  add32(lineNo, 1);
  Reader r{*this};
  if (inSelectedSession) {
    if (rd.inBindValue && maxBinds != 0) {
      if (outsideInvalue(line)) {
        rd.inBindValue = rd.inMemoryDump = rd.invalidNumberSeen = false;
      } else {
        if (onInsideValue(line)) add32(linesProcessed, 1);
        return;
      }
    } else if (rd.inRpcText) {
      if (outsideRPC(line)) {
        closeRpcText();
      } else {
        if (onRpcTextLine(line)) add32(linesProcessed, 1);
        return;
      }
    } else if (rd.inRpcBinds && maxBinds != 0) {
      addPendingBind();
      rd.pendingBindIndex = -1;
      if (outsideRPC(line)) {
        rd.inRpcBinds = false;
      } else {
        if (onRpcBindLine(line)) add32(linesProcessed, 1);
        return;
      }
    }
    if (!line.empty() || rd.inStmtText || rd.inParseErrorText) {
      bool counted = false;
      if (!line.empty() ? r.sessionLine(line, counted)
                        : (rd.inParseErrorText ? (counted = onParseErrorText(line), true)
                                               : (counted = onStatementText(line), true))) {
        if (counted) add32(linesProcessed, 1);
        return;
      }
    }
  }
  r.headerLines(line);
}

}  // namespace quantrel
