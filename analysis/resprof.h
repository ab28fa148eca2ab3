// ResProf: the analysis object. It holds the options of a run, the model of one traced
// session built line by line by the trace reader, the tables the report derives from it
// and the report's output buffer. Its operations live in files by topic under analysis/
// (the analysis) and report/ (the report); this header declares them all.
//
// Names: a statement key (Sym) is the statement's hash value, or "rpc/..." for an RPC
// call, interned in `syms`; the record types and their short names (PEF, PIC, PE, W, LOB,
// CE4BindSet, CG, FP) are explained at the top of analysis/records.h. hv is a hash value,
// dep a recursion depth, tim the trace clock, ela an elapsed time.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/bind_lists.h"
#include "analysis/call_graph_pending.h"
#include "analysis/line_source.h"
#include "analysis/prepared_lines.h"
#include "analysis/reader_state.h"
#include "analysis/records.h"
#include "analysis/statement_index.h"
#include "analysis/symbols.h"

namespace quantrel {

class OutputSink;  // report/output_sink.h
class PageLinks;   // report/page_links.h

// A small sorted set of 32-bit values (depths, optimizer goals). Nearly every statement has
// one or two, so up to kInline values live in the set itself (no allocation, no second
// cache line per call line); a larger set keeps all its values in an array of its own. It
// takes 16 bytes: two tables of the statements hold one per statement.
class IntSet {
 public:
  static constexpr uint32_t kInline = 2;
  IntSet() = default;
  IntSet(const IntSet& o) { assignFrom(o); }
  IntSet(IntSet&& o) noexcept : n_(o.n_), cap_(o.cap_), u_(o.u_) {
    o.n_ = 0;
    o.cap_ = 0;
  }
  IntSet& operator=(const IntSet& o) {
    if (this != &o) {
      release();
      assignFrom(o);
    }
    return *this;
  }
  IntSet& operator=(IntSet&& o) noexcept {
    if (this != &o) {
      release();
      n_ = o.n_;
      cap_ = o.cap_;
      u_ = o.u_;
      o.n_ = 0;
      o.cap_ = 0;
    }
    return *this;
  }
  ~IntSet() { release(); }

  void add(int32_t x) {
    int32_t* b = data();
    int32_t* e = b + n_;
    int32_t* it = std::lower_bound(b, e, x);
    if (it != e && *it == x) return;
    if (n_ < capacity()) {
      std::copy_backward(it, e, e + 1);
      *it = x;
    } else {
      // Full: the values move to a larger array, x taking its place among them.
      const uint32_t cap = capacity() * 2;
      int32_t* heap = new int32_t[cap];
      int32_t* out = std::copy(b, it, heap);
      *out = x;
      std::copy(it, e, out + 1);
      release();
      u_.heap = heap;
      cap_ = cap;
    }
    ++n_;
  }
  bool contains(int32_t x) const { return std::binary_search(begin(), end(), x); }
  void addAll(const IntSet& o) {
    if (&o == this) return;
    for (int32_t x : o) add(x);
  }
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const int32_t* begin() const { return data(); }
  const int32_t* end() const { return data() + n_; }
  // The values in ascending order.
  std::vector<int32_t> values() const { return std::vector<int32_t>(begin(), end()); }

 private:
  uint32_t capacity() const { return cap_ != 0 ? cap_ : kInline; }
  int32_t* data() { return cap_ != 0 ? u_.heap : u_.small; }
  const int32_t* data() const { return cap_ != 0 ? u_.heap : u_.small; }
  void release() {
    if (cap_ != 0) delete[] u_.heap;
    cap_ = 0;
  }
  // Into a set that holds no array.
  void assignFrom(const IntSet& o) {
    n_ = o.n_;
    if (o.cap_ == 0) {
      u_ = o.u_;
      return;
    }
    cap_ = o.n_ > kInline ? o.n_ : 0;
    if (cap_ != 0) {
      u_.heap = new int32_t[cap_];
      std::copy(o.begin(), o.end(), u_.heap);
    } else {
      std::copy(o.begin(), o.end(), u_.small);
    }
  }

  uint32_t n_ = 0;
  uint32_t cap_ = 0;  // 0 while the values are inline, else the length of the array
  union {
    int32_t small[kInline];
    int32_t* heap;
  } u_ = {};
};
static_assert(sizeof(IntSet) == 16);

// A small set of symbols in insertion order.
struct SymSet {
  std::vector<Sym> v;
  void add(Sym s) {
    for (Sym x : v)
      if (x == s) return;
    v.push_back(s);
  }
  bool contains(Sym s) const {
    for (Sym x : v)
      if (x == s) return true;
    return false;
  }
  size_t size() const { return v.size(); }
};

// A constant table of code names, sorted by code, read like a map.
struct CodeNameTable {
  struct Entry {
    int32_t code;
    std::string_view name;
  };
  const Entry* entries;
  size_t n;

  const Entry* begin() const { return entries; }
  const Entry* end() const { return entries + n; }
  size_t size() const { return n; }
  const Entry* find(int32_t code) const {
    const Entry* it = std::lower_bound(begin(), end(), code, [](const Entry& e, int32_t c) { return e.code < c; });
    return it != end() && it->code == code ? it : end();
  }
  size_t count(int32_t code) const { return find(code) != end() ? 1 : 0; }
  // The name of a code; empty for a code without one.
  std::string_view operator[](int32_t code) const {
    const Entry* it = find(code);
    return it != end() ? it->name : std::string_view();
  }
};

using EventMap = FlatMap<int64_t, WRecord>;      // event id -> waits
using DetailMap = FlatMap<ShortText, WRecord>;   // detail key -> waits
using ObjEventMap = FlatMap<ObjEvent, WRecord>;  // (object, event) -> waits, objects in the order met
using BucketMap = SortedIntMap;                  // bucket -> count
using CGEdgeSet = std::unordered_set<CGDataKey, CGDataKeyHash>;

// Whether the histograms are filled: Event counts a bucket per call and per wait, None
// counts nothing (the front end chooses None when the histograms section is not shown).
// A value, so that every call and wait tests it without comparing text.
enum class HistogramMode : uint8_t { Event, None };

class ResProf {
 public:
  ResProf();
  virtual ~ResProf();
  ResProf(const ResProf&) = delete;
  ResProf& operator=(const ResProf&) = delete;

  // ---- symbols ----------------------------------------------------------------------
  SymTable syms;
  Sym sym(std::string_view s) { return syms.intern(s); }
  std::string_view name(Sym s) const { return syms.name(s); }
  // The symbol of a cursor token. Most lines name the cursor of the line before, so the
  // last one is kept and the table is searched only when the token changes.
  Sym cursorSym(std::string_view token) {
    if (lastCursorToken == kNoSym || name(lastCursorToken) != token) lastCursorToken = sym(token);
    return lastCursorToken;
  }
  std::optional<Sym> findSym(std::string_view s) const { return syms.find(s); }
  // "Cursor #" + token, interned once per cursor token.
  Sym interimKey(Sym cursorTok);
  SymMap<Sym> interimKeyCache;
  Sym symNA;       // "n/a"
  Sym symMinus1;   // "-1"
  Sym symCursor0;  // "Cursor #0"
  Sym symZero;     // "0"
  // Rows of the statements that hold calls, waits, binds or plans: most statement keys of a
  // trace of literal SQL fold into another and never get such data, so the tables of that
  // data index these rows (the constructor attaches them), not every symbol.
  SymRows stmtRows;
  // The slots of the tables that hold every statement key met (its order of appearance,
  // text, cursor, header and depths), side by side per key: its header reads them all.
  SymSlots stmtSlots;

  // ---- options of a run -------------------------------------------------------------
  std::string outputFormat = "text";
  std::string lineBreak;
  std::set<std::string> sectionsToDisplay;
  HistogramMode histogramMode = HistogramMode::Event;
  std::vector<std::string> sortKeys;
  double threshold = std::nan("");
  bool aggregate = false;
  bool recognizeIdleEvents = false;
  bool printSys = true;
  bool googleCharts = false;
  int32_t maxBinds = 2147483647;
  int32_t displayBinds = 1;
  std::string sessionIdFilter;
  bool serverMode = false;
  std::string remoteHost;
  uint16_t remotePort = 0;
  uint16_t listenPort = 0;
  bool debug = false;
  bool regtest = false;
  std::string optionsString;
  int32_t selfStatMinDepth = 0;

  // ---- values from the trace header and the session ---------------------------------
  double timeUnit = 0.000001;
  std::string dbRelease = "n/a";
  std::string nodeName = "n/a";
  std::string instanceName = "n/a";
  std::string byteOrder;
  bool traceFileFull = false;
  std::string currentSessionId;
  bool inSelectedSession = true;
  std::set<std::string> otherSessionIds;
  int32_t xctendCount = 0;
  int32_t rollbackCount = 0;
  int32_t readOnlyCount = 0;
  int32_t linesProcessed = 0;
  int32_t lineNo = 0;
  int64_t parseSeconds = 0;
  int64_t elapsedTim = 0;

  // ---- kept for the record: no report section reads these (the tests pin them) --------
  std::string systemName;
  int32_t skippedLines = 0;
  std::vector<int32_t> badLineNumbers;
  SymMap<int32_t> stmtLastError;

  // ---- the statement model (keys are statement keys unless stated) ------------------
  SymMap<Sym> stmtKeys;         // value: the cursor token text (as a symbol)
  SymMap<Sym> cursorToHv;       // cursor token -> statement key
  SymMap<int32_t> openCursors;  // cursor token -> 1
  SymMap<int64_t> stmtOrder;    // hv text or "rpc/" key -> order of first appearance
  size_t stmtOrderCount = 0;
  StatementTexts stmtText;
  TextKeyIndex rpcKeyByText;      // normalised statement or RPC text -> its key
  RecentTextKeys recentTextKeys;  // raw statement text -> its key in rpcKeyByText, for the last texts
  SymMap<std::vector<Sym>> similarStmts;
  SymMap<PICRecord> statements;
  SymMap<PERecord> parseErrors;
  SymMap<IntSet> stmtDepths;
  SymMap<IntSet> stmtOptGoals;
  int32_t pseudoStmtSeq = 0;

  // ---- database-call statistics -----------------------------------------------------
  SymMap<PEFRecord> parseStat;
  SymMap<PEFRecord> execStat;
  SymMap<PEFRecord> fetchStat;
  TextMap<LOBRecord> lobStat;
  FlatMap<int32_t, DepthStatRecord> depthStat;
  SymMap<int64_t> firstTimByKey;
  SymMap<int64_t> lastTimByKey;
  int64_t pendingWaitEla = 0;  // 64-bit: a 32-bit sum wraps after 36 minutes of waits
  SymMap<CE4BindSet> bindSetCE;

  // ---- wait statistics and events ---------------------------------------------------
  SymMap<EventMap> waitsByStmt;
  SymMap<DetailMap> readStat, datafileStat, latchStat, enqueueStat, pxStat, spareSomeStat;
  SymMap<ObjEventMap> objStat;
  // Entries are never erased: an event's place in the map numbers it for waitEventInfo.
  FlatMap<std::string, int64_t> eventIdByName;
  // What noteWait needs of an event name, by the name's place in eventIdByName.
  std::vector<WaitEventInfo> waitEventInfo;
  // The place in eventIdByName of the last event met with each name length modulo 8, plus
  // one (0: none): most WAIT lines name one of the few events just seen.
  uint32_t recentEventPlace[8] = {};
  // The cursor token of the last WAIT line, its interim key and its pending waits: waits
  // come in runs on one cursor.
  Sym lastWaitCursor = kNoSym, lastWaitKey = kNoSym;
  std::vector<PendingWait>* lastWaitLog = nullptr;
  // The waits of each cursor since its waits last moved, in line order (cursor token ->
  // waits). They are filed once, under the statement the move names, instead of under the
  // cursor's interim key first and moved from there. A cursor that waits on and on without
  // a call (cursor #0) has them filed under its interim key every pendingWaitLimit waits,
  // as all of them were before (0: every wait at once), so the list stays short.
  SymMap<std::vector<PendingWait>> pendingWaits;
  size_t pendingWaitLimit = 64;
  // The statements that calls' waits moved to lately, each at the place its key gives
  // modulo 256, plus one (0: none), with the count of those moves when it went there: a
  // statement that one of the last few dozen moves went to has its wait tables still at
  // hand, and they are not asked for ahead; one met again later is cold again.
  struct RecentWaitTarget {
    Sym keyPlus1 = 0;
    uint32_t move = 0;
  };
  RecentWaitTarget recentWaitTargets[256] = {};
  uint32_t waitMoves = 0;
  bool recentWaitTarget(Sym key) const {
    const RecentWaitTarget& r = recentWaitTargets[key & 255];
    return r.keyPlus1 == key + 1 && waitMoves - r.move < 64;
  }
  // The statement whose wait tables prefetchWaitTargets asked for, until their entries are
  // asked for as well (prefetchWaitEntries) or the waits move: kNoSym when none.
  Sym waitEntriesPending = kNoSym;
  Sym lastCursorToken = kNoSym;  // see cursorSym
  std::unordered_map<int64_t, std::string> eventNameById;
  std::unordered_map<int64_t, std::string> sqlNetFromEvents;
  // SQL*Net-from event id -> the id of its " [idle]" twin, once the twin is registered.
  FlatMap<int64_t, int64_t> idleTwinById;
  FlatMap<int64_t, BucketMap> eventHistogram;
  SymMap<FlatMap<int64_t, HeldBuckets>> sqlNetBuckets;
  int64_t waitElaTotal = 0;
  int64_t parseCallsCpuId = 0, execCallsCpuId = 0, fetchCallsCpuId = 0, lobCallsId = 0;
  // The names of the pseudo events of the calls, which are also the rows of the flat
  // profile, and of the profile's row for the time no call or wait accounts for.
  static constexpr std::string_view kParseCpu = "PARSE calls [CPU]";
  static constexpr std::string_view kExecCpu = "EXEC calls [CPU]";
  static constexpr std::string_view kFetchCpu = "FETCH calls [CPU]";
  static constexpr std::string_view kLobCalls = "LOB% calls";
  static constexpr std::string_view kUnaccounted = "unaccounted-for time";

  // ---- call graph -------------------------------------------------------------------
  std::unordered_map<CGDataKey, CGDataValue, CGDataKeyHash> callGraph;
  std::unordered_map<CGChildrenKey, CGEdgeSet, CGChildrenKeyHash> callGraphChildren;
  std::map<int32_t, SymSet> cgDepthStmts;
  std::map<int32_t, int64_t> cgDepthEla;
  CGPendingTable cgPending;

  // ---- bind sets --------------------------------------------------------------------
  std::vector<BindElem> currentBinds;
  // Elements of earlier bind lists kept for reuse, so that a new list reuses their value
  // buffers instead of allocating them per execution. Holds no data that counts.
  std::vector<BindElem> spareBinds;
  // Each distinct list once, by its id (packed: no allocation per list or value).
  BindListStore bindSets;
  SymMap<BindSetTable> stmtBindSets;
  SymMap<std::vector<std::string>> bindNames;
  // Oracle data type code -> name: one constant table for every object, beside the
  // command-type table (report/code_names.cpp).
  static const CodeNameTable dtyNames;

  // ---- execution plans --------------------------------------------------------------
  SymMap<StatementPlans> plans;
  // Every distinct operation text of a plan row, kept once for the object's life: the rows
  // (interim and kept, of this object only) hold their texts' numbers here.
  SymTable planOps;
  // Row buffers of finished runs, kept for the next run so that a run grows without
  // allocating; a cursor between runs holds none. Holds no data that counts.
  std::vector<std::vector<PlanLine>> spareRuns;
  // The statement of the last plan row: its run is the one still growing.
  Sym lastPlanKey = kNoSym;
  // The shapes of the plans of each statement with many plans, side by side in the plans'
  // order, so that a run looks for its equals in 4 bytes a plan instead of a cache line
  // per two. Only a cache of PlanRecord::shape, valid while `base` and the count match (a
  // statement's plans are only ever appended to, by the runs and by a merge).
  struct PlanShapes {
    const PlanRecord* base = nullptr;
    std::vector<uint32_t> shapes;
  };
  FlatMap<Sym, PlanShapes> planShapeIndex;

  // ---- parse state ------------------------------------------------------------------
  int32_t curDep = -1;
  int64_t lastTim = kMin64;
  CallKind lastCallType = CallKind::None;
  SymMap<LastCall> lastCallByCursor;  // also the depth of each statement's latest call
  std::string curText;
  ReaderState rd;

  // ---- tables derived by the report -------------------------------------------------
  std::map<std::string, FlatProfile> flatProfile;
  std::unordered_map<int64_t, std::string> objNames;
  std::unordered_map<int64_t, EventMap> objStatPerObj;

  // ---- input and output state -------------------------------------------------------
  // The input of the parse: the lines of a local file, of standard input or of the remote
  // trace server's reply, handed over by the front end; the parse closes it at its end.
  std::unique_ptr<LineSource> inData;
  // The records of the current run's lines that the source parsed ahead, if it did.
  PreparedCursor preparedLines;
  // Where pflush writes the report: standard output, a file or the connection of an HTTP
  // request, lent by the front end, which owns it. Without one nothing can be written.
  OutputSink* outFile = nullptr;
  // The report's functions that only read the model are const; their output still goes here.
  mutable std::string outBuf;
  mutable bool outFailed = false;  // a write or send failed: drop the rest
  // Helper threads that render the statement blocks of a large report: -1 as many as the
  // machine offers (at most three), 0 none.
  int32_t reportHelpers = -1;
  bool headerPrinted = false;
  // HTTP mode: the request's overall deadline. Receives from the trace server end there
  // (so do the sends of the request's connection, which the front end gives the same
  // deadline).
  std::chrono::steady_clock::time_point ioDeadline = std::chrono::steady_clock::time_point::max();

  // ==== event ids and histogram buckets (hash.cpp) ====================================
  static int64_t hash(const void* data, uint64_t length, int64_t initval);
  static int64_t hash(std::string_view s, int64_t initval) { return hash(s.data(), s.size(), initval); }
  static int64_t calcHistIndex(int64_t value);

  // ==== line parsers (line_parsers.cpp) ===============================================
  PEFLine parsePEF(std::string_view text);
  LOBLine parseLOB(std::string_view line);
  WLine parseWAIT(std::string_view text);
  ERRORLine parseERROR(std::string_view text);
  STATLine parseSTAT(std::string_view text);
  PICLine parsePIC(std::string_view text);
  PELine parsePE(std::string_view text);
  Sym findHV(Sym cursorTok);
  Sym findHV(std::string_view cursor) { return findHV(sym(cursor)); }

  // ==== trace reader (trace_reader.cpp) ===============================================
  int parse10046(const std::string& name);
  // Parses a trace held in memory (tests, fuzzing): same road as a local file.
  int parseString(std::string_view trace);
  void beginParse();
  void handleLine(std::string_view line);  // one line, trailing '\r' not yet removed
  // A line while a bind value, RPC text or RPC bind block is open: false when the block took
  // it, true when it is to be recognised like any other line.
  bool openBlockLine(std::string_view line);
  // The dispatch of a line of the selected session to the handler of its kind; false when
  // the line is of none of those kinds.
  bool sessionLine(std::string_view line, bool& counted);
  // The kinds after the calls and waits, out of line: the common kinds then need no frame.
  [[gnu::noinline]] bool sessionLineRest(std::string_view line, bool& counted);
  static bool outsideRPC(std::string_view line);
  static bool outsideInvalue(std::string_view line);
  // Whether `line` can only be a line of the statement text being read: true for no line
  // that the dispatch could give to another kind, whatever the options (a line that might
  // be of another kind is not), but for a line holding " avl=", which onAvl looks after.
  // Kept in step with handleLine and the two dispatch steps.
  bool plainStatementTextLine(std::string_view line) const;
  // Debug message "<label> [lineNo]: text\n" plus one more line end, on standard error.
  void debugMessage(std::string_view label, std::string_view text) const;
  // Records a line whose numbers did not convert: badLineNumbers and the debug message.
  void malformedLine(std::string_view line);
  // Records a line that its parser could not read (the parser has already given the debug
  // message): badLineNumbers only. Returns false: such a line is not counted.
  bool unreadableLine() {
    badLineNumbers.push_back(lineNo);
    return false;
  }

  // ==== header and session lines (header_lines.cpp) ==================================
  // A line that no kind of the selected session took (every line outside it): the header,
  // trace-full and session lines; anything else is a skipped line.
  void onHeaderLine(std::string_view line);
  void processSID(std::string_view sid);
  // The "XCTEND " and "ERROR #" lines of the session; whether the line counts as processed.
  bool onXctendLine(std::string_view line);
  bool onErrorLine(std::string_view line);

  // ==== statement identification (statements.cpp) =====================================
  bool onStatementHeader(std::string_view rest);
  bool onStatementText(std::string_view line);
  bool onParseError(std::string_view rest);
  bool onParseErrorText(std::string_view line);
  bool onRpcCall(std::string_view rest);
  bool onRpcTextLine(std::string_view line);
  void closeRpcText();
  std::string normalizeLine(std::string_view line);
  std::string stripComments(std::string_view text);
  std::string replString2Dash(std::string_view text);
  std::string squeezeSpaces(std::string_view text) { return std::string(text); }
  std::string digits2dog(std::string_view text) { return std::string(text); }
  std::string string2dash(std::string_view text) { return std::string(text); }
  std::string similarizeString(std::string_view) { return std::string(); }
  // Completes the open statement text (the "END OF STMT" steps).
  void endStatementText();
  // A header whose text decides its key (aggregate option) holds back the work it would do
  // under the key the trace names (filing the statement's cursor and text, moving the
  // cursor's waits) until the text has ended: a key that folds then never gets what the
  // fold would take away again. Done as the header would have done it: by the text's end when the key
  // keeps its statement, before any other line, and at the end of the trace.
  void settleHeldHeader();
  bool holdHeaderWork = true;  // false: the header does its work at once (tests compare)
  // A folded statement is parsed again and folds again, and is still one similar statement:
  // foldMemo holds each folded key's last fold (listed in similarStmts), and similarPairs
  // (first key << 32 | folded key) the other pairs listed of the few keys that folded into
  // more than one first statement (their text changed under the same key).
  SymMap<FoldMemo> foldMemo;
  PairSet similarPairs;
  // Lists `key` among the statements similar to `first` unless it is there already, and
  // notes the fold for the key's next text (of that hash and length).
  void listFold(Sym key, Sym first, uint64_t rawHash, size_t rawLength);
  // The normalised text of the last statement normalised, in a buffer kept from text to
  // text. Normalised forms are not kept: the pass costs a few instructions per byte, less
  // than keeping two copies of every text parsed twice would cost in memory (a folded
  // statement met again with its text is not normalised at all: foldMemo).
  std::string normBuf;
  // Per statement key, whether bindNames holds the names of the key's present text: Fresh
  // after the scan, Stale again when a text line is added to the key, and Never for a key
  // that an RPC block took (its text and names come from the RPC too).
  enum class BindNames : uint8_t { Stale, Fresh, Never };
  std::vector<BindNames> bindNameStates;
  BindNames bindNameState(Sym key) const {
    return key < bindNameStates.size() ? bindNameStates[key] : BindNames::Stale;
  }
  void setBindNameState(Sym key, BindNames s) {
    if (key >= bindNameStates.size()) {
      if (s == BindNames::Stale) return;
      bindNameStates.resize(key + 1, BindNames::Stale);
    }
    if (bindNameStates[key] != BindNames::Never) bindNameStates[key] = s;
  }

  // ==== database-call statistics (call_stats.cpp) =====================================
  // The call lines (rest: the line after its "PARSE #", "EXEC #", ... prefix), the "RPC
  // EXEC:" and "LOBREAD:" lines; each returns whether the line counts as processed.
  bool onCallLine(std::string_view rest, SymMap<PEFRecord>& stat, CallKind kind);
  bool onRpcExecLine(std::string_view line);
  bool onLobLine(std::string_view line);
  // lastTim is the session's lastTim as it stood before this line (kMin64 before the first
  // call line); the definitions call it lastTimBefore, apart from the member it copies.
  void processPEF(SymMap<PEFRecord>& stat, const PEFLine& line, Sym key, int64_t lastTim, CallKind callType);
  void processLOB(TextMap<LOBRecord>& stat, const LOBLine& line, Sym key, int64_t lastTim);
  void updateSelfStat(Sym key, int32_t depth, CallKind callType);
  void updateTimeSpan(Sym key, int64_t tim, int64_t e, int64_t lastTim);
  // Asks the cache for the call records of a statement whose calls, at depth dep, are
  // about to come.
  void prefetchCallRecords(Sym key, int32_t dep);

  // ==== call graph (call_graph.cpp) ===================================================
  void calcCGData(int64_t ela, Sym key, int32_t dep, int32_t prevDep, CallKind callType);
  void foldCallGraph();

  // ==== execution plans (plans.cpp) ===================================================
  bool onStatLine(std::string_view line);  // a "STAT #" line; whether it counts as processed
  void convertInterim2Permanent(Sym key);
  void convertInterim2Permanent(Sym key, StatementPlans& sp);
  static int64_t comparePlans(const std::vector<PlanLine>& a, const std::vector<PlanLine>& b);
  static std::string getPlanHash(std::string_view key, const std::vector<PlanLine>& lines, const SymTable& ops);
  // A hash of what comparePlans looks at (never 0): plans with different shape hashes differ.
  static uint32_t planShape(const std::vector<PlanLine>& lines);

  // ==== bind capture (binds.cpp) ======================================================
  void addPendingBind();
  bool onBindsHeader(std::string_view line);
  bool onBindHeader(std::string_view line);
  bool onOldBind(std::string_view line);
  bool onNoOacdef(std::string_view line);
  bool onOacdty(std::string_view line);
  bool onAvl(std::string_view line);
  bool onBindValue(std::string_view line, size_t prefixLen);
  bool onInsideValue(std::string_view line);
  bool onRpcBindsHeader(std::string_view line);
  bool onRpcBindLine(std::string_view line);
  void saveCurrentBinds(Sym key);
  // How many distinct bind sets a statement analyses (--maxbinds): SIZE_MAX for all of them.
  size_t bindSetLimit() const {
    return maxBinds > 0 && maxBinds < 2147483647 ? static_cast<size_t>(maxBinds) : SIZE_MAX;
  }
  void prefetchBindSave();
  void prefetchBindSaveTargets();
  void recycleCurrentBinds();
  static int64_t getBindSetId(const std::vector<BindElem>& list);
  static int64_t bindSetIdStep(int64_t id, size_t position, const BindElem& e);
  static std::vector<std::string> getBindNames(std::string_view text);
  static std::string flipWords(std::string_view hex);

  // ==== wait events and wait details (waits.cpp) ======================================
  bool onWaitLine(std::string_view line);        // a "WAIT #" line; whether it counts as processed
  int64_t registerEvent(std::string_view name);  // id of a name, registered on first use
  // One wait filed under `key` at once, to stay there until a move takes it (the road of
  // every wait when pendingWaitLimit is 0); false: a detail key did not convert.
  bool processWAIT(const WLine& w, Sym key);
  // What a WAIT line's wait is (its event, detail keys, object) and its histogram bucket,
  // counted now unless it is held back; false: a detail key did not convert.
  bool noteWait(const WLine& w, PendingWait& p);
  // The wait into the tables of `key`, its object statistics under `objKey`.
  void fileWait(const PendingWait& p, Sym key, Sym objKey);
  // The cursor's pending waits filed under its interim key `interim`, as WAIT lines used to
  // file them, held buckets held; the list is emptied.
  void settlePendingWaits(std::vector<PendingWait>& log, Sym interim);
  // The cursor's pending waits (null when it has had none).
  std::vector<PendingWait>* pendingWaitsOf(Sym cursorTok) {
    return cursorTok == lastWaitCursor ? lastWaitLog : pendingWaits.find(cursorTok);
  }
  static char hex2char(std::string_view s);
  static std::optional<std::string> enqueueKey(std::string_view p1);
  static std::optional<std::string> pxKey(std::string_view p1);

  // ==== cursor transfer and idle events (cursor_transfer.cpp) =========================
  void recalculateCursorStructs(Sym cursorTok, Sym key);
  // `atCall`: the move of a call's waits (not a header's or a plan line's).
  void recalculateWaitStructs(Sym cursorTok, Sym key, bool afterLastCall, bool atCall = true);
  void findIdleWaits(Sym cursorTok);
  // Whether the object statistics move with a cursor's waits: only when their section is
  // chosen (looked up once per pass, in rd.objStatMoves).
  bool objStatsMoveWithWaits() {
    if (rd.objStatMoves < 0) rd.objStatMoves = sectionsToDisplay.count("objstat") ? 1 : 0;
    return rd.objStatMoves != 0;
  }
  // Whether `id` is a SQL*Net-from event, and then the id of its idle twin (registered on
  // first use) in `twin`.
  bool idleTwinOf(int64_t id, int64_t& twin);
  // The cursor's pending waits: SQL*Net-from waits re-filed as idle (when idle events are
  // recognised), the rest moved to `key` (recalculateWaitStructs).
  void moveCursorWaits(Sym cursorTok, Sym key, bool afterLastCall);
  // Ahead of the move of a cursor's waits, at its first wait since the last move: the
  // statement's entries of the wait tables.
  void prefetchWaitTargets(Sym cursorTok);
  // At the call, once those have arrived: the entries of the same tables.
  void prefetchWaitEntries();

  // ==== end of trace (end_of_trace.cpp) ===============================================
  void doFinalCalculations();
  // Lowers `first` to the smallest value of firstTimByKey and raises `last` to the largest
  // of lastTimByKey: the profile span is last - first (wrapping) over one or more objects.
  void widenTimeSpan(int64_t& first, int64_t& last) const;

  // ==== merging analysis objects and copying options (merge.cpp) ======================
  // Merges the results of `other` (a finished parse of another session of the same trace)
  // into this object; `other` is left in an unspecified state and is not used afterwards.
  void joinResProfData(ResProf& other);
  // Copies the options of `other` that a fresh object needs before it parses; the session
  // filter, the debug and regression-test flags, the options text and the listening port
  // are not copied.
  void syncOptions(const ResProf& other);

  // ==== report (report/*.cpp) =========================================================
  // REPORT-DECLARATIONS (report operations are declared below this line)

  // The program's version text and the product page the report footer links to.
  static constexpr std::string_view kVersionText = "4.2.1 beta";
  static constexpr std::string_view kProductPage = "https://quantrel.example.org/";

  // ---- output buffer (report/output.cpp) ---------------------------------------------
  // pr appends text + "\n", prl appends text as it is; nothing is written until pflush,
  // or until the buffer holds kOutFlushBound bytes and a sink is set: pr and prl then flush
  // it themselves (the bytes and their order stay the same, only fewer wait in memory).
  // pflush hands the buffer to the output sink outFile. After a failed write (or without
  // a sink), outFailed is set and all further output of this object is dropped.
  static constexpr size_t kOutFlushBound = size_t{1} << 20;
  void pr(std::string_view text) const;
  void prl(std::string_view text) const;
  void pflush() const;
  // prl of the object's own buffer, also on a thread that renders statement blocks: how
  // their batches reach the output, in order.
  void writeThrough(std::string_view text) const;
  // Drops the lines not flushed yet (a command-line run whose report failed writes no more
  // of it); later lines are buffered as usual.
  void discardUnflushed() { outBuf.clear(); }
  bool isHtml() const { return outputFormat == "html"; }
  // pflush's write, also on a thread that renders statement blocks (for writeThrough).
  void flushOut() const;

  // ---- profile self-check (report/profile_self_check.cpp) ----------------------------
  // Compares, per statement key, the elapsed time of its calls (and their self part) with
  // what the call graph's edges give that statement, and writes one report line (pr) per
  // key that the graph lacks or that differs. Run by hand after a parse; changes no model
  // data.
  void assertEquality_of_FP_and_CG_data();

  // ---- refusal page of the HTTP mode (report/page_frame.cpp) -------------------------
  // A page of one line for a refused request: the status (such as "404 Not Found") and
  // what was refused, escaped here.
  void printRefusalPage(std::string_view status, std::string_view what);

  // ---- generator line, wait notice and error alerts (report/page_frame.cpp) ----------
  // The opening of the copyright block at the end of an HTML page: the generator's link,
  // with " v" and the version when asked for. The footer and the list page share it.
  static std::string generatorLine(bool withVersion);
  // The waiting notice of a report page in the HTTP mode. showWaitNotice prints it and
  // flushes twice, so that the browser shows it while the trace is parsed;
  // hideWaitNotice prints the script that hides it again (the report or an error follows).
  void showWaitNotice();
  void hideWaitNotice();
  // The alert of an error that ended a report: "EXCEPTION: " and the message (escaped),
  // with the trace line it happened at when lineNo is not 0. The footer follows it.
  void printExceptionAlert(std::string_view message, int32_t atLine);
  // The end of an HTTP-mode page that could not be made (the list of files, or the input
  // of a report): the alert of the error, then an empty line.
  void printPageError(std::string_view message);

  // ---- list page of the HTTP mode (report/list_page.cpp) -----------------------------
  // The table of the trace files on offer (rows made by listPageRows, report/list_page.h)
  // with its generator line; nothing when there is no row. The head comes before it.
  void printListPage(const std::vector<std::string>& rows);

  // ---- shared layout (report/html.cpp) -----------------------------------------------
  // Titles take plain text (a literal or text from the trace) and escape it for HTML
  // themselves; anchor names are turned into the anchor form here.
  // HTML: <div class=sectionTitle>[<a name=A>]title[</a>]</div>;
  // text: two empty lines, the title, 50 '='.
  void printSectionTitle(std::string_view title, std::string_view anchorName = {}) const;
  // HTML: <div class=elementTitle>[<a name=A>]title[</a>]</div>;
  // text: [an empty line,] the title, as many '-' as the title is long.
  void printElementTitle(std::string_view title, bool emptyLineBefore = false, std::string_view anchorName = {}) const;
  // After each statement block: lineBreak in HTML; an empty line and 80 '*' in text.
  void printStatementSeparator() const;

  // ---- value formatters (report/format.cpp) ------------------------------------------
  static std::string commify(double value, int32_t decimals);
  static std::string sec2human(double seconds);
  static std::string approxPercents(int64_t part, int64_t total);
  // One-line start of the statement text, ready for a double-quoted title attribute.
  std::string hvtitle(Sym key, int32_t width) const;
  std::string hvtitle(std::string_view key, int32_t width) const;
  // Plain text (not escaped): escape the result where it enters HTML.
  static std::string truncatehv(std::string_view key);
  // One-line form of a statement text, escaped for an HTML attribute value.
  static std::string squeezeStmText(std::string_view text);

  // ---- code names (report/code_names.cpp) --------------------------------------------
  static std::string oct2str(int32_t code);
  static std::string og2str(int32_t code);
  std::string dty2str(int32_t code) const;

  // ---- page frame and data check (report/page_frame.cpp) -----------------------------
  void printCSS();
  // Prints the HTML head once per object (sets headerPrinted also in text form). The
  // title is plain text, the trace file's base name: it is escaped here, so callers
  // pass it unescaped.
  void printHeader(std::string_view title);
  // The same head with a title that the caller has escaped already, inserted as it is:
  // the HTTP mode escapes the file name of a report as the rows of its list page do.
  void printHeaderEscaped(std::string_view escapedTitle);
  void printFooter();
  // Returns true when the trace holds usable data (call or wait statistics). Otherwise it
  // writes the error page (head, message, footer), flushes it to the output (also the
  // stdio stream) and returns false; it never exits. The caller then ends the run: a
  // command-line run closes the output and exits with status 1, the HTTP mode ends only
  // the current request.
  bool checkTraceDataValidness(std::string_view name);

  // ---- session summary (report/summary.cpp) ------------------------------------------
  // Instance, node, release, the analysed session(s), statement and transaction counts;
  // in HTML also two hidden counters and the box of report shortcuts. allSessions: every
  // session of the trace was parsed and merged into this object (--sessionid=all).
  void printSummary(bool allSessions);

  // ---- flat profile (report/flat_profile.cpp) ----------------------------------------
  // The order of every list of events in the report: the larger time first; among equal
  // times the CPU rows in the order PARSE, EXEC, FETCH, then every other name bytewise.
  // Negative: a sorts first; positive: b first; 0: the same name and time. A strict weak
  // ordering over any set of rows.
  static int32_t opCmp(const EventByEla& a, const EventByEla& b);
  static void sortEventsByEla(std::vector<EventByEla>& rows);
  // One entry per row of a profile (name and time), sorted by opCmp.
  static std::vector<EventByEla> eventsByEla(const std::map<std::string, FlatProfile>& profile);
  // Fills flatProfile from the model: the CPU rows of parse, exec and fetch calls (self
  // CPU), "LOB% calls", one row per wait event summed over all keys and "unaccounted-for
  // time". Rebuilds the map from scratch, so a second call gives the same rows. Throws
  // std::runtime_error when a wait event id has no name.
  void calculateFlatProfile();
  // The section "Session Flat Profile" with its warnings. Raises an elapsedTim below 1 to
  // the profile's total (at least 1) and stores it there for later sections.
  void printFlatProfile();
  // The table of a session or statement profile: rows sorted by opCmp, each naming a row
  // of `profile`; `total` is the time that counts as 100 %.
  void printFlatProfileTable(const std::vector<EventByEla>& rows, const std::map<std::string, FlatProfile>& profile,
                             int64_t total);
  // The profile of one statement key (its calls' self CPU and its waits; for "Cursor #0"
  // also all LOB calls), with its title and a closing lineBreak; nothing for a key
  // without calls or waits. Its rows link to what `page` prints (the one-argument form
  // works that out itself).
  void printStatementFlatProfile(Sym key) const;
  void printStatementFlatProfile(Sym key, const PageLinks& page) const;

  // ---- flat-profile pie chart (report/pie_chart.cpp) ---------------------------------
  // The chart-image service that the reader's browser asks for the pie chart; the program
  // itself never connects to it.
  static constexpr std::string_view kChartService = "https://chart.googleapis.com/chart";
  // One image element whose address carries the slices of the session flat profile
  // (rows sorted by opCmp, `total` the 100 %): at most ten rows one by one, the small and
  // the later ones folded into one slice. Labels are percent-encoded and the address is
  // escaped for its attribute, so no event name can change the query or the page.
  void printFlatProfilePieChart(const std::vector<EventByEla>& rows, const std::map<std::string, FlatProfile>& profile,
                                int64_t total);
  // Colour index of the chart's palette: 25 colours, "000000" for any other index.
  static std::string getNextClr(int32_t index);

  // ---- statements section (report/statements.cpp) -----------------------------------
  // One block per statement key, the largest sort value of the first sort key first
  // ("totela" when the run has none); statements below the threshold are counted and left
  // out, SYS statements hidden unless printSys. Flushes before the title and after each
  // block. With reportHelpers, the blocks of a report of many statements are rendered on
  // helper threads (report/ordered_blocks.h); the output is the same.
  void printStatements();
  // The sort value of a statement for a sort key: minus its order number for "crsid"
  // (INT32_MIN without one); otherwise the metric (characters 4-6) summed over the call
  // maps of the phase (characters 1-3), in trace units.
  int64_t sortbysmthng(Sym hv, std::string_view sortKey) const;

  // ---- statement text (report/statement_text.cpp) ------------------------------------
  // The identity line and the SQL text of a statement: failed parse, RPC, ordinary or
  // missing statement.
  void printStatementText(Sym key) const;
  // The SQL text laid out for reading (keyword breaks and wrapping of long lines, no empty
  // lines). In HTML form `text` is escaped in place first; a text that is too long or not
  // valid UTF-8 comes back in that state, without layout.
  std::string formatStatementText(std::string& text) const;

  // ---- statement call statistics (report/statement_calls.cpp) ------------------------
  void printStatementCumulativeStat(Sym key) const;
  void printStatementSelfStat(Sym key) const;

  // ---- top 5 statements per event (report/top5.cpp) ----------------------------------
  // The section: its title and one table per flat-profile row, in flat-profile order
  // (computes flatProfile first when it is still empty).
  void printTop5PerEvent();
  // The table of one flat-profile row: its five largest statements, the others folded
  // into one row, and the Total; nothing for "unaccounted-for time" or an event without
  // statements. The title carries the event's anchor that the flat profile links to.
  void printTop5ForEvent(std::string_view event);
  // Where the statements of a flat-profile row come from: the call map of a CPU row, or the
  // waits of one event id (the hash of the row's name); neither for "unaccounted-for time".
  struct Top5Source {
    const SymMap<PEFRecord>* calls = nullptr;
    std::optional<int64_t> eventId;
  };
  Top5Source top5Source(std::string_view event) const;

  // ---- session call graph (report/call_graph_section.cpp) ----------------------------
  // One branch per root edge, the largest cumulative time first, each printed depth first
  // with its lines indented by depth; branches whose share of the grand total is below the
  // threshold are summed in one row. Nothing when the call graph has no root.
  void printCallGraph();

  // ---- histograms (report/histograms.cpp) --------------------------------------------
  // One histogram per flat-profile row that has one, in flat-profile order (computes
  // flatProfile first when it is still empty); rows without one are skipped, with a
  // message on standard error in debug mode.
  void printHistograms();

  // ---- statement bind sets (report/statement_binds.cpp) ------------------------------
  // The bind-set block of a statement: totals, then the displayBinds distinct sets with the
  // most elapsed time (negative: all), names paired with values by position. Nothing for a
  // statement without bind sets or without bind names.
  void printStatementBinds(Sym key) const;

  // ---- bind value decoders (report/bind_decoders.cpp) --------------------------------
  // Internal values as hexadecimal text made readable. A value that is empty or not
  // hexadecimal text comes back unchanged; a short one reads its missing fields as 0.
  static std::string decodeTimestampTZ(std::string_view s);
  static std::string decodeTimestamp(std::string_view s);
  static std::string decodeYMInterval(std::string_view s);
  static std::string decodeDSInterval(std::string_view s);
  // True when every character is a hexadecimal digit (also for the empty text).
  static bool ishexstring(std::string_view s);

  // ---- statement plans (report/statement_plans.cpp) ----------------------------------
  // Every distinct plan of a statement key in the order first met, with "met N times",
  // its rows by id and indented under their parents; nothing for a key without plans.
  void printStatementPlans(Sym key) const;

  // ---- object statistics (report/object_stats.cpp) -----------------------------------
  // Names the objects of the plan rows after the words of their operation texts.
  void getObjNamesFromStatLines();
  // "NAME [id]" for a named object, "Obj#(id)" otherwise.
  std::string getObjName(int64_t id) const;
  // Rebuilds objStatPerObj: objStat summed over all statement keys.
  void populateObjStatPerObj();
  // The session table "Session Objects Statistics" (folds objStatPerObj first); nothing
  // when no wait named an object.
  void printObjStat();
  // The table of one statement key; nothing for a key without object waits.
  void printObjStat(Sym key) const;

  // ---- wait statistics tables (report/wait_stats.cpp) --------------------------------
  // One session table of a detail statistic: each detail key summed over all statement
  // keys, by time, with a Total row; nothing for an empty statistic.
  void printSomeStat(const SymMap<DetailMap>& map, std::string_view title, std::string_view columnTitle);
  // The same table for the detail map of one statement.
  void printStatementSomeStat(const DetailMap& map, std::string_view title, std::string_view columnTitle) const;
  // The five tables of one statement key (read, datafile, latch, enqueue, parallel
  // execution) that it has entries for.
  void printStatementWaitStats(Sym key) const;
};

}  // namespace quantrel
