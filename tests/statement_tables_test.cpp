// Moving a statement key's data: the fold of similar statements, the cursor transfers and
// the merge of sessions neither lose nor double a figure of any per-statement table, also
// when the target key is new and every table has to grow to take it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analysis/resprof.h"
#include "analysis/statement_tables.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

const int64_t kSeqRead = ResProf::hash(std::string_view("db file sequential read"), 0);
const int64_t kFromClient = ResProf::hash(std::string_view("SQL*Net message from client"), 0);

// Files figures under `key` in every table that a statement's data lives in; `base` makes
// the figures of two keys differ, and every figure is a multiple of it.
void fill(ResProf& rp, Sym key, int64_t base) {
  for (SymMap<PEFRecord>* stat : {&rp.parseStat, &rp.execStat, &rp.fetchStat}) {
    PEFRecord& r = (*stat)[key];
    r.c = 3 * base;
    r.e = 5 * base;
    r.selfC = base;
    r.count = 2;
    r.r = static_cast<int32_t>(base);
  }
  rp.firstTimByKey[key] = 1000 + base;
  rp.lastTimByKey[key] = 9000 + base;
  rp.stmtOptGoals[key].add(static_cast<int32_t>(base % 4));
  rp.stmtDepths[key].add(static_cast<int32_t>(base % 3));
  rp.statements[key] = PICRecord{
      .dep = static_cast<int32_t>(base % 3), .oct = 3, .uid = 0, .lid = 0, .sqlid = "sql" + std::to_string(base)};
  rp.stmtText.assign(key, "select " + std::to_string(base) + " from dual");
  rp.stmtKeys[key] = rp.sym(std::to_string(base));
  rp.waitsByStmt[key][kSeqRead] = WRecord{7 * base, 3, base, 4 * base};
  rp.waitsByStmt[key][kFromClient] = WRecord{11 * base, 1, 11 * base, 11 * base};
  for (SymMap<DetailMap>* t :
       {&rp.readStat, &rp.datafileStat, &rp.spareSomeStat, &rp.latchStat, &rp.enqueueStat, &rp.pxStat})
    (*t)[key]["d" + std::to_string(base)] = WRecord{2 * base, 2, base, base};
  rp.objStat[key][{51, kSeqRead}] = WRecord{7 * base, 3, base, 4 * base};
  rp.stmtBindSets[key][base] = BindSetData{4, base, 2 * base};
  rp.bindSetCE[key] = CE4BindSet{base, 3 * base};
  rp.sqlNetBuckets[key][kFromClient] = {base, base};
}

// Every figure of the summed tables, added over all statement keys, by table and field.
using Totals = std::map<std::string, int64_t>;

Totals totalsOf(const ResProf& rp) {
  Totals t;
  auto calls = [&](const char* name, const SymMap<PEFRecord>& stat) {
    stat.forEach([&](Sym, const PEFRecord& r) {
      t[std::string(name) + ".c"] += r.c;
      t[std::string(name) + ".e"] += r.e;
      t[std::string(name) + ".selfC"] += r.selfC;
      t[std::string(name) + ".count"] += r.count;
      t[std::string(name) + ".r"] += r.r;
    });
  };
  calls("parse", rp.parseStat);
  calls("exec", rp.execStat);
  calls("fetch", rp.fetchStat);
  auto events = [&](const std::string& name, const EventMap& m) {
    for (const auto& [id, w] : m) {
      t[name + ".ela"] += w.ela;
      t[name + ".count"] += w.count;
    }
  };
  rp.waitsByStmt.forEach([&](Sym, const EventMap& m) { events("waits", m); });
  const std::pair<const char*, const SymMap<DetailMap>*> details[] = {
      {"read", &rp.readStat},   {"datafile", &rp.datafileStat}, {"spare", &rp.spareSomeStat},
      {"latch", &rp.latchStat}, {"enqueue", &rp.enqueueStat},   {"px", &rp.pxStat}};
  for (const auto& detail : details) {
    const std::string name = detail.first;
    detail.second->forEach([&](Sym, const DetailMap& m) {
      for (const auto& [k, w] : m) {
        t[name + ".ela"] += w.ela;
        t[name + ".count"] += w.count;
      }
    });
  }
  rp.objStat.forEach([&](Sym, const ObjEventMap& objects) {
    for (const auto& [k, w] : objects) {
      t["objects.ela"] += w.ela;
      t["objects.count"] += w.count;
    }
  });
  rp.stmtBindSets.forEach([&](Sym, const auto& sets) {
    for (const auto& [id, d] : sets) {
      t["bindsets.count"] += d.count;
      t["bindsets.e"] += d.e;
    }
  });
  rp.bindSetCE.forEach([&](Sym, const CE4BindSet& ce) { t["bindSetCE.e"] += ce.e; });
  rp.sqlNetBuckets.forEach([&](Sym, const auto& lists) {
    for (const auto& [id, list] : lists) t["heldBuckets"] += static_cast<int64_t>(list.size());
  });
  return t;
}

Totals operator+(Totals a, const Totals& b) {
  for (const auto& [k, v] : b) a[k] += v;
  return a;
}

// Whether `key` has an entry in one of the summed tables.
bool holdsFigures(const ResProf& rp, Sym key) {
  for (const SymMap<PEFRecord>* stat : {&rp.parseStat, &rp.execStat, &rp.fetchStat})
    if (stat->contains(key)) return true;
  for (const SymMap<DetailMap>* t :
       {&rp.readStat, &rp.datafileStat, &rp.spareSomeStat, &rp.latchStat, &rp.enqueueStat, &rp.pxStat})
    if (t->contains(key)) return true;
  return rp.waitsByStmt.contains(key) || rp.objStat.contains(key) || rp.stmtBindSets.contains(key) ||
         rp.bindSetCE.contains(key) || rp.sqlNetBuckets.contains(key);
}

// A statement with figures of its own, and a second key; `newTarget` interns the second
// key only after many others, so that no table has room for it when the data moves.
struct TwoKeys {
  std::unique_ptr<ResProf> rp = test::makeResProf();
  Sym from = rp->sym("1111");
  Sym to = kNoSym;

  explicit TwoKeys(bool newTarget) {
    fill(*rp, from, 10);
    if (newTarget) {
      for (int i = 0; i < 500; ++i) rp->sym("filler-" + std::to_string(i));
      to = rp->sym("2222");
    } else {
      to = rp->sym("2222");
      fill(*rp, to, 200);
    }
  }
};

TEST(StatementTables, FoldedStatementHandsOverEveryFigureOnce) {
  for (bool newTarget : {false, true}) {
    SCOPED_TRACE(newTarget ? "target without data" : "target with data of its own");
    TwoKeys k(newTarget);
    ResProf& rp = *k.rp;
    const Totals before = totalsOf(rp);

    moveKeyData(rp, k.from, k.to, KeyMove::Fold);

    EXPECT_EQ(totalsOf(rp), before);
    EXPECT_FALSE(holdsFigures(rp, k.from));
    // The folded key stops being a statement of its own, but keeps its attributes and
    // depths (they do not add up).
    EXPECT_FALSE(rp.stmtKeys.contains(k.from));
    EXPECT_FALSE(rp.stmtText.contains(k.from));
    EXPECT_EQ(rp.statements.find(k.from)->sqlid, "sql10");
    EXPECT_TRUE(rp.stmtDepths.find(k.from)->contains(1));
    // The first statement's span covers both, its sets hold both.
    EXPECT_EQ(*rp.firstTimByKey.find(k.to), 1010);
    EXPECT_EQ(*rp.lastTimByKey.find(k.to), newTarget ? 9010 : 9200);
    EXPECT_TRUE(rp.stmtDepths.find(k.to)->contains(1));
    EXPECT_TRUE(rp.stmtOptGoals.find(k.to)->contains(2));
    if (!newTarget) {
      EXPECT_TRUE(rp.stmtDepths.find(k.to)->contains(2));
      EXPECT_TRUE(rp.stmtOptGoals.find(k.to)->contains(0));
      EXPECT_EQ(*rp.stmtText.find(k.to), "select 200 from dual");
    }
    // Records of one detail or event key add by the wait rule.
    const WRecord& w = rp.waitsByStmt.find(k.to)->at(kSeqRead);
    EXPECT_EQ(w.ela, newTarget ? 70 : 1470);
    EXPECT_EQ(w.count, newTarget ? 3 : 6);
    EXPECT_EQ(w.minEla, 10);
    EXPECT_EQ(w.maxEla, newTarget ? 40 : 800);
    EXPECT_EQ(rp.readStat.find(k.to)->at("d10").ela, 20);
    EXPECT_EQ(rp.execStat.find(k.to)->count, newTarget ? 2 : 4);
  }
}

TEST(StatementTables, CursorTransfersMoveCallsAndWaitsIntact) {
  for (bool newTarget : {false, true}) {
    SCOPED_TRACE(newTarget ? "target without data" : "target with data of its own");
    TwoKeys k(newTarget);
    ResProf& rp = *k.rp;
    const Totals before = totalsOf(rp);

    // Waits add: every wait figure is still there once, now under the statement.
    moveKeyData(rp, k.from, k.to, KeyMove::CursorWaits);
    Totals after = totalsOf(rp);
    for (const char* name : {"waits.ela", "read.count", "px.ela", "objects.ela", "objects.count"})
      EXPECT_EQ(after[name], before.at(name)) << name;
    EXPECT_FALSE(rp.waitsByStmt.contains(k.from));
    EXPECT_FALSE(rp.objStat.contains(k.from));
    EXPECT_EQ(rp.datafileStat.find(k.to)->at("d10").count, 2);
    EXPECT_EQ(rp.objStat.find(k.to)->at({51, kSeqRead}).ela, newTarget ? 70 : 1470);
    // The call data waits for its own transfer.
    EXPECT_EQ(rp.fetchStat.find(k.from)->c, 30);

    // Calls replace: the statement's records become the cursor's.
    moveKeyData(rp, k.from, k.to, KeyMove::CursorCalls);
    for (const SymMap<PEFRecord>* stat : {&rp.parseStat, &rp.execStat, &rp.fetchStat}) {
      EXPECT_FALSE(stat->contains(k.from));
      EXPECT_EQ(stat->find(k.to)->c, 30);
      EXPECT_EQ(stat->find(k.to)->count, 2);
    }
    EXPECT_EQ(*rp.firstTimByKey.find(k.to), 1010);
    EXPECT_EQ(*rp.lastTimByKey.find(k.to), 9010);
    EXPECT_EQ(rp.stmtBindSets.find(k.to)->count(200), 0u);
    EXPECT_EQ(rp.stmtBindSets.find(k.to)->at(10).count, 4);
    EXPECT_FALSE(rp.stmtKeys.contains(k.from));
  }
}

// The events of a key's wait table, in the table's order, with their elapsed times.
std::vector<std::pair<int64_t, int64_t>> eventsOf(const EventMap* m) {
  std::vector<std::pair<int64_t, int64_t>> v;
  if (m)
    for (const auto& [id, w] : *m) v.emplace_back(id, w.ela);
  return v;
}

// A statement's object statistics as its objects in the order met, each with its events
// (id, elapsed time) in the order met.
using ObjEvents = std::vector<std::pair<int64_t, std::vector<std::pair<int64_t, int64_t>>>>;
ObjEvents objectsOf(const ObjEventMap* m) {
  ObjEvents v;
  if (m)
    for (const auto& [k, w] : *m) {
      auto it = std::find_if(v.begin(), v.end(), [&](const auto& o) { return o.first == k.obj; });
      if (it == v.end()) it = v.insert(v.end(), {k.obj, {}});
      it->second.emplace_back(k.event, w.ela);
    }
  return v;
}

// A cursor's waits move to its statement again and again: the statement's tables keep the
// order in which it met its events and objects, a key new to a table takes the waits as
// they are, and the cursor starts each round empty, whatever the last round left behind.
TEST(StatementTables, RepeatedWaitMovesKeepOrderAndStartTheCursorEmpty) {
  const int64_t kScattered = ResProf::hash(std::string_view("db file scattered read"), 0);
  const int64_t kLatch = ResProf::hash(std::string_view("latch free"), 0);
  auto rp = test::makeResProf();
  const Sym cursor = rp->sym("Cursor #3"), stmt = rp->sym("1111"), fresh = rp->sym("2222");
  rp->waitsByStmt[stmt][kSeqRead].addWait(5);
  rp->objStat[stmt][{51, kSeqRead}].addWait(5);
  rp->readStat[stmt]["1"].addWait(5);

  // Round one: a new event, one the statement knows, a new object and a new read size.
  rp->waitsByStmt[cursor][kScattered].addWait(20);
  rp->waitsByStmt[cursor][kSeqRead].addWait(7);
  rp->objStat[cursor][{77, kScattered}].addWait(20);
  rp->objStat[cursor][{51, kSeqRead}].addWait(7);
  rp->readStat[cursor]["16"].addWait(20);
  moveKeyData(*rp, cursor, stmt, KeyMove::CursorWaits);
  using Events = std::vector<std::pair<int64_t, int64_t>>;
  EXPECT_EQ(eventsOf(rp->waitsByStmt.find(stmt)), (Events{{kSeqRead, 12}, {kScattered, 20}}));
  ASSERT_TRUE(rp->objStat.contains(stmt));
  const ObjEvents objects = objectsOf(rp->objStat.find(stmt));
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].first, 51);
  EXPECT_EQ(objects[0].second, (Events{{kSeqRead, 12}}));
  EXPECT_EQ(objects[1].second, (Events{{kScattered, 20}}));
  EXPECT_EQ(rp->readStat.find(stmt)->at("16").count, 1);
  EXPECT_EQ(rp->readStat.find(stmt)->at("1").count, 1);
  EXPECT_FALSE(rp->waitsByStmt.contains(cursor));
  EXPECT_FALSE(rp->objStat.contains(cursor));

  // Round two, into a key that has no waits yet: it gets exactly this round's waits.
  rp->waitsByStmt[cursor][kLatch].addWait(3);
  rp->objStat[cursor][{9, kLatch}].addWait(3);
  EXPECT_EQ(eventsOf(rp->waitsByStmt.find(cursor)), (Events{{kLatch, 3}}));
  EXPECT_EQ(objectsOf(rp->objStat.find(cursor)).size(), 1u);
  moveKeyData(*rp, cursor, fresh, KeyMove::CursorWaits);
  EXPECT_EQ(eventsOf(rp->waitsByStmt.find(fresh)), (Events{{kLatch, 3}}));
  EXPECT_EQ(objectsOf(rp->objStat.find(fresh)), (ObjEvents{{9, Events{{kLatch, 3}}}}));

  // Round three, back to the first statement: the cursor's table held nothing of the
  // earlier rounds, and neither statement lost or gained anything from the other.
  rp->waitsByStmt[cursor][kScattered].addWait(1);
  EXPECT_EQ(eventsOf(rp->waitsByStmt.find(cursor)), (Events{{kScattered, 1}}));
  moveKeyData(*rp, cursor, stmt, KeyMove::CursorWaits);
  EXPECT_EQ(eventsOf(rp->waitsByStmt.find(stmt)), (Events{{kSeqRead, 12}, {kScattered, 21}}));
  EXPECT_EQ(eventsOf(rp->waitsByStmt.find(fresh)), (Events{{kLatch, 3}}));
  EXPECT_EQ(objectsOf(rp->objStat.find(stmt)).size(), 2u);
  EXPECT_EQ(objectsOf(rp->objStat.find(fresh)).size(), 1u);
}

// A cursor's waits added to a statement whose events lie in the same order, in part, in
// another order, or beyond the cursor's: every event is added to its own entry, whatever
// position it holds, and events new to the statement follow its own in the cursor's order.
// Event ids here are small numbers; each wait of event n lasts n (statement) or 100 * n
// (cursor), so a figure added to the wrong entry shows.
TEST(StatementTables, WaitMovesAddEachEventToItsOwnEntryWhateverItsPosition) {
  struct Case {
    const char* name;
    std::vector<int64_t> statement, cursor;
    std::vector<std::pair<int64_t, int64_t>> expected;  // event, elapsed time
  };
  const std::vector<Case> cases = {
      {"same order", {1, 2, 3}, {1, 2, 3}, {{1, 101}, {2, 202}, {3, 303}}},
      {"same order, fewer", {1, 2, 3}, {1, 2}, {{1, 101}, {2, 202}, {3, 3}}},
      {"swapped", {1, 2, 3}, {2, 1, 3}, {{1, 101}, {2, 202}, {3, 303}}},
      {"shifted by one", {1, 2, 3}, {4, 1, 2}, {{1, 101}, {2, 202}, {3, 3}, {4, 400}}},
      {"new in between", {1, 2}, {1, 5, 2}, {{1, 101}, {2, 202}, {5, 500}}},
      {"longer than the statement", {1}, {1, 2, 3}, {{1, 101}, {2, 200}, {3, 300}}},
      {"reversed, beyond the index size",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
       {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 12},
       {{1, 101},
        {2, 202},
        {3, 303},
        {4, 404},
        {5, 505},
        {6, 606},
        {7, 707},
        {8, 808},
        {9, 909},
        {10, 1010},
        {11, 1111},
        {12, 1200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rp = test::makeResProf();
    const Sym cursor = rp->sym("Cursor #7"), stmt = rp->sym("3333");
    for (int64_t id : c.statement) {
      rp->waitsByStmt[stmt][id].addWait(id);
      rp->objStat[stmt][{id % 3, id}].addWait(id);
    }
    for (int64_t id : c.cursor) {
      rp->waitsByStmt[cursor][id].addWait(100 * id);
      rp->objStat[cursor][{id % 3, id}].addWait(100 * id);
    }
    moveKeyData(*rp, cursor, stmt, KeyMove::CursorWaits);
    EXPECT_EQ(eventsOf(rp->waitsByStmt.find(stmt)), c.expected);
    std::vector<std::pair<int64_t, int64_t>> objects;
    for (const auto& [k, w] : *rp->objStat.find(stmt)) {
      EXPECT_EQ(k.obj, k.event % 3);
      objects.emplace_back(k.event, w.ela);
    }
    EXPECT_EQ(objects, c.expected);
    EXPECT_FALSE(rp->waitsByStmt.contains(cursor));
  }
}

TEST(StatementTables, MergeAddsEverySessionsFiguresOnce) {
  // Two sessions of one trace: a statement that both ran, one that only each ran, and
  // symbol ids that differ between the objects.
  auto main = test::makeResProf();
  auto other = test::makeResProf();
  for (int i = 0; i < 9; ++i) other->sym("filler-" + std::to_string(i));
  fill(*main, main->sym("500"), 10);
  fill(*main, main->sym("600"), 20);
  fill(*other, other->sym("600"), 30);
  fill(*other, other->sym("700"), 40);
  // The parse state of a finished parse is settled before a merge; the merge never reads it.
  for (ResProf* rp : {main.get(), other.get()}) {
    rp->bindSetCE.clear();
    rp->sqlNetBuckets.clear();
  }
  const Totals expected = totalsOf(*main) + totalsOf(*other);

  main->joinResProfData(*other);

  EXPECT_EQ(totalsOf(*main), expected);
  const Sym both = main->sym("600"), onlyOther = main->sym("700");
  EXPECT_EQ(main->waitsByStmt.find(both)->at(kSeqRead).count, 6);
  EXPECT_EQ(main->waitsByStmt.find(onlyOther)->at(kSeqRead).ela, 280);
  EXPECT_EQ(*main->firstTimByKey.find(both), 1020);
  EXPECT_EQ(*main->lastTimByKey.find(both), 9030);
  // The statement that both ran keeps the main session's text; the other's arrives whole.
  EXPECT_EQ(*main->stmtText.find(both), "select 20 from dual");
  EXPECT_EQ(*main->stmtText.find(onlyOther), "select 40 from dual");
  EXPECT_EQ(main->name(*main->stmtKeys.find(onlyOther)), "40");
}

}  // namespace
}  // namespace quantrel
