// Call-graph accumulation: which statement's calls become the children of which, with
// cumulative and self elapsed time and calls per edge, and the roots made at the end.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

struct Edge {
  int32_t dep;
  std::string stmt, parent;
  int64_t total, self;
  int32_t calls;
  bool operator==(const Edge&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Edge& e) {
  return os << "{" << e.dep << ", " << e.stmt << ", " << e.parent << ": " << e.total << ", " << e.self << ", "
            << e.calls << "}";
}

// The graph as a sorted list, so that tests compare it whole.
std::vector<Edge> edges(const ResProf& rp) {
  std::vector<Edge> out;
  for (const auto& [k, v] : rp.callGraph)
    out.push_back(
        {k.dep, std::string(rp.name(k.stmtKey)), std::string(rp.name(k.parentKey)), v.totalEla, v.selfEla, v.calls});
  std::sort(out.begin(), out.end(), [](const Edge& a, const Edge& b) {
    return std::tie(a.dep, a.stmt, a.parent) < std::tie(b.dep, b.stmt, b.parent);
  });
  return out;
}

// The children of a statement at a depth, as "dep/stmt" texts, sorted.
std::vector<std::string> children(ResProf& rp, int32_t dep, std::string_view key) {
  std::vector<std::string> out;
  auto it = rp.callGraphChildren.find(CGChildrenKey{dep, rp.sym(key)});
  if (it == rp.callGraphChildren.end()) return out;
  for (const CGDataKey& e : it->second) {
    EXPECT_EQ(rp.name(e.parentKey), key);
    out.push_back(std::to_string(e.dep) + "/" + std::string(rp.name(e.stmtKey)));
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct CGCall {
  int64_t ela;
  const char* key;
  int32_t dep;
  int32_t prevDep;
  CallKind type;
};
struct CGCase {
  const char* name;
  std::vector<CGCall> calls;
  std::vector<Edge> graph;  // after the end-of-trace fold, sorted by (dep, stmt, parent)
};

TEST(CallGraphTest, EdgesAndRootsOfCallSequences) {
  const CGCase cases[] = {
      {"child then parent",
       {{30, "S2", 1, -1, CallKind::Exec}, {100, "S1", 0, 1, CallKind::Exec}},
       {{0, "S1", "n/a", 100, 70, 1}, {1, "S2", "S1", 30, 30, 1}}},
      {"two calls of one child",
       {{10, "S2", 1, -1, CallKind::Exec}, {20, "S2", 1, 1, CallKind::Fetch}, {100, "S1", 0, 1, CallKind::Exec}},
       {{0, "S1", "n/a", 100, 70, 1}, {1, "S2", "S1", 30, 30, 2}}},
      {"three levels",
       {{5, "S3", 2, -1, CallKind::Exec}, {20, "S2", 1, 2, CallKind::Exec}, {100, "S1", 0, 1, CallKind::Exec}},
       {{0, "S1", "n/a", 100, 80, 1}, {1, "S2", "S1", 20, 15, 1}, {2, "S3", "S2", 5, 5, 1}}},
      // Only the one level of the previous call is tied: the depth-2 statement becomes a
      // child of the depth-0 statement.
      {"depth falls by two",
       {{5, "S3", 2, -1, CallKind::Exec}, {100, "S1", 0, 2, CallKind::Exec}},
       {{0, "S1", "n/a", 100, 95, 1}, {2, "S3", "S1", 5, 5, 1}}},
      {"parent never came", {{30, "S2", 1, -1, CallKind::Exec}}, {{1, "S2", "n/a", 30, 30, 1}}},
      {"a statement at two depths",
       {{50, "S1", 0, -1, CallKind::Exec}, {30, "S2", 1, 0, CallKind::Exec}, {7, "S1", 1, 1, CallKind::Parse}},
       {{0, "S1", "n/a", 50, 50, 1}, {1, "S1", "n/a", 7, 7, 1}, {1, "S2", "n/a", 30, 30, 1}}},
      // A STAT settlement ties the pending children but is no call itself.
      {"stat line",
       {{30, "S2", 1, -1, CallKind::Exec}, {0, "S1", 0, 1, CallKind::Stat}},
       {{0, "S1", "n/a", 0, -30, 0}, {1, "S2", "S1", 30, 30, 1}}},
      {"repeated calls without recursion",
       {{10, "S1", 0, -1, CallKind::Exec}, {20, "S1", 0, 0, CallKind::Fetch}, {30, "S1", 0, 0, CallKind::Fetch}},
       {{0, "S1", "n/a", 60, 60, 3}}},
      {"LOB calls count",
       {{4, "Cursor #0", 0, -1, CallKind::Lob}, {6, "Cursor #0", 0, 0, CallKind::Lob}},
       {{0, "Cursor #0", "n/a", 10, 10, 2}}},
  };
  for (const CGCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    ResProf rp;
    for (const CGCall& c : tc.calls) rp.calcCGData(c.ela, rp.sym(c.key), c.dep, c.prevDep, c.type);
    rp.foldCallGraph();
    EXPECT_EQ(edges(rp), tc.graph);
    EXPECT_TRUE(rp.cgPending.empty());
  }
}

TEST(CallGraphTest, ChildrenSetsHoldTheEdgesOfTheCallerButNoRoots) {
  ResProf rp;
  rp.calcCGData(5, rp.sym("S3"), 2, -1, CallKind::Exec);
  rp.calcCGData(20, rp.sym("S2"), 1, 2, CallKind::Exec);
  rp.calcCGData(9, rp.sym("S4"), 1, 1, CallKind::Exec);
  rp.calcCGData(100, rp.sym("S1"), 0, 1, CallKind::Exec);
  rp.foldCallGraph();
  EXPECT_EQ(children(rp, 0, "S1"), (std::vector<std::string>{"1/S2", "1/S4"}));
  EXPECT_EQ(children(rp, 1, "S2"), (std::vector<std::string>{"2/S3"}));
  EXPECT_TRUE(children(rp, 1, "S4").empty());
  // Roots are in no children set.
  for (const auto& [k, set] : rp.callGraphChildren)
    for (const CGDataKey& e : set) EXPECT_NE(e.parentKey, rp.symNA);
}

TEST(CallGraphTest, PendingDepthsAndStatementsStayInStepUntilTheFold) {
  ResProf rp;
  rp.calcCGData(5, rp.sym("S3"), 2, -1, CallKind::Exec);
  rp.calcCGData(6, rp.sym("S3"), 2, 2, CallKind::Exec);
  rp.calcCGData(7, rp.sym("S2"), 2, 2, CallKind::Exec);
  ASSERT_EQ(rp.cgDepthStmts.count(2), 1u);
  EXPECT_EQ(rp.cgDepthStmts[2].size(), 2u);
  EXPECT_EQ(rp.cgPending.size(), 2u);
  EXPECT_EQ(rp.cgDepthEla[2], 18);
  rp.calcCGData(100, rp.sym("S1"), 1, 2, CallKind::Exec);
  EXPECT_EQ(rp.cgDepthStmts.count(2), 0u);
  EXPECT_EQ(rp.cgDepthEla[2], 0);
  EXPECT_EQ(rp.cgPending.size(), 1u);
}

TEST(CallGraphTraceTest, CallGraphOfATraceWithADepthSkip) {
  auto rp = test::parseTrace(test::readFile(test::dataPath("calls_self_time.trc")));
  // Calls (elapsed, depth): 1003 (6, 2), 1002 (25, 1), 1001 (120, 0), 1003 (8, 2),
  // 1001 (60, 0), 1002 (40, 1).
  const std::vector<Edge> expected = {
      // clang-format off
      {0, "1001", "n/a", 180, 147, 2},  // 120 - 25, then 60 - 8
      {1, "1002", "1001", 25, 19, 1},
      {1, "1002", "n/a", 40, 40, 1},    // no caller after it
      {2, "1003", "1001", 8, 8, 1},     // depth skip: tied to the depth-0 call
      {2, "1003", "1002", 6, 6, 1},
  };
  // clang-format on
  EXPECT_EQ(edges(*rp), expected);
  EXPECT_EQ(children(*rp, 0, "1001"), (std::vector<std::string>{"1/1002", "2/1003"}));
  EXPECT_EQ(children(*rp, 1, "1002"), (std::vector<std::string>{"2/1003"}));
}

// What the reader hands to the accumulation: LOB calls as depth-0 calls of "Cursor #0",
// RPC executions at the reader's depth under their pseudo statement, and the STAT line
// that settles a pending SYS recursive call as a call of the plan's statement that ties
// the recursive statement to it without counting a call.
TEST(CallGraphTraceTest, LobRpcAndSettlingStatLinesReachTheCallGraph) {
  const std::string kSettle =
      "PARSING IN CURSOR #1 len=13 dep=0 uid=5 oct=47 lid=5 tim=1000 hv=10 ad='a1' sqlid='s1'\n"
      "begin p; end;\n"
      "END OF STMT\n"
      "EXEC #1:c=90,e=100,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=1100\n"
      "PARSING IN CURSOR #2 len=21 dep=1 uid=UID oct=3 lid=0 tim=1110 hv=20 ad='a2' sqlid='s2'\n"
      "select obj# from obj$\n"
      "END OF STMT\n"
      "EXEC #2:c=20,e=30,p=0,cr=1,cu=0,mis=0,r=1,dep=1,og=4,plh=0,tim=1140\n"
      "STAT #1 id=1 cnt=1 pid=0 pos=1 obj=0 op='SORT AGGREGATE (cr=3 pr=1 pw=0 time=55 us)'\n";
  auto withUid = [&](const char* uid) {
    std::string t = kSettle;
    t.replace(t.find("UID"), 3, uid);
    return t;
  };
  struct Case {
    const char* name;
    std::string trace;
    std::vector<Edge> graph;
  };
  const Case cases[] = {
      // PARSE 100, EXEC 250, FETCH 1000 of 333; LOBREAD 900 and 1100.
      // clang-format off
      {"LOB calls", test::readFile(test::dataPath("flat_lob.trc")),
       {{0, "333", "n/a", 1350, 1350, 3}, {0, "Cursor #0", "n/a", 2000, 2000, 2}}},
      // EXEC of 77 (1); PROC1 executed twice (20 and 6), PROC2 once (1); PROC3 never
      // closed its text and has no execution.
      {"RPC executions", test::readFile(test::dataPath("stmt_rpc.trc")),
       {{0, "77", "n/a", 1, 1, 1}, {0, "rpc/000000", "n/a", 26, 26, 2}, {0, "rpc/000001", "n/a", 1, 1, 1}}},
      {"STAT line after a SYS recursive call", withUid("0"),
       {{0, "10", "n/a", 100, 70, 1}, {1, "20", "10", 30, 30, 1}}},
      // Not SYS: nothing settles, the recursive call waits for a caller that never comes.
      {"STAT line after a user's recursive call", withUid("5"),
       {{0, "10", "n/a", 100, 100, 1}, {1, "20", "n/a", 30, 30, 1}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rp = test::parseTrace(c.trace);
    EXPECT_EQ(edges(*rp), c.graph);
    EXPECT_TRUE(rp->cgPending.empty());
  }
}

TEST(CallGraphTraceTest, NothingIsAccumulatedWithoutTheSection) {
  auto rp = test::makeResProf();
  rp->sectionsToDisplay.erase("callgraph");
  rp->parseString(test::readFile(test::dataPath("calls_self_time.trc")));
  EXPECT_TRUE(rp->callGraph.empty());
  EXPECT_TRUE(rp->cgDepthStmts.empty());
}

}  // namespace
}  // namespace quantrel
