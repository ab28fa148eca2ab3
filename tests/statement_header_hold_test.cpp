// A header whose text decides its key holds back the work it would do under the key the
// trace names until the text has ended: the lines that can only be text, and reports that
// come out the same whether the header holds its work or does it at once, whatever line
// interrupts the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

TEST(StatementHeaderHoldTest, OnlyLinesThatNoOtherKindTakesArePlainText) {
  struct Case {
    std::string line;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"select a from t", true},
      {"", true},
      {"END OF STMT", true},
      {"  from t where x = 1", true},
      {"SELECT A FROM T", true},
      {"PARSED AS TEXT", false},  // begins like PARSE / PARSING: looked at by the dispatch
      {"PARSE #5:c=1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1", false},
      {"PARSE ERROR #5:len=3 dep=0 uid=1 oct=3 lid=1 tim=1 err=942", false},
      {"PARSING IN CURSOR #5 len=1 dep=0 uid=1 oct=3 lid=1 tim=1 hv=1 ad='a' sqlid='s'", false},
      {"EXEC #5:c=1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1", false},
      {"ERROR #5:err=1 tim=1", false},
      {"UNMAP #5:c=1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,tim=1", false},
      {"SORT UNMAP #5:c=1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,tim=1", false},
      {"STAT #5 id=1 cnt=1 pid=0 pos=1 obj=0 op='X'", false},
      {"RPC EXEC:c=1,e=1", false},
      {"RPC BINDS:", false},
      {"FETCH #5:c=1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1", false},
      {"LOBREAD: type=PERSISTENT LOB,bytes=1,c=1,e=1,p=0,cr=0,cu=0,tim=1", false},
      {"WAIT #5: nam='x' ela= 1 a=0 b=0 c=0 obj#=-1 tim=1", false},
      {"BINDS #5:", false},
      {"XCTEND rlbk=0, rd_only=1, tim=1", false},
      {" bind 0: dty=1 mxl=32(3) mal=00 scl=00 pre=00 oacflg=01 oal=0 size=32 offset=0", false},
      {" Bind#0", false},
      {"  No oacdef for this bind.", false},
      {"  oacdty=01 mxl=32(03) mxlc=00 mal=00 scl=00 pre=00", false},
      {"   value=1", false},
      {"  value=1", false},
      {"where b avl=22 and c = 1", true},  // the avl handler settles for itself
  };
  auto rp = test::makeResProf();
  rp->beginParse();
  rp->rd.inStmtText = true;
  for (const Case& c : cases) EXPECT_EQ(rp->plainStatementTextLine(c.line), c.plain) << c.line;

  // Inside a block that takes its own lines first, or outside a text, no line is plain text.
  struct State {
    const char* name;
    bool ReaderState::*flag;
    bool value;
  };
  for (const State& s :
       {State{"bind value", &ReaderState::inBindValue, true}, State{"RPC text", &ReaderState::inRpcText, true},
        State{"RPC binds", &ReaderState::inRpcBinds, true},
        State{"failed parse's text", &ReaderState::inParseErrorText, true},
        State{"no statement text", &ReaderState::inStmtText, false}}) {
    rp->beginParse();
    rp->rd.inStmtText = true;
    rp->rd.*s.flag = s.value;
    EXPECT_FALSE(rp->plainStatementTextLine("select a from t")) << s.name;
  }
  rp->beginParse();
  rp->rd.inStmtText = true;
  rp->inSelectedSession = false;
  EXPECT_FALSE(rp->plainStatementTextLine("select a from t")) << "outside the selected session";
}

// The whole text report with every section, all binds and the aggregate option, with the
// header's work held back or done at once.
std::string reportOf(const std::string& tracePath, bool hold) {
  return test::fullTextReport(tracePath, [hold](ResProf& rp) { rp.holdHeaderWork = hold; });
}

// Statement 222 folds into 111 (same text but for a literal) on a reused cursor whose last
// waits (a SQL*Net round trip, a read) still lie under the cursor when its header comes;
// a line of another kind, or the end of the trace, interrupts its text.
std::string interruptedTrace(const std::string& insert, bool endInText) {
  std::string t =
      "PARSING IN CURSOR #5 len=27 dep=0 uid=1 oct=3 lid=1 tim=1000 hv=111 ad='a1' sqlid='aaaa'\n"
      "select a from t\n"
      "where x = 1\n"
      "END OF STMT\n"
      "PARSE #5:c=10,e=10,p=0,cr=0,cu=0,mis=1,r=0,dep=0,og=1,plh=0,tim=1010\n"
      "EXEC #5:c=10,e=10,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1020\n"
      "WAIT #5: nam='db file sequential read' ela= 5 file#=4 block#=10 blocks=1 obj#=77 tim=1030\n"
      "FETCH #5:c=10,e=20,p=1,cr=2,cu=0,mis=0,r=1,dep=0,og=1,plh=0,tim=1040\n"
      "STAT #5 id=1 cnt=1 pid=0 pos=1 obj=77 op='TABLE ACCESS FULL T (cr=2 pr=1 pw=0 time=20 us)'\n"
      "WAIT #5: nam='SQL*Net message to client' ela= 2 driver id=1 #bytes=1 p3=0 obj#=-1 tim=1045\n"
      "WAIT #5: nam='SQL*Net message from client' ela= 300 driver id=1 #bytes=1 p3=0 obj#=-1 tim=1350\n"
      "WAIT #5: nam='db file sequential read' ela= 7 file#=4 block#=11 blocks=1 obj#=77 tim=1360\n"
      "PARSING IN CURSOR #5 len=27 dep=0 uid=1 oct=3 lid=1 tim=1400 hv=222 ad='a2' sqlid='bbbb'\n"
      "select a from t\n";
  t += insert + "\n";
  if (endInText) return t;
  t += "where x = 2\n"
       "END OF STMT\n"
       "PARSE #5:c=10,e=10,p=0,cr=0,cu=0,mis=1,r=0,dep=0,og=1,plh=0,tim=1410\n"
       "EXEC #5:c=10,e=10,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1420\n"
       "WAIT #5: nam='db file sequential read' ela= 9 file#=4 block#=12 blocks=1 obj#=77 tim=1430\n"
       "FETCH #5:c=10,e=20,p=1,cr=2,cu=0,mis=0,r=1,dep=0,og=1,plh=0,tim=1440\n"
       "WAIT #5: nam='SQL*Net message to client' ela= 2 driver id=1 #bytes=1 p3=0 obj#=-1 tim=1445\n"
       "WAIT #5: nam='SQL*Net message from client' ela= 400 driver id=1 #bytes=1 p3=0 obj#=-1 tim=1850\n"
       "PARSING IN CURSOR #5 len=27 dep=0 uid=1 oct=3 lid=1 tim=1900 hv=222 ad='a2' sqlid='bbbb'\n"
       "select a from t\n"
       "where x = 2\n"
       "END OF STMT\n"
       "EXEC #5:c=10,e=10,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1920\n"
       "WAIT #5: nam='SQL*Net message from client' ela= 50 driver id=1 #bytes=1 p3=0 obj#=-1 tim=1980\n";
  return t;
}

TEST(StatementHeaderHoldTest, AnyLineInsideTheTextGivesTheSameReport) {
  const std::vector<std::string> inserts = {
      "",
      "and y = 3",
      "WAIT #5: nam='db file sequential read' ela= 11 file#=4 block#=13 blocks=1 obj#=77 tim=1405",
      "WAIT #6: nam='db file sequential read' ela= 13 file#=4 block#=14 blocks=1 obj#=78 tim=1405",
      "PARSE #5:c=10,e=10,p=0,cr=0,cu=0,mis=1,r=0,dep=0,og=1,plh=0,tim=1405",
      "EXEC #5:c=10,e=10,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1405",
      "FETCH #6:c=10,e=10,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1405",
      "STAT #5 id=1 cnt=1 pid=0 pos=1 obj=77 op='TABLE ACCESS FULL T (cr=2 pr=1 pw=0 time=20 us)'",
      "ERROR #5:err=1403 tim=1405",
      "XCTEND rlbk=0, rd_only=1, tim=1405",
      "BINDS #5:",
      " Bind#0",
      "where b avl=22 and c = 1",
      "PARSE ERROR #5:len=8 dep=0 uid=1 oct=3 lid=1 tim=1405 err=942\nselect x",
      "PARSING IN CURSOR #6 len=8 dep=0 uid=1 oct=3 lid=1 tim=1405 hv=333 ad='a3' sqlid='cccc'\nselect 1",
      "PARSING IN CURSOR #5 len=27 dep=0 uid=1 oct=3 lid=1 tim=1405 hv=222 ad='a2' sqlid='bbbb'",
      "RPC CALL:PROC(1)",
      "*** SESSION ID:(12.34) 2024-03-05T10:15:02.123456+01:00",
  };
  test::TempDir dir;
  for (bool endInText : {false, true}) {
    for (const std::string& insert : inserts) {
      SCOPED_TRACE((endInText ? "trace ends after: " : "inside the text: ") + insert);
      const std::string path = dir.file("t.trc", interruptedTrace(insert, endInText));
      EXPECT_EQ(reportOf(path, true), reportOf(path, false));
    }
  }
}

TEST(StatementHeaderHoldTest, EveryTraceGivesTheSameReport) {
  QUANTREL_NEED_SHARED_TRACES();
  for (const std::string& path : test::realAndFixtureTracePaths()) {
    SCOPED_TRACE(path);
    EXPECT_EQ(reportOf(path, true), reportOf(path, false));
  }
}

// Read from the trace: the header of 222 finds the cursor's last read (7 us) and SQL*Net
// round trip still under the cursor; the text folds 222 into 111, which gets them. 222 keeps
// no cursor and no waits of its own.
TEST(StatementHeaderHoldTest, TheHeldWaitsOfAFoldedStatementGoToTheFirstStatement) {
  auto rp = test::parseTrace(interruptedTrace("where x = 2", true) + "END OF STMT\n");
  const Sym first = rp->sym("111"), folded = rp->sym("222");
  EXPECT_FALSE(rp->stmtKeys.contains(folded));
  EXPECT_FALSE(rp->waitsByStmt.contains(folded));
  const EventMap* waits = rp->waitsByStmt.find(first);
  ASSERT_NE(waits, nullptr);
  int64_t reads = 0, idle = 0;
  for (const auto& [id, rec] : *waits) {
    const std::string_view name = rp->eventNameById[id];
    if (name == "db file sequential read") reads = rec.ela;
    if (name == "SQL*Net message from client [idle]") idle = rec.ela;
  }
  EXPECT_EQ(reads, 5 + 7);
  EXPECT_EQ(idle, 300);
}

}  // namespace
}  // namespace quantrel
