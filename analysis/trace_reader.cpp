// The trace reader: one pass over the trace lines, recognising each line's kind in a fixed
// order and handing it to the handler of that kind, which lives beside its topic (calls in
// call_stats.cpp, waits in waits.cpp, STAT lines in plans.cpp, statements in statements.cpp,
// binds in binds.cpp, header and session lines in header_lines.cpp). This file holds the
// line loop, the open blocks and the dispatch only. It is the hot path: dispatch looks at
// the first byte before comparing prefixes, lines stay views into the read block, and
// nothing here allocates. No line ever ends the parse: an unreadable line is counted as
// bad or malformed and the pass goes on.
#include <cstring>
#include <ctime>

#include "analysis/heap_prefault.h"
#include "analysis/resprof.h"
#include "analysis/text_scan.h"

namespace quantrel {

namespace {

// Prefixes after which a line no longer belongs to an RPC text or RPC bind block.
constexpr std::string_view kRpcEnders[] = {
    "WAIT #",       "PARSE #",   "EXEC #",    "FETCH #", "BINDS #", "APPNAME ", "PARSING IN CURSOR #", "UNMAP #",
    "SORT UNMAP #", "RPC CALL:", "RPC EXEC:", "XCTEND ", "STAT #",  "ERROR #",  "PARSE ERROR #"};

// ... and after which a line no longer continues a bind value.
constexpr std::string_view kValueEnders[] = {"WAIT #",
                                             "PARSE #",
                                             "EXEC #",
                                             "FETCH #",
                                             "BINDS #",
                                             "APPNAME ",
                                             "PARSING IN CURSOR #",
                                             "UNMAP #",
                                             "SORT UNMAP #",
                                             "RPC CALL:",
                                             "RPC EXEC:",
                                             "XCTEND ",
                                             "STAT #",
                                             "ERROR #",
                                             "PARSE ERROR #",
                                             " bind ",
                                             " Bind#",
                                             "   value=",
                                             "  value=",
                                             "  oacdty=",
                                             "  oacflg=",
                                             "  No oacdef for this bin"};

// Whether the line holds " avl=". Most lines have no 'v' at all, and blanks are
// everywhere: the search looks for the 'v' and checks the bytes around it. The lines
// searched are long (plan rows, texts): memchr's wide steps beat an inline loop here.
bool hasAvl(std::string_view line) {
  const char* b = line.data();
  const char* e = b + line.size();
  if (line.size() < 5) return false;
  for (const char* p = b + 2; p < e - 2;) {
    p = static_cast<const char*>(std::memchr(p, 'v', static_cast<size_t>(e - 2 - p)));
    if (!p) return false;
    if (p[-2] == ' ' && p[-1] == 'a' && p[1] == 'l' && p[2] == '=') return true;
    ++p;
  }
  return false;
}

// The prefixes of every kind that the dispatch below recognises before a statement's text
// line: the ones that start with a capital, and the indented ones (bind lines). Shorter than
// the dispatch's own where several kinds share a start ("PARS", "RPC "): a line that begins
// with one of these may be of that kind, any other line cannot.
constexpr std::string_view kCapitalKinds[] = {"PARS", "EXEC #",  "ERROR #",  "UNMAP #", "SORT UNMAP #", "STAT #",
                                              "RPC ", "FETCH #", "LOBREAD:", "WAIT #",  "BINDS #",      "XCTEND "};
constexpr std::string_view kIndentedKinds[] = {" bind ", " Bind#", "  No oacdef", "  oacdty=", "   value=", "  value="};

bool allEquals(std::string_view line, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (line[i] != '=') return false;
  return true;
}

}  // namespace

bool ResProf::plainStatementTextLine(std::string_view line) const {
  if (!inSelectedSession || !rd.inStmtText || rd.inBindValue || rd.inRpcText || rd.inRpcBinds || rd.inParseErrorText)
    return false;
  if (line.empty()) return true;
  const char c = line[0];
  if (c == ' ') {
    for (std::string_view p : kIndentedKinds)
      if (line.starts_with(p)) return false;
  } else if (c >= 'A' && c <= 'Z') {
    for (std::string_view p : kCapitalKinds)
      if (line.starts_with(p)) return false;
  }
  // A line holding " avl=" is looked for by the dispatch too, but only after every kind
  // above: onAvl settles what is held, so no line needs that search twice.
  return true;
}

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
  lastCallType = CallKind::None;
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
    // The source hands out runs of whole lines, split here: a line costs no call into the
    // source, and no search either where the source found the line ends on its own thread.
    LineRun run;
    HeapPrefault prefault;
    // The records parsed ahead belong to the source's blocks: none is looked at once the
    // parse is over, however it ends (a read error throws).
    struct Forget {
      PreparedCursor& cursor;
      ~Forget() { cursor.reset(nullptr); }
    } forget{preparedLines};
    while (inData->nextRun(run)) {
      preparedLines.reset(run.prepared);
      forEachLine(run, [this](std::string_view l) { handleLine(l); });
      // Once per run of lines: the heap grows by a few pages per run at most.
      prefault.step();
    }
  }
  doFinalCalculations();
  return 0;
}

int ResProf::parseString(std::string_view trace) {
  inData = memoryLines(trace);
  return parse10046("");
}

// The kinds of the selected session, in the order they are recognised. The calls and waits
// come first because they are most lines of a trace. The two text states (a failed parse's
// text, a statement's text) are looked at late on purpose: a line inside such a text that
// begins like a call, wait, bind, XCTEND, ERROR or STAT line (or holds " avl=") is read as
// that kind, not as text. Returns false when no kind matched; `counted` tells whether the
// line counts as processed.
bool ResProf::sessionLine(std::string_view line, bool& counted) {
  switch (line[0]) {
    case 'P':
      if (beginsWith(line, "PARSE #")) return counted = onCallLine(line.substr(7), parseStat, CallKind::Parse), true;
      break;
    case 'E':
      if (beginsWith(line, "EXEC #")) return counted = onCallLine(line.substr(6), execStat, CallKind::Exec), true;
      break;
    case 'U':
      if (beginsWith(line, "UNMAP #")) return counted = onCallLine(line.substr(7), execStat, CallKind::Exec), true;
      break;
    case 'S':
      if (beginsWith(line, "SORT UNMAP #"))
        return counted = onCallLine(line.substr(12), execStat, CallKind::Exec), true;
      break;
    case 'R':
      if (beginsWith(line, "RPC EXEC:")) return counted = onRpcExecLine(line), true;
      break;
    case 'F':
      if (beginsWith(line, "FETCH #")) return counted = onCallLine(line.substr(7), fetchStat, CallKind::Fetch), true;
      break;
    case 'L':
      if (beginsWith(line, "LOBREAD:")) return counted = onLobLine(line), true;
      break;
    case 'W':
      if (beginsWith(line, "WAIT #")) return counted = onWaitLine(line), true;
      break;
    default: break;
  }
  return sessionLineRest(line, counted);
}

bool ResProf::sessionLineRest(std::string_view line, bool& counted) {
  const bool binds = maxBinds != 0;
  if (binds) {
    if (line[0] == 'R' && startsWithAtLeast(line, "RPC BINDS:")) return counted = onRpcBindsHeader(line), true;
    if (line[0] == 'B' && beginsWith(line, "BINDS #")) return counted = onBindsHeader(line), true;
    if (line[0] == ' ') {
      if (!rd.inRpcBinds && beginsWith(line, " bind ")) return counted = onOldBind(line), true;
      if (beginsWith(line, " Bind#")) return counted = onBindHeader(line), true;
      if (line == "  No oacdef for this bind.") return counted = onNoOacdef(line), true;
      if (beginsWith(line, "  oacdty=")) return counted = onOacdty(line), true;
    }
  }
  if (maxBinds != -1 && hasAvl(line)) return counted = onAvl(line), true;
  if (binds && line[0] == ' ') {
    if (startsWithAtLeast(line, "   value=")) return counted = onBindValue(line, 9), true;
    if (startsWithAtLeast(line, "  value=")) return counted = onBindValue(line, 8), true;
  }
  if (beginsWith(line, "XCTEND ")) return counted = onXctendLine(line), true;
  if (beginsWith(line, "ERROR #")) return counted = onErrorLine(line), true;
  if (line.size() >= 8 && line.starts_with("STAT #")) return counted = onStatLine(line), true;
  if (beginsWith(line, "PARSE ERROR #")) return counted = onParseError(line.substr(13)), true;
  if (rd.inParseErrorText) return counted = onParseErrorText(line), true;
  if (beginsWith(line, "PARSING IN CURSOR #")) return counted = onStatementHeader(line.substr(19)), true;
  if (rd.inStmtText) return counted = onStatementText(line), true;
  if (beginsWith(line, "RPC CALL:")) return counted = onRpcCall(line.substr(9)), true;
  return false;
}

void ResProf::handleLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  add32(lineNo, 1);
  if (inSelectedSession) {
    if (rd.anyOpen()) [[unlikely]] {
      // What a header held back is done before any line other than its text's.
      if (rd.holding && !plainStatementTextLine(line)) settleHeldHeader();
      if (!openBlockLine(line)) return;
    }
    if (!line.empty() || rd.inStmtText || rd.inParseErrorText) {
      bool counted = false;
      if (!line.empty() ? sessionLine(line, counted)
                        : (rd.inParseErrorText ? (counted = onParseErrorText(line), true)
                                               : (counted = onStatementText(line), true))) {
        if (counted) add32(linesProcessed, 1);
        return;
      }
    }
  }
  // Outside the selected session only the header and session lines are looked at: a
  // session line is what brings the reader back in. (Inside, a line of no kind is no line
  // of a statement text, and has settled what a header held back already.)
  if (rd.holding) settleHeldHeader();
  onHeaderLine(line);
}

bool ResProf::openBlockLine(std::string_view line) {
  // An open block takes its own lines first; the first line that ends it closes it and
  // is then recognised like any other line.
  if (rd.inBindValue && maxBinds != 0) {
    if (outsideInvalue(line)) {
      rd.inBindValue = rd.inMemoryDump = rd.invalidNumberSeen = false;
      if (!line.empty() && line[0] != ' ') prefetchBindSave();  // the block has ended
    } else {
      if (onInsideValue(line)) add32(linesProcessed, 1);
      return false;
    }
  } else if (rd.inRpcText) {
    if (outsideRPC(line)) {
      closeRpcText();
    } else {
      if (onRpcTextLine(line)) add32(linesProcessed, 1);
      return false;
    }
  } else if (rd.inRpcBinds && maxBinds != 0) {
    addPendingBind();
    rd.pendingBindIndex = -1;
    if (outsideRPC(line)) {
      rd.inRpcBinds = false;
    } else {
      if (onRpcBindLine(line)) add32(linesProcessed, 1);
      return false;
    }
  }
  return true;
}

}  // namespace quantrel
