// Wait events and wait details: event ids, wait records, histogram buckets (and the
// buckets held back for SQL*Net-from events), the read, datafile, latch, enqueue and
// parallel-execution keys, and the object statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

using test::waitLine;

int64_t idOf(std::string_view name) { return ResProf::hash(name, 0); }

struct Fixture {
  std::unique_ptr<ResProf> rp = test::makeResProf();
  Sym key = rp->sym("Cursor #5");

  const WRecord* record(std::string_view event) {
    const EventMap* m = rp->waitsByStmt.find(key);
    if (!m) return nullptr;
    auto it = m->find(idOf(event));
    return it == m->end() ? nullptr : &it->second;
  }
  const WRecord* detail(SymMap<DetailMap>& table, std::string_view detailKey) {
    const DetailMap* m = table.find(key);
    if (!m) return nullptr;
    auto it = m->find(detailKey);
    return it == m->end() ? nullptr : &it->second;
  }
  int64_t histCount(std::string_view event, int64_t bucket) {
    auto e = rp->eventHistogram.find(idOf(event));
    if (e == rp->eventHistogram.end()) return 0;
    auto b = e->second.find(bucket);
    return b == e->second.end() ? 0 : b->second;
  }
  const HeldBuckets* held(std::string_view event) {
    auto* m = rp->sqlNetBuckets.find(key);
    if (!m) return nullptr;
    auto it = m->find(idOf(event));
    return it == m->end() ? nullptr : &it->second;
  }
};

// Events whose names have the same length (or lengths eight apart) take turns, as the
// SQL*Net pairs do: each wait must land on its own event, never on the one met just before.
TEST(WaitEventsTest, EventsOfEqualNameLengthsInTurnKeepTheirOwnWaits) {
  Fixture f;
  const struct {
    std::string_view name;
    int64_t ela;
  } waits[] = {{"aaaa", 1}, {"bbbb", 10}, {"aaaa", 100}, {"cccccccccccc", 1000}, {"bbbb", 10000}, {"aaaa", 100000}};
  for (const auto& w : waits) f.rp->processWAIT(waitLine(w.name, w.ela), f.key);
  const struct {
    std::string_view name;
    int64_t ela;
    int32_t count;
  } want[] = {{"aaaa", 100101, 3}, {"bbbb", 10010, 2}, {"cccccccccccc", 1000, 1}};
  for (const auto& e : want) {
    const WRecord* r = f.record(e.name);
    ASSERT_NE(r, nullptr) << e.name;
    EXPECT_EQ(r->ela, e.ela) << e.name;
    EXPECT_EQ(r->count, e.count) << e.name;
  }
}

// Runs of waits on one cursor, broken by another cursor (one whose token starts like the
// first): each WAIT line is filed under its own cursor's interim key.
TEST(WaitEventsTest, WaitLinesOnAlternatingCursorsGoToTheirOwnCursor) {
  Fixture f;
  const std::string_view lines[] = {
      "WAIT #1: nam='db file sequential read' ela= 1 file#=4 block#=1 blocks=1 obj#=-1 tim=10",
      "WAIT #1: nam='db file sequential read' ela= 2 file#=4 block#=2 blocks=1 obj#=-1 tim=20",
      "WAIT #12: nam='db file sequential read' ela= 40 file#=4 block#=3 blocks=1 obj#=-1 tim=30",
      "WAIT #1: nam='db file sequential read' ela= 8 file#=4 block#=4 blocks=1 obj#=-1 tim=40",
  };
  for (std::string_view l : lines) EXPECT_TRUE(f.rp->onWaitLine(l)) << l;
  // Until a call of the cursor names their statement, the waits wait in the cursor's list.
  const struct {
    std::string_view token;
    std::vector<int64_t> elas;
  } want[] = {{"1", {1, 2, 8}}, {"12", {40}}};
  for (const auto& c : want) {
    const std::vector<PendingWait>* log = f.rp->pendingWaitsOf(f.rp->sym(c.token));
    ASSERT_NE(log, nullptr) << c.token;
    std::vector<int64_t> elas;
    for (const PendingWait& p : *log) {
      EXPECT_EQ(p.id, idOf("db file sequential read")) << c.token;
      elas.push_back(p.ela);
    }
    EXPECT_EQ(elas, c.elas) << c.token;
  }
}

TEST(WaitEventsTest, EventIdsAreRegisteredOnceBothWays) {
  Fixture f;
  size_t before = f.rp->eventIdByName.size();
  f.rp->processWAIT(waitLine("db file sequential read", 10), f.key);
  f.rp->processWAIT(waitLine("db file sequential read", 20), f.key);
  const int64_t id = idOf("db file sequential read");
  EXPECT_EQ(f.rp->eventIdByName.size(), before + 1);
  EXPECT_EQ(f.rp->eventIdByName["db file sequential read"], id);
  EXPECT_EQ(f.rp->eventNameById[id], "db file sequential read");
  EXPECT_TRUE(f.rp->sqlNetFromEvents.empty());
}

TEST(WaitEventsTest, SqlNetFromEventsAreTheLongerNamesWithThePrefix) {
  struct Case {
    const char* name;
    bool sqlNetFrom;
  } cases[] = {
      // clang-format off
      {"SQL*Net message from client", true},
      {"SQL*Net message from dblink", true},
      {"SQL*Net message from ", false},  // exactly the prefix: not longer than it
      {"SQL*Net message to client", false},
      {"SQL*Net more data from client", false},
      {"sql*net message from client", false},  // the comparison is case-sensitive
  };
  // clang-format on
  for (const Case& c : cases) {
    Fixture f;
    f.rp->processWAIT(waitLine(c.name, 7), f.key);
    EXPECT_EQ(f.rp->sqlNetFromEvents.count(idOf(c.name)) == 1, c.sqlNetFrom) << c.name;
    if (c.sqlNetFrom) {
      EXPECT_EQ(f.rp->sqlNetFromEvents[idOf(c.name)], c.name);
    }
  }
}

TEST(WaitEventsTest, RecordSumsCountsAndExtremes) {
  Fixture f;
  f.rp->processWAIT(waitLine("log file sync", 5), f.key);
  f.rp->processWAIT(waitLine("log file sync", 9), f.key);
  f.rp->processWAIT(waitLine("log file sync", 7), f.key);
  const WRecord* r = f.record("log file sync");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->ela, 21);
  EXPECT_EQ(r->count, 3);
  EXPECT_EQ(r->minEla, 5);
  EXPECT_EQ(r->maxEla, 9);
  // Another key gets its own record.
  Sym other = f.rp->sym("Cursor #6");
  f.rp->processWAIT(waitLine("log file sync", 100), other);
  EXPECT_EQ(f.record("log file sync")->count, 3);
  EXPECT_EQ(f.rp->waitsByStmt.find(other)->at(idOf("log file sync")).ela, 100);
}

TEST(WaitEventsTest, HistogramCountsAtOnceButHoldsSqlNetFromBucketsBack) {
  Fixture f;
  f.rp->processWAIT(waitLine("db file sequential read", 700), f.key);
  f.rp->processWAIT(waitLine("db file sequential read", 600), f.key);
  f.rp->processWAIT(waitLine("SQL*Net message to client", 3), f.key);
  f.rp->processWAIT(waitLine("SQL*Net message from client", 900), f.key);
  f.rp->processWAIT(waitLine("SQL*Net message from client", 5000), f.key);
  f.rp->processWAIT(waitLine("SQL*Net message from client", 1), f.key);

  EXPECT_EQ(f.histCount("db file sequential read", 512), 2);
  EXPECT_EQ(f.histCount("SQL*Net message to client", 2), 1);
  EXPECT_EQ(f.rp->eventHistogram.count(idOf("SQL*Net message from client")), 0u);
  const HeldBuckets* h = f.held("SQL*Net message from client");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::vector<int64_t>(h->begin(), h->end()),
            (std::vector<int64_t>{512, 4096, 1}));  // one per wait, in trace order
  // The record itself is kept as for any event.
  EXPECT_EQ(f.record("SQL*Net message from client")->ela, 5901);
}

TEST(WaitEventsTest, HistogramModeNoneCountsNoBucketButKeepsEverythingElse) {
  Fixture f;
  f.rp->histogramMode = HistogramMode::None;
  f.rp->processWAIT(waitLine("db file scattered read", 40, "5", "1", "16", 77), f.key);
  f.rp->processWAIT(waitLine("SQL*Net message from client", 900), f.key);
  EXPECT_TRUE(f.rp->eventHistogram.empty());
  EXPECT_TRUE(f.rp->sqlNetBuckets.empty());
  EXPECT_EQ(f.record("db file scattered read")->count, 1);
  EXPECT_EQ(f.record("SQL*Net message from client")->count, 1);
  EXPECT_NE(f.detail(f.rp->readStat, "16"), nullptr);
  EXPECT_TRUE(f.rp->objStat.contains(f.key));
}

// Which detail table a wait reaches, and under which key.
TEST(WaitDetailsTest, EventNameChoosesTableAndKey) {
  enum Table { None, Read, Latch, Enqueue, Px };
  struct Case {
    const char* name;
    const char* p1;
    const char* p2;
    const char* p3;
    Table table;
    const char* key;  // read: the p3 key (the datafile key is p1)
  } cases[] = {
      // clang-format off
      {"db file scattered read", "5", "1234", "16", Read, "16"},
      {"db file sequential read", "08", "99", "1", Read, "1"},
      {"direct path read", "7", "0", "128", Read, "128"},
      {"db file parallel read", "1", "2", "3", None, nullptr},
      {"latch free", "1", "98", "0", Latch, "98"},
      {"latch activity", "1", "12", "0", Latch, "12"},
      {"latch: cache buffers chains", "5", "155", "0", Latch, "155"},
      {"latch :x", "5", "7", "0", Latch, "7"},
      {"latch: ", "5", "7", "0", None, nullptr},  // not longer than the prefix
      {"latch:x", "5", "7", "0", None, nullptr},
      {"enqueue", "1414332422", "0", "0", Enqueue, "TM,6"},          // 0x544d0006
      {"enq: TX - row lock contention", "1415053318", "0", "0", Enqueue, "TX,6"},  // 0x54580006
      {"enq: TX - index contention", "1415053316", "0", "0", Enqueue, "TX,4"},
      {"enq: TX - row lock contention", "1415053328", "0", "0", Enqueue, "TX,10"},  // mode 0x0010
      {"enq: ", "1415053318", "0", "0", None, nullptr},
      {"Enqueue", "1415053318", "0", "0", None, nullptr},
      {"PX Deq: Execute Reply", "200", "1", "0", Px, "sleep"},
      {"PX Deq Credit: send blkd", "268500991", "1", "0", Px, "QC"},  // bit 28, low 16 bits all ones
      {"PX Deq: Table Q Normal", "268435457", "1", "0", Px, "P001"},
      {"PX Deq: Table Q Normal", "268435468", "1", "0", Px, "P012"},
      {"PX Deq: Table Q Normal", "268435579", "1", "0", Px, "P123"},
      {"PX Deq: Table Q Normal", "268436690", "1", "0", Px, "P1234"},
      {"PX Deq: Table Q Normal", "65537", "1", "0", Px, "sleep"},  // bit 28 clear
      {"PX Deq", "200", "1", "0", None, nullptr},
      {"PX Idle Wait", "200", "1", "0", None, nullptr},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " p1=" + c.p1);
    Fixture f;
    EXPECT_TRUE(f.rp->processWAIT(waitLine(c.name, 40, c.p1, c.p2, c.p3), f.key));
    ResProf& rp = *f.rp;
    EXPECT_EQ(rp.readStat.contains(f.key), c.table == Read);
    EXPECT_EQ(rp.datafileStat.contains(f.key), c.table == Read);
    EXPECT_EQ(rp.latchStat.contains(f.key), c.table == Latch);
    EXPECT_EQ(rp.enqueueStat.contains(f.key), c.table == Enqueue);
    EXPECT_EQ(rp.pxStat.contains(f.key), c.table == Px);
    EXPECT_TRUE(rp.spareSomeStat.empty());
    SymMap<DetailMap>* t = c.table == Read      ? &rp.readStat
                           : c.table == Latch   ? &rp.latchStat
                           : c.table == Enqueue ? &rp.enqueueStat
                           : c.table == Px      ? &rp.pxStat
                                                : nullptr;
    if (t) {
      ASSERT_EQ(t->find(f.key)->size(), 1u);
      const WRecord* r = f.detail(*t, c.key);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->ela, 40);
      EXPECT_EQ(r->count, 1);
    }
    if (c.table == Read) {
      ASSERT_EQ(rp.datafileStat.find(f.key)->size(), 1u);
      EXPECT_NE(f.detail(rp.datafileStat, c.p1), nullptr);
    }
    // Every wait keeps its record whatever its details.
    EXPECT_EQ(f.record(c.name)->count, 1);
  }
}

TEST(WaitDetailsTest, ParameterKeysAreTextAndAccumulate) {
  Fixture f;
  f.rp->processWAIT(waitLine("db file sequential read", 10, "08", "1", "1"), f.key);
  f.rp->processWAIT(waitLine("db file sequential read", 30, "8", "1", "1"), f.key);
  f.rp->processWAIT(waitLine("db file scattered read", 50, "8", "1", "16"), f.key);
  // "08" and "8" are two data files as far as the keys go.
  EXPECT_EQ(f.detail(f.rp->datafileStat, "08")->count, 1);
  const WRecord* file8 = f.detail(f.rp->datafileStat, "8");
  EXPECT_EQ(file8->count, 2);
  EXPECT_EQ(file8->ela, 80);
  EXPECT_EQ(file8->minEla, 30);
  EXPECT_EQ(file8->maxEla, 50);
  const WRecord* one = f.detail(f.rp->readStat, "1");
  EXPECT_EQ(one->count, 2);
  EXPECT_EQ(one->ela, 40);
  EXPECT_EQ(f.detail(f.rp->readStat, "16")->count, 1);
}

// A p1 that gives no enqueue or parallel-execution key costs the detail statistic only:
// the wait's record, histogram bucket and object statistics stay. Text that is not a
// number is reported (false); a number too short to hold a lock name and mode is not.
TEST(WaitDetailsTest, UnusableDetailKeyKeepsTheWait) {
  struct Case {
    const char* name;
    const char* p1;
    bool converted;
  } cases[] = {
      // clang-format off
      {"enq: TX - row lock contention", "abc", false},
      {"enq: TX - row lock contention", "", false},
      {"enq: TX - row lock contention", "4294967296", false},  // beyond 32 bits
      {"enq: TX - row lock contention", " 1415053318", false},
      {"enq: TX - row lock contention", "1415053322", false},  // mode 0x000a holds a letter
      {"enq: TX - row lock contention", "-1", false},          // ffffffff: mode "ffff"
      {"enqueue", "4095", true},                               // fff: three digits
      {"enqueue", "0", true},
      {"enq: TX - row lock contention", "21592", true},        // 5458: exactly four digits
      {"enq: TX - row lock contention", "4096", true},         // 1000
      {"PX Deq: Execute Reply", "x200", false},
      {"PX Deq: Execute Reply", "9223372036854775808", false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " p1=" + c.p1);
    Fixture f;
    EXPECT_EQ(f.rp->processWAIT(waitLine(c.name, 300, c.p1, "0", "0", 4711), f.key), c.converted);
    EXPECT_TRUE(f.rp->enqueueStat.empty());
    EXPECT_TRUE(f.rp->pxStat.empty());
    const WRecord* r = f.record(c.name);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ela, 300);
    EXPECT_EQ(f.histCount(c.name, 256), 1);
    ASSERT_TRUE(f.rp->objStat.contains(f.key));
    EXPECT_EQ(f.rp->objStat.find(f.key)->at({4711, idOf(c.name)}).count, 1);
  }
}

TEST(WaitDetailsTest, EnqueueKeyDecoding) {
  struct Case {
    const char* p1;
    std::optional<std::string> key;
  } cases[] = {
      // clang-format off
      {"1415053318", "TX,6"},           // 54580006
      {"+1415053318", "TX,6"},          // a sign is part of a decimal number
      {"1414332422", "TM,6"},           // 544d0006: the hex digits are upper-cased first
      {"1146617859", "DX,3"},           // 44580003
      {"1129644038", "CU,6"},           // 43550006
      {"-732430330", "\xd4X,6"},        // d4580006: a negative p1 uses its 32-bit form
      {"1048576", std::string("\x10\x00,0", 4)},  // 100000: five digits decode, however odd
      {"21592", std::nullopt},
      {"1415053322", std::nullopt},
      {"1.5", std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p1);
    EXPECT_EQ(ResProf::enqueueKey(c.p1), c.key);
  }
}

TEST(WaitDetailsTest, Hex2CharReadsTwoHexDigits) {
  struct Case {
    const char* s;
    char c;
  } cases[] = {
      // clang-format off
      {"54", 'T'}, {"58", 'X'}, {"4d", 'M'}, {"4D", 'M'}, {"4dxx", 'M'}, {"00", '\0'},
      {"7e", '~'}, {"ff", '\xff'}, {"FF", '\xff'},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(ResProf::hex2char(c.s), c.c) << c.s;
}

TEST(WaitDetailsTest, ObjectStatistics) {
  Fixture f;
  ResProf& rp = *f.rp;
  rp.processWAIT(waitLine("db file sequential read", 10, "4", "100", "1", 51), f.key);
  rp.processWAIT(waitLine("db file sequential read", 30, "4", "101", "1", 51), f.key);
  rp.processWAIT(waitLine("db file scattered read", 70, "4", "200", "8", 51), f.key);
  rp.processWAIT(waitLine("buffer busy waits", 5, "4", "200", "1", 52), f.key);
  // No object statistics: object 0 and -1, and every SQL*Net event.
  rp.processWAIT(waitLine("db file sequential read", 1000, "4", "300", "1", 0), f.key);
  rp.processWAIT(waitLine("db file sequential read", 1000, "4", "300", "1", -1), f.key);
  rp.processWAIT(waitLine("SQL*Net message to client", 1000, "1", "1", "0", 51), f.key);
  rp.processWAIT(waitLine("SQL*Net message from client", 1000, "1", "1", "0", 51), f.key);
  rp.processWAIT(waitLine("SQL*Net more data to client", 1000, "1", "1", "0", 51), f.key);
  // An empty event name is an event like any other.
  rp.processWAIT(waitLine("", 3, "0", "0", "0", 52), f.key);

  const ObjEventMap* objs = rp.objStat.find(f.key);
  ASSERT_NE(objs, nullptr);
  // Two objects with two events each.
  auto eventsOf = [&](int64_t obj) {
    return std::count_if(objs->begin(), objs->end(), [&](const auto& e) { return e.first.obj == obj; });
  };
  ASSERT_EQ(objs->size(), 4u);
  ASSERT_EQ(eventsOf(51), 2);
  const WRecord& seq = objs->at({51, idOf("db file sequential read")});
  EXPECT_EQ(seq.count, 2);
  EXPECT_EQ(seq.ela, 40);
  EXPECT_EQ(seq.minEla, 10);
  EXPECT_EQ(seq.maxEla, 30);
  EXPECT_EQ(objs->at({51, idOf("db file scattered read")}).count, 1);
  ASSERT_EQ(eventsOf(52), 2);
  EXPECT_EQ(objs->at({52, idOf("buffer busy waits")}).ela, 5);
  EXPECT_EQ(objs->at({52, idOf("")}).ela, 3);
  EXPECT_EQ(rp.eventNameById[idOf("")], "");
  // The waits themselves are all recorded.
  EXPECT_EQ(f.record("db file sequential read")->count, 4);
  EXPECT_EQ(f.record("SQL*Net message from client")->count, 1);
}

// Through the trace reader: a WAIT line whose enqueue p1 is not a number is reported as
// a malformed line, yet counted, and its wait is kept.
TEST(WaitEventsTest, MalformedEnqueueLineIsReportedAndKept) {
  auto rp = test::parseTrace(
      "WAIT #7: nam='enq: TX - row lock contention' ela= 1500 name|mode=zz usn<<16 | slot=1 "
      "sequence=2 obj#=88 tim=5000\n"
      "WAIT #7: nam='enq: TX - row lock contention' ela= 500 name|mode=1415053318 usn<<16 | slot=1 "
      "sequence=2 obj#=88 tim=6000\n");
  EXPECT_EQ(rp->badLineNumbers, (std::vector<int32_t>{1}));
  EXPECT_EQ(rp->linesProcessed, 2);
  Sym key = rp->sym("Cursor #7");
  const WRecord& r = rp->waitsByStmt.find(key)->at(idOf("enq: TX - row lock contention"));
  EXPECT_EQ(r.count, 2);
  EXPECT_EQ(r.ela, 2000);
  const DetailMap* enq = rp->enqueueStat.find(key);
  ASSERT_NE(enq, nullptr);
  ASSERT_EQ(enq->size(), 1u);
  EXPECT_EQ(enq->at("TX,6").ela, 500);
  EXPECT_EQ(rp->objStat.find(key)->at({88, idOf("enq: TX - row lock contention")}).count, 2);
}

}  // namespace
}  // namespace quantrel
