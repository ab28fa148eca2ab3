// The trace reader: line kinds and their order, header and session lines, transaction
// ends, bad and malformed lines, line ends, and damaged lines of every kind in every block
// state.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

using test::parseTrace;

const PEFRecord* stat(ResProf& rp, SymMap<PEFRecord>& m, std::string_view key) {
  auto s = rp.findSym(key);
  return s ? m.find(*s) : nullptr;
}

constexpr const char* kSimple =
    "Oracle Database 19c Enterprise Edition Release 19.0.0.0.0 - Production\n"
    "Node name:\tdbhost01 \n"
    "Instance name: orcl\n"
    "Machine:\tx86_64\n"
    "*** SESSION ID:(123.4567) 2024-01-01T10:00:00.000000+00:00\n"
    "\n"
    "PARSING IN CURSOR #140 len=8 dep=0 uid=5 oct=3 lid=5 tim=1000 hv=111 ad='a' sqlid='s1'\n"
    "select 1\n"
    "END OF STMT\n"
    "PARSE #140:c=10,e=20,p=0,cr=0,cu=0,mis=1,r=0,dep=0,og=1,plh=0,tim=1100\n"
    "EXEC #140:c=30,e=40,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1200\n"
    "UNMAP #140:c=1,e=2,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1210\n"
    "SORT UNMAP #140:c=3,e=4,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1220\n"
    "FETCH #140:c=50,e=60,p=1,cr=2,cu=3,mis=0,r=1,dep=0,og=1,plh=0,tim=1300\n"
    "XCTEND rlbk=1, rd_only=0, tim=1400\n"
    "XCTEND rlbk=0, rd_only=1, tim=1500\n"
    "EXEC #\n"
    "CLOSE #140:c=0,e=1,dep=0,type=0,tim=1600\n";

TEST(TraceReaderTest, HeaderLinesAndCalls) {
  auto rp = parseTrace(kSimple);
  EXPECT_EQ(rp->dbRelease, "19.0.0.0.0");
  EXPECT_DOUBLE_EQ(rp->timeUnit, 0.000001);
  EXPECT_EQ(rp->nodeName, "dbhost01");
  EXPECT_EQ(rp->instanceName, "orcl");
  EXPECT_EQ(rp->byteOrder, "little");
  EXPECT_EQ(rp->currentSessionId, "123.4567");
  EXPECT_EQ(rp->lineNo, 18);
  EXPECT_EQ(rp->xctendCount, 2);
  EXPECT_EQ(rp->rollbackCount, 1);
  EXPECT_EQ(rp->readOnlyCount, 1);
  // The empty line, "EXEC #" alone and the CLOSE line match no kind.
  EXPECT_EQ(rp->skippedLines, 3);
  // Node, instance, machine, session, header, text, end, 5 calls, 2 XCTENDs; not the release line.
  EXPECT_EQ(rp->linesProcessed, 14);
  const PEFRecord* e = stat(*rp, rp->execStat, "111");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->count, 3);  // EXEC, UNMAP and SORT UNMAP
  EXPECT_EQ(e->c, 34);
  const LastCall* last = rp->lastCallByCursor.find(*rp->findSym("111"));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->kind, CallKind::Fetch);
  EXPECT_TRUE(rp->badLineNumbers.empty());
}

// Traces that went through Windows end their lines with CR LF: the carriage return is part
// of no value, so such a trace gives the model of the same trace with LF alone.
TEST(TraceReaderTest, CrLfGivesTheSameModel) {
  std::string crlf;
  for (const char* p = kSimple; *p; ++p) {
    if (*p == '\n') crlf += '\r';
    crlf += *p;
  }
  auto a = parseTrace(kSimple);
  auto b = parseTrace(crlf);
  EXPECT_EQ(b->lineNo, a->lineNo);
  EXPECT_EQ(b->linesProcessed, a->linesProcessed);
  EXPECT_EQ(b->skippedLines, a->skippedLines);
  EXPECT_EQ(b->nodeName, "dbhost01");
  EXPECT_EQ(b->instanceName, "orcl");
  auto sa = a->findSym("111"), sb = b->findSym("111");
  ASSERT_TRUE(sa && sb);
  ASSERT_TRUE(b->stmtText.contains(*sb));
  EXPECT_EQ(*b->stmtText.find(*sb), *a->stmtText.find(*sa));
  EXPECT_EQ(b->fetchStat.find(*sb)->e, 60);
}

struct ReleaseCase {
  const char* line;
  double unit;
  const char* release;
  bool malformed;
};

TEST(TraceReaderTest, ReleaseRule) {
  const ReleaseCase cases[] = {
      // clang-format off
      {"Oracle9i Enterprise Edition Release 9.2.0.8.0 - 64bit Production", 0.000001, "9.2.0.8.0", false},
      {"Oracle8i Enterprise Edition Release 8.1.7.4.0 - Production", 0.01, "8.1.7.4.0", false},
      {"Oracle8i Enterprise Edition Release 8.1.7.4.0", 0.01, "n/a", false},
      {"Oracle Database 12c Enterprise Edition Release 12.2.0.1.0 - 64bit Production", 0.000001,
       "12.2.0.1.0", false},
      {"Oracle Database Release x.1 - Production", 0.000001, "x.1", true},
      {"Oracle Database Release 12 - Production", 0.000001, "12", true},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto rp = parseTrace(std::string(c.line) + "\n");
    EXPECT_DOUBLE_EQ(rp->timeUnit, c.unit) << c.line;
    EXPECT_EQ(rp->dbRelease, c.release) << c.line;
    EXPECT_EQ(rp->badLineNumbers.size(), c.malformed ? 1u : 0u) << c.line;
    EXPECT_EQ(rp->linesProcessed, 0) << c.line;
    EXPECT_EQ(rp->skippedLines, 0) << c.line;
  }
  // "Oracle" without "Release" is no release line: it ends as a skipped line.
  auto rp = parseTrace("Oracle process number: 33\n");
  EXPECT_EQ(rp->skippedLines, 1);
}

TEST(TraceReaderTest, ByteOrderFromSystemAndMachine) {
  struct {
    const char* trace;
    const char* order;
  } cases[] = {
      // clang-format off
      {"System name:\tAIX\n", "big"},
      {"System name:\tHP-UX\n", "big"},
      {"System name:\tLinux\n", ""},
      {"Machine:\ti686\n", "little"},
      {"Machine:\tsparc\n", "big"},
  };
  // clang-format on
  for (const auto& c : cases) {
    auto rp = parseTrace(c.trace);
    EXPECT_EQ(rp->byteOrder, c.order) << c.trace;
  }
}

// Either line says that the trace was cut at its size limit, which the flat profile warns
// about; a line no longer than the marker itself says nothing.
TEST(TraceReaderTest, TraceFullLines) {
  auto a = parseTrace("*** DUMP FILE SIZE IS LIMITED TO 5242880 BYTES ***\n");
  EXPECT_TRUE(a->traceFileFull);
  auto b = parseTrace("*** Trace file full ***  \n");
  EXPECT_TRUE(b->traceFileFull);
  auto c = parseTrace("*** Trace file full ***\n");  // not longer than the prefix
  EXPECT_FALSE(c->traceFileFull);
}

constexpr const char* kTwoSessions =
    "*** SESSION ID:(10.1) 2024-01-01 10:00:00.000\n"
    "PARSING IN CURSOR #1 len=8 dep=0 uid=5 oct=3 lid=5 tim=1000 hv=111 ad='a' sqlid='s1'\n"
    "select 1\n"
    "END OF STMT\n"
    "EXEC #1:c=10,e=10,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1100\n"
    "*** SESSION ID:(20.2) 2024-01-01 10:00:01.000\n"
    "Node name: n2\n"
    "PARSING IN CURSOR #1 len=8 dep=0 uid=5 oct=3 lid=5 tim=1000 hv=222 ad='a' sqlid='s2'\n"
    "select 2\n"
    "END OF STMT\n"
    "EXEC #1:c=20,e=20,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=2100\n"
    "*** SESSION ID:(10.1) 2024-01-01 10:00:02.000\n"
    "EXEC #1:c=30,e=30,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=3100\n";

TEST(TraceReaderTest, SessionFilter) {
  {
    auto rp = parseTrace(kTwoSessions);
    EXPECT_EQ(rp->currentSessionId, "10.1");
    EXPECT_EQ(rp->otherSessionIds, std::set<std::string>{"20.2"});
    EXPECT_EQ(rp->nodeName, "n2");  // header lines work outside the session too
    EXPECT_FALSE(rp->findSym("222") && rp->statements.contains(*rp->findSym("222")));
    const PEFRecord* e = stat(*rp, rp->execStat, "111");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->count, 2);
    EXPECT_EQ(e->c, 40);
  }
  {
    auto rp = test::makeResProf();
    rp->sessionIdFilter = "20.2";
    rp->parseString(kTwoSessions);
    EXPECT_EQ(rp->currentSessionId, "20.2");
    EXPECT_EQ(rp->otherSessionIds, std::set<std::string>{"10.1"});
    const PEFRecord* e = stat(*rp, rp->execStat, "222");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->c, 20);
    EXPECT_EQ(stat(*rp, rp->execStat, "111"), nullptr);
  }
  {
    auto rp = test::makeResProf();
    rp->sessionIdFilter = "99.9";
    rp->parseString(kTwoSessions);
    EXPECT_TRUE(rp->execStat.empty());
    EXPECT_TRUE(rp->statements.empty());
  }
}

TEST(TraceReaderTest, UnixProcessLine) {
  auto a = parseTrace("*** [ Unix process pid: 4711 ]\n");
  EXPECT_EQ(a->currentSessionId, "4711");
  EXPECT_EQ(a->linesProcessed, 1);
  auto b = parseTrace("*** [ Unix process pid: 4711\n");
  EXPECT_EQ(b->currentSessionId, "");
  EXPECT_EQ(b->skippedLines, 1);
}

TEST(TraceReaderTest, WaitsBeforeTheFirstCall) {
  auto rp = parseTrace(
      "WAIT #0: nam='SQL*Net message to client' ela= 15 driver id=1 #bytes=1 p3=0 obj#=-1 tim=900\n"
      "WAIT #0: nam='SQL*Net message from client' ela= 25 driver id=1 #bytes=1 p3=0 obj#=-1 tim=950\n"
      "PARSING IN CURSOR #1 len=8 dep=0 uid=5 oct=3 lid=5 tim=1000 hv=111 ad='a' sqlid='s1'\n"
      "select 1\n"
      "END OF STMT\n"
      "EXEC #1:c=10,e=100,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1000\n"
      "WAIT #1: nam='db file sequential read' ela= 7 file#=1 block#=2 blocks=1 obj#=5 tim=1010\n");
  EXPECT_EQ(rp->waitElaTotal, 47);
  // The first call starts 100 before its end, and the waits before it 40 earlier.
  Sym k = *rp->findSym("111");
  ASSERT_TRUE(rp->firstTimByKey.contains(k));
  EXPECT_EQ(*rp->firstTimByKey.find(k), 860);
  EXPECT_EQ(rp->pendingWaitEla, 0);
}

TEST(TraceReaderTest, BadAndMalformedLines) {
  auto rp = parseTrace(
      "PARSE #1:c=x,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1\n"  // 1: bad
      "XCTEND rlbk=x, rd_only=0, tim=1\n"                                  // 2: malformed, counted
      "XCTEND rlbk=0\n"                                                    // 3: too short
      "RPC EXEC:c=1,e=2\n"                                                 // 4: no RPC CALL before
      "RPC EXEC:c=z,e=2\n"                                                 // 5: not a number
      "*** SESSION ID: x\n");                                              // 6: no id
  EXPECT_EQ(rp->badLineNumbers, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(rp->xctendCount, 2);
  EXPECT_EQ(rp->linesProcessed, 2);
  EXPECT_TRUE(rp->execStat.empty());
  EXPECT_FALSE(rp->callGraph.count(CGDataKey{0, rp->symNA, rp->symNA}));
}

TEST(TraceReaderTest, DebugMessagesGoToStandardError) {
  auto rp = test::makeResProf();
  rp->debug = true;
  testing::internal::CaptureStderr();
  rp->parseString("hello\nXCTEND rlbk=x, rd_only=0\n*** SESSION ID:(1.1)\n*** SESSION ID:(2.2)\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "skipped line [1]: hello\n\n"
            "malformed line [2]: XCTEND rlbk=x, rd_only=0\n\n"
            "other sid [4]: 2.2\n\n");
}

TEST(TraceReaderTest, RpcExecBeforeAnyCallKeepsTheTimeSpanClean) {
  auto rp = parseTrace(
      "RPC CALL:PROC1\n"
      "RPC EXEC:c=10,e=20\n"
      "PARSING IN CURSOR #1 len=8 dep=0 uid=5 oct=3 lid=5 tim=1000 hv=111 ad='a' sqlid='s1'\n"
      "select 1\n"
      "END OF STMT\n"
      "EXEC #1:c=10,e=100,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1000\n");
  Sym rpc = *rp->findSym("rpc/000000");
  ASSERT_TRUE(rp->execStat.contains(rpc));
  EXPECT_EQ(rp->execStat.find(rpc)->c, 10);
  EXPECT_FALSE(rp->firstTimByKey.contains(rpc));
  EXPECT_FALSE(rp->lastTimByKey.contains(rpc));
  EXPECT_EQ(rp->elapsedTim, 100);
}

TEST(TraceReaderTest, RpcExecAfterACallAddsToTheClock) {
  auto rp = parseTrace(
      "PARSING IN CURSOR #1 len=8 dep=0 uid=5 oct=3 lid=5 tim=1000 hv=111 ad='a' sqlid='s1'\n"
      "select 1\n"
      "END OF STMT\n"
      "EXEC #1:c=10,e=100,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1000\n"
      "RPC CALL:PROC1\n"
      "RPC EXEC:c=10,e=20\n");
  Sym rpc = *rp->findSym("rpc/000000");
  EXPECT_EQ(*rp->firstTimByKey.find(rpc), 1020);
  EXPECT_EQ(*rp->lastTimByKey.find(rpc), 1020);
  EXPECT_EQ(rp->elapsedTim, 120);
}

// An RPC execution runs one level above the current depth (at least at depth 0): the calls
// pending one level below it are its children, whose reads are its own reads, and its end
// time is the clock plus its elapsed time less the children's.
TEST(TraceReaderTest, RpcExecTakesItsDepthAndReadsFromThePendingCalls) {
  auto rp = parseTrace(
      "PARSING IN CURSOR #1 len=18 dep=0 uid=5 oct=3 lid=5 tim=900 hv=111 ad='a'\n"
      "select a from dual\n"
      "END OF STMT\n"
      "EXEC #1:c=10,e=10,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,tim=1000\n"
      "RPC CALL:PROC1\n"
      "PARSING IN CURSOR #2 len=17 dep=1 uid=0 oct=3 lid=0 tim=900 hv=222 ad='b'\n"
      "select b from obj$\n"
      "END OF STMT\n"
      "EXEC #2:c=5,e=8,p=3,cr=4,cu=1,mis=0,r=0,dep=1,og=1,tim=1050\n"
      // Depth 1 before it: the RPC runs at depth 0 and takes the depth-1 call.
      "RPC EXEC:c=30,e=50\n"
      "PARSING IN CURSOR #3 len=19 dep=2 uid=0 oct=3 lid=0 tim=900 hv=333 ad='c'\n"
      "select c from user$\n"
      "END OF STMT\n"
      "EXEC #3:c=2,e=3,p=1,cr=1,cu=0,mis=0,r=0,dep=2,og=1,tim=1200\n"
      // Depth 2 before it: the RPC runs at depth 1 and stays pending there.
      "RPC EXEC:c=7,e=9\n");
  const Sym rpc = *rp->findSym("rpc/000000");
  const PEFRecord* e = rp->execStat.find(rpc);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->count, 2);
  EXPECT_EQ(e->c, 30 + 7);
  EXPECT_EQ(e->e, 50 + 9);
  EXPECT_EQ(e->p, 3 + 1);
  EXPECT_EQ(e->cr, 4 + 1);
  EXPECT_EQ(e->cu, 1);
  EXPECT_EQ(e->selfC, (30 - 5) + (7 - 2));
  EXPECT_EQ(e->selfE, (50 - 8) + (9 - 3));
  EXPECT_EQ(e->selfP, 0);
  EXPECT_EQ(e->selfCr, 0);
  EXPECT_EQ(e->selfCu, 0);
  EXPECT_EQ(e->minSelfC, 5);
  EXPECT_EQ(e->maxSelfC, 25);
  // End times: 1050 + (50 - 8), then 1200 + (9 - 3).
  EXPECT_EQ(*rp->firstTimByKey.find(rpc), 1092);
  EXPECT_EQ(*rp->lastTimByKey.find(rpc), 1206);
  EXPECT_EQ(rp->stmtDepths.find(rpc)->values(), (std::vector<int32_t>{0, 1}));
  // The second execution waits at depth 1 for a parent that never comes.
  ASSERT_EQ(rp->depthStat.size(), 1u);
  EXPECT_EQ(rp->depthStat.at(1).c, 7);
  EXPECT_EQ(rp->depthStat.at(1).p, 1);
  // The profile spans from the start of the first call (1000 - 10) to the last end (1206).
  EXPECT_EQ(rp->elapsedTim, 1206 - (1000 - 10));
}

TEST(TraceReaderTest, TextLinesThatLookLikeOtherKinds) {
  // A line inside a statement text that begins like a WAIT line is a WAIT line.
  auto rp = parseTrace(
      "PARSING IN CURSOR #1 len=20 dep=0 uid=5 oct=3 lid=5 tim=1000 hv=111 ad='a' sqlid='s1'\n"
      "select 1\n"
      "WAIT #1: nam='db file sequential read' ela= 7 file#=1 block#=2 blocks=1 obj#=5 tim=1010\n"
      "from dual\n"
      "END OF STMT\n");
  Sym k = *rp->findSym("111");
  EXPECT_EQ(*rp->stmtText.find(k), "select 1\nfrom dual");
  EXPECT_EQ(rp->waitElaTotal, 7);
}

// The bind line kinds come before the statement text in the order of line kinds, each with
// its guard: the " avl=" line whenever binds are not disabled outright (-1), the others
// whenever they are analysed (not 0). A line that no bind kind takes stays a text line.
TEST(TraceReaderTest, BindKindsInsideATextFollowTheirGuards) {
  const std::string trace =
      "PARSING IN CURSOR #1 len=8 dep=0 uid=5 oct=3 lid=5 tim=1000 hv=111 ad='a' sqlid='s1'\n"
      "select 1\n"
      " Bind#0\n"
      "  oacdty=01 mxl=32(28) mxlc=00 mal=00 scl=00 pre=00\n"
      "  kxsbbbfp=7f5153896f50  bln=32  avl=07  flg=05\n"
      "END OF STMT\n";
  const struct {
    int32_t maxBinds;
    const char* text;
  } cases[] = {
      {2147483647, "select 1"},
      {0, "select 1\n Bind#0\n  oacdty=01 mxl=32(28) mxlc=00 mal=00 scl=00 pre=00"},
      {-1, "select 1\n  kxsbbbfp=7f5153896f50  bln=32  avl=07  flg=05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxBinds);
    auto rp = test::makeResProf();
    rp->maxBinds = c.maxBinds;
    rp->parseString(trace);
    const std::string_view* text = rp->stmtText.find(rp->sym("111"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, c.text);
    // Every line is taken by some kind: none is skipped.
    EXPECT_EQ(rp->skippedLines, 0);
  }
}

TEST(TraceReaderTest, EmptyInputAndNoCalls) {
  auto rp = parseTrace("");
  EXPECT_EQ(rp->lineNo, 0);
  EXPECT_EQ(rp->elapsedTim, 1);
  EXPECT_EQ(rp->curDep, -1);
  EXPECT_EQ(rp->lastTim, kMin64);
}

// A bind value dump and an RPC block go on until a line that cannot belong to them: a line
// of another kind, a rule of '=' (20 of them for an RPC block, 19 for a value), and for a
// value the lines of the next bind. Only then does the line go to the dispatch.
TEST(TraceReaderTest, OutsideTests) {
  EXPECT_TRUE(ResProf::outsideRPC("WAIT #1: x"));
  EXPECT_FALSE(ResProf::outsideRPC("WAIT #"));
  EXPECT_TRUE(ResProf::outsideRPC("RPC BINDS:"));
  EXPECT_TRUE(ResProf::outsideRPC(std::string(20, '=')));
  EXPECT_FALSE(ResProf::outsideRPC(std::string(19, '=')));
  EXPECT_FALSE(ResProf::outsideRPC(" bind 0: dty=1"));
  EXPECT_TRUE(ResProf::outsideInvalue(" bind 0: dty=1"));
  EXPECT_TRUE(ResProf::outsideInvalue("  kxsbbbfp=7f  bln=22  avl=02  flg=05"));
  EXPECT_TRUE(ResProf::outsideInvalue(std::string(20, '=')));
  EXPECT_FALSE(ResProf::outsideInvalue(std::string(19, '=')));
  EXPECT_FALSE(ResProf::outsideInvalue("Dump of memory from 0x00007F to 0x00007F"));
  EXPECT_FALSE(ResProf::outsideInvalue("7F0000 78750B0B 0B010101  [xu......]"));
}

// ---- damaged lines ---------------------------------------------------------------------
//
// Damaged lines of every kind, in every block state the reader can be in: no single line
// may end the analysis, throw, or make the reader look outside the line (the sanitizer build
// turns any such read into a failure). Each line of a trace that holds every line kind is
// cut short at every length and has each of its numbers replaced by junk, an empty text and
// a value beyond 64 bits, with the lines before and after it left as they are.

// Every damaged form of one line: each prefix, and each run of digits replaced.
std::vector<std::string> damagedForms(const std::string& line) {
  std::vector<std::string> forms;
  for (size_t n = 0; n < line.size(); ++n) forms.push_back(line.substr(0, n));
  for (std::string& form :
       test::withEachNumberReplaced(line, {"", "z", "-", "99999999999999999999", "-9223372036854775808", " 1"}))
    forms.push_back(std::move(form));
  // A line of nothing but its first character and one of only blanks.
  forms.push_back(std::string(1, line.empty() ? ' ' : line[0]));
  forms.push_back("   ");
  return forms;
}

// Option sets that change which paths a line takes: binds analysed, not analysed, or
// disabled outright (the " avl=" test runs unless they are), the fixture's second session
// chosen instead of its first (the lines of the others are skipped), aggregation, idle
// events and histograms on and off.
struct Setup {
  const char* name;
  int32_t maxBinds;
  bool aggregate;
  bool idle;
  const char* sessionFilter;
  HistogramMode histogramMode;
};

constexpr Setup kSetups[] = {
    {"defaults", 2147483647, true, true, "", HistogramMode::Event},
    {"binds off", 0, false, false, "", HistogramMode::None},
    {"binds disabled, other session", -1, true, true, "88.1", HistogramMode::Event},
};

// Parses every damaged form of every line of `trace`, each with up to `window` lines
// before it (the block state it is met in) and four after it (what it leaves behind).
void sweep(const std::string& trace, size_t window) {
  const std::vector<std::string> lines = test::splitLines(trace);
  for (const Setup& s : kSetups) {
    for (size_t i = 0; i < lines.size(); ++i) {
      const size_t from = i > window ? i - window : 0;
      std::string before, after;
      for (size_t k = from; k < i; ++k) before += lines[k] + "\n";
      for (size_t k = i + 1; k < lines.size() && k <= i + 4; ++k) after += lines[k] + "\n";
      for (const std::string& form : damagedForms(lines[i])) {
        auto rp = test::makeResProf();
        rp->maxBinds = s.maxBinds;
        rp->aggregate = s.aggregate;
        rp->recognizeIdleEvents = s.idle;
        rp->sessionIdFilter = s.sessionFilter;
        rp->histogramMode = s.histogramMode;
        const std::string text = before + form + "\n" + after;
        bool threw = false;
        try {
          rp->parseString(text);
        } catch (const std::exception& e) {
          threw = true;
          ADD_FAILURE() << s.name << ": line " << i + 1 << " as [" << form << "] threw: " << e.what();
        }
        if (threw) return;  // one report per setup is enough to find the handler
      }
    }
  }
}

TEST(TraceReaderDamagedLinesTest, DamagedLinesOfEveryKindNeverEndTheAnalysis) {
  sweep(test::readFile(test::dataPath("every_line_kind.trc")), 1000);
}

TEST(TraceReaderDamagedLinesTest, DamagedLinesOfRealTracesNeverEndTheAnalysis) {
  QUANTREL_NEED_SHARED_TRACES();
  for (const char* name : {"jkstill_js122a1_ora_9039_GEN-BINDS.trc", "trctools_parse_error.trc", "trctools_error.trc",
                           "trctools_lobs.trc", "trctools_malformed_stat.trc", "trctools_broken_trace.trc"}) {
    SCOPED_TRACE(name);
    sweep(test::readFile(test::sharedTrace(name)), 40);
  }
}

// ---- real traces -------------------------------------------------------------------------

// Counts taken from the text of a real trace: its lines, and the transaction ends of its
// first session (lines before any session line belong to it).
struct TraceCounts {
  int lines = 0;
  int xctend = 0, rollbacks = 0, readOnly = 0;
};

TraceCounts countTrace(const std::string& text) {
  TraceCounts c;
  c.lines = static_cast<int>(test::splitLines(text).size());
  for (const std::string& line : test::firstSessionLines(text)) {
    if (line.rfind("XCTEND ", 0) != 0) continue;
    ++c.xctend;
    if (line.find("rlbk=1") != std::string::npos) ++c.rollbacks;
    if (line.find("rd_only=1") != std::string::npos) ++c.readOnly;
  }
  return c;
}

TEST(TraceReaderRealTracesTest, LinesAndTransactionsMatchTheText) {
  QUANTREL_NEED_SHARED_TRACES();
  const char* names[] = {"javautil_dev18b_ora_813.trc",  "jkstill_js02_ora_26239_XMLDATA.trc",
                         "jkstill_js122a1_ora_9850.trc", "jkstill_js12c1_ora_21644.trc",
                         "trcparser_ROUGE_ora_8729.trc", "trcparser_SCRATCH_s000_17672.trc",
                         "trctools_broken_trace.trc",    "trctools_mixed_execs.trc",
                         "trctools_simple_trace.trc",    "trctools_lobread.trc"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    std::string text = test::readFile(test::sharedTrace(name));
    TraceCounts want = countTrace(text);
    auto rp = parseTrace(text);
    EXPECT_EQ(rp->lineNo, want.lines);
    EXPECT_EQ(rp->xctendCount, want.xctend);
    EXPECT_EQ(rp->rollbackCount, want.rollbacks);
    EXPECT_EQ(rp->readOnlyCount, want.readOnly);
    EXPECT_LE(rp->linesProcessed + rp->skippedLines, rp->lineNo);
  }
}

}  // namespace
}  // namespace quantrel

namespace quantrel {
namespace {

// A 19.16 trace writes LOB calls with "type=" and "bytes=" before the times and glues the
// unit to STAT times: its two LOB calls (e=255 and e=221) and its two plan rows are kept.
TEST(TraceReaderRealTracesTest, NewerLobAndStatFormsAreNotLost) {
  QUANTREL_NEED_SHARED_TRACES();
  auto rp = parseTrace(test::readFile(test::sharedTrace("trctools_lobread.trc")));
  ASSERT_TRUE(rp->lobStat.count("LOBREAD"));
  const LOBRecord& lob = rp->lobStat.find("LOBREAD")->second;
  EXPECT_EQ(lob.count, 2);
  EXPECT_EQ(lob.e, 476);
  size_t rows = 0;
  rp->plans.forEach([&](Sym, const std::vector<PlanRecord>& ps) {
    for (const PlanRecord& p : ps) rows += p.lines.size();
  });
  EXPECT_EQ(rows, 2u);
  EXPECT_TRUE(rp->badLineNumbers.empty());
}

}  // namespace
}  // namespace quantrel
