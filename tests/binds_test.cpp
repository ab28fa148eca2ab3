// Bind capture: bind blocks of every form, the bind lists they make and how they are
// counted per statement, memory dumps and byte order, RPC bind blocks, placeholder names,
// malformed bind lines and the switch that turns capture off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

using test::dataPath;
using test::makeResProf;
using test::parseTrace;
using test::readFile;

std::unique_ptr<ResProf> parseFixture(const std::string& name, int32_t maxBinds = 2147483647) {
  auto rp = makeResProf();
  rp->maxBinds = maxBinds;
  rp->parseString(readFile(dataPath(name)));
  return rp;
}

const BindSetTable* setsOf(const ResProf& rp, std::string_view key) {
  auto s = rp.findSym(key);
  return s ? rp.stmtBindSets.find(*s) : nullptr;
}

const std::vector<std::string>* namesOf(const ResProf& rp, std::string_view key) {
  auto s = rp.findSym(key);
  return s ? rp.bindNames.find(*s) : nullptr;
}

struct ExpectedSet {
  std::vector<BindElem> list;
  int64_t count, c, e;
};

// The statement has exactly these distinct bind sets, each found by its stored list.
void expectSets(const ResProf& rp, std::string_view key, const std::vector<ExpectedSet>& want) {
  SCOPED_TRACE(std::string("statement ") + std::string(key));
  const auto* sets = setsOf(rp, key);
  ASSERT_NE(sets, nullptr);
  EXPECT_EQ(sets->size(), want.size());
  for (const ExpectedSet& w : want) {
    bool found = false;
    for (const auto& [id, data] : *sets) {
      auto it = rp.bindSets.find(id);
      if (!it || !it->equals(w.list)) continue;
      found = true;
      EXPECT_EQ(data.count, w.count) << "set of " << w.list.size() << " binds, first " << w.list[0].value;
      EXPECT_EQ(data.c, w.c) << "first value " << w.list[0].value;
      EXPECT_EQ(data.e, w.e) << "first value " << w.list[0].value;
    }
    EXPECT_TRUE(found) << "no stored set with first value " << w.list[0].value;
  }
}

const std::string q(const char* s) { return std::string("\"") + s + "\""; }

// ---- bind blocks from real traces ----------------------------------------------------

TEST(BindsTraceTest, TwelveCTwoExecutionsWithDifferentValues) {
  // A recursive cursor opened twice with other values; the PARSE before the first block
  // counts with the first set, the last set is stored at the end of the trace.
  auto rp = parseFixture("bind_12c_two_sets.trc");
  expectSets(*rp, "1473641283",
             {{{{1, q("JKSTILL")}, {1, q("TABLE")}}, 1, 0 + 922 + 10760, 288 + 181 + 12230},
              {{{1, q("LOGGER")}, {1, q("TABLE")}}, 1, 0 + 7109, 105 + 7308}});
  const auto* names = namesOf(*rp, "1473641283");
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(*names, (std::vector<std::string>{":B2", ":B1"}));
  // The anonymous block has no binds of its own.
  EXPECT_EQ(setsOf(*rp, "1577426891"), nullptr);
  EXPECT_TRUE(rp->bindSetCE.find(*rp->findSym("1473641283")) == nullptr);
}

TEST(BindsTraceTest, NineteenCEqualSetsCountedOnceNoOacdefAndRecursiveTime) {
  auto rp = parseFixture("bind_19c_mixed_execs.trc");
  // Three executions: the second and third bound the same two empty strings. The third ran
  // a recursive SYS statement (c 37+89+22, e 37+89+23) whose time is not its own.
  expectSets(*rp, "1167462720",
             {{{{1, q("jari.werner.12707208")}, {1, q("unibet")}}, 1, 0 + 1483, 493 + 3269},
              {{{1, q("")}, {1, q("")}}, 2, (0 + 0) + (2431 - 148 + 253), (176 + 2937) + (3192 - 149 + 3227)}});
  // A bind with no definition is kept in its place as {-1, "n/a"}.
  expectSets(*rp, "2423459000",
             {{{{2, "70033"}, {1, q("3,7")}, {2, "131"}, {-1, "n/a"}}, 1, 37 + 89 + 22, 37 + 89 + 23}});
  const auto* names = namesOf(*rp, "2423459000");
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(*names, (std::vector<std::string>{":1", ":2", ":3", ":3"}));
  // Equal lists are stored once.
  EXPECT_EQ(rp->bindSets.size(), 3u);
}

TEST(BindsTraceTest, ElevenGCollectionBindAndNullLength) {
  // An opaque (type 58) bind shown as a "toid ptr" and no value line, with avl=00.
  auto rp = parseFixture("bind_11g_collection.trc");
  expectSets(*rp, "3719820166", {{{{58, "NULL"}, {2, "9024"}, {2, "1"}}, 1, 0, 94}});
  expectSets(*rp, "3831284973", {{{{23, "07"}}, 1, 1000 + 1000, 11752 + 1313 + 175 + 10}});
  const auto* names = namesOf(*rp, "3719820166");
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(*names, (std::vector<std::string>{":csxxmlt", ":id", ":type"}));
}

TEST(BindsTraceTest, EveryBindBlockOfALongTraceIsCounted) {
  QUANTREL_NEED_SHARED_TRACES();
  // 247 "BINDS #" blocks, each with at least one bind: the counts of all statements add up
  // to 247, and no list is filed under a key that is not a statement.
  auto rp = makeResProf();
  rp->parseString(readFile(test::sharedTrace("jkstill_js122a1_ora_9850.trc")));
  int64_t total = 0;
  rp->stmtBindSets.forEach([&](Sym key, const auto& sets) {
    EXPECT_NE(rp->name(key), "n/a");
    for (const auto& [id, d] : sets) total += d.count;
  });
  EXPECT_EQ(total, 247);
}

// ---- bind blocks made for the purpose ------------------------------------------------

TEST(BindsTraceTest, OldStyleBindsEqualExecutionsShareOneSet) {
  auto rp = parseFixture("bind_old_style_equal_sets.trc");
  expectSets(*rp, "4242",
             {{{{2, "10"}, {1, q("CLERK")}}, 2, 0 + 100 + 200 + 300, 10 + 120 + 250 + 330},
              {{{2, "20"}, {-1, "n/a"}}, 1, 7, 9}});
  const auto* names = namesOf(*rp, "4242");
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(*names, (std::vector<std::string>{":d", ":j"}));
  EXPECT_EQ(rp->byteOrder, "big");  // from the Machine line, not changed by the binds
}

TEST(BindsTraceTest, BindWithoutItsOwnLinesRepeatsThePreviousOne) {
  auto rp = parseFixture("bind_repeat_and_null.trc");
  // Bind#1 has no lines of its own; Bind#2 has no definition; Bind#3 has a type and avl=00
  // but no value line.
  expectSets(*rp, "777", {{{{2, "5"}, {2, "5"}, {-1, "n/a"}, {1, "NULL"}}, 1, 40, 50}});
}

TEST(BindsTraceTest, InvalidNumberStopsTheDump) {
  auto rp = parseFixture("bind_invalid_number.trc");
  expectSets(*rp, "5555", {{{{2, "###"}, {2, "42"}}, 1, 3, 4}});
  EXPECT_EQ(rp->byteOrder, "little");
  EXPECT_TRUE(rp->badLineNumbers.empty());
}

TEST(BindsTraceTest, TimestampDumpGuessesLittleEndianAndStopsAtTheLength) {
  // No "Machine:" line: the first word of the dump (0B0B7078) shows the century and year
  // bytes 78 70 in its second half, so the dump is little-endian. The 11 bytes of the value
  // are 78 70 0B 0B 0D 0C 0B 1D CD 65 00; the twelfth dumped byte is past avl.
  auto rp = parseFixture("bind_timestamp_dump.trc");
  EXPECT_EQ(rp->byteOrder, "little");
  expectSets(*rp, "7777", {{{{180, "78700B0B0D0C0B1DCD6500"}}, 1, 1, 2}});
}

TEST(BindsTraceTest, RpcBindsBlockWithThreeBinds) {
  auto rp = parseFixture("bind_rpc.trc");
  // Both calls share the RPC text and so one pseudo statement; each block is one set.
  expectSets(*rp, "rpc/000000",
             {{{{2, "100"}, {1, q("SMITH")}, {12, "787B0C1F010101"}}, 1, 10, 25},
              {{{2, "101"}, {1, q("JONES")}, {12, "787B0C1F010101"}}, 1, 20, 40}});
  const auto* names = namesOf(*rp, "rpc/000000");
  ASSERT_NE(names, nullptr);
  // The names of an RPC statement accumulate over its executions.
  EXPECT_EQ(*names, (std::vector<std::string>{":0", ":1", ":2", ":0", ":1", ":2"}));
  EXPECT_TRUE(rp->badLineNumbers.empty());
}

TEST(BindsTraceTest, RpcBindsBlockEndsAtTheNextBlockHeader) {
  // The list of the RPC block is stored by the next "BINDS #" header, under the RPC
  // statement, not under the statement of the new block.
  auto rp = parseTrace(
      "RPC CALL:P(:0);\n"
      "RPC BINDS:\n"
      " bind 0: dty=2 mxl=22(22) mal=00 scl=00 pre=00 oacflg=03 oacfl2=0 size=24 offset=0 val=1\n"
      "RPC EXEC:c=1,e=2\n"
      "PARSING IN CURSOR #9 len=15 dep=0 uid=5 oct=3 lid=5 tim=100 hv=99 ad='a' sqlid='s'\n"
      "select :x from dual\n"
      "END OF STMT\n"
      "BINDS #9:\n"
      " Bind#0\n"
      "  oacdty=02 mxl=22(22) mxlc=00 mal=00 scl=00 pre=00\n"
      "  kxsbbbfp=7f2b7a051ef0  bln=22  avl=02  flg=05\n"
      "  value=8\n");
  expectSets(*rp, "rpc/000000", {{{{2, "1"}}, 1, 1, 2}});
  expectSets(*rp, "99", {{{{2, "8"}}, 1, 0, 0}});
}

TEST(BindsTraceTest, RpcBindsWithoutRpcCallIsMalformedAndFilesNothing) {
  auto rp = parseTrace(
      "PARSING IN CURSOR #9 len=15 dep=0 uid=5 oct=3 lid=5 tim=100 hv=99 ad='a' sqlid='s'\n"
      "select :x from dual\n"
      "END OF STMT\n"
      "BINDS #9:\n"
      " Bind#0\n"
      "  oacdty=02 mxl=22(22) mxlc=00 mal=00 scl=00 pre=00\n"
      "  kxsbbbfp=7f2b7a051ef0  bln=22  avl=02  flg=05\n"
      "  value=8\n"
      "RPC BINDS:\n"
      " bind 0: dty=2 mxl=22(22) mal=00 scl=00 pre=00 oacflg=03 oacfl2=0 size=24 offset=0 val=1\n"
      " bind 1: dty=2 mxl=22(22) mal=00 scl=00 pre=00 oacflg=03 oacfl2=0 size=24 offset=0 val=2\n"
      "EXEC #9:c=1,e=2,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=200\n");
  EXPECT_EQ(rp->badLineNumbers, std::vector<int32_t>{9});
  // The statement's own block is stored when the stray header comes; the stray binds
  // belong to nobody: not to the statement, not to "n/a".
  expectSets(*rp, "99", {{{{2, "8"}}, 1, 0, 0}});
  EXPECT_EQ(setsOf(*rp, "n/a"), nullptr);
  EXPECT_EQ(namesOf(*rp, "n/a"), nullptr);
  EXPECT_EQ(rp->bindSets.size(), 1u);
}

// The key the binds are filed under follows the statement that the cursor turns out to be.
TEST(BindsTraceTest, BindsBeforeTheHeaderOfAnHvZeroStatement) {
  auto rp = parseTrace(
      "BINDS #3:\n"
      " Bind#0\n"
      "  oacdty=02 mxl=22(22) mxlc=00 mal=00 scl=00 pre=00\n"
      "  kxsbbbfp=7f2b7a051ef0  bln=22  avl=02  flg=05\n"
      "  value=11\n"
      "PARSING IN CURSOR #3 len=19 dep=0 uid=5 oct=3 lid=5 tim=100 hv=0 ad='a' sqlid='s'\n"
      "select :a from dual\n"
      "END OF STMT\n"
      "EXEC #3:c=1,e=2,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=200\n");
  const auto* sets = setsOf(*rp, "0/000000");
  ASSERT_NE(sets, nullptr);
  EXPECT_EQ(sets->size(), 1u);
  EXPECT_EQ(setsOf(*rp, "0"), nullptr);
}

TEST(BindsTraceTest, BindsOfAFoldedStatementGoToTheFirstOne) {
  // With aggregation the second statement differs only in a literal and is folded into the
  // first; its binds, collected before its header, belong to the first.
  auto rp = parseTrace(
      "PARSING IN CURSOR #4 len=40 dep=0 uid=5 oct=3 lid=5 tim=100 hv=111 ad='a' sqlid='s'\n"
      "select * from t where id = :b1 and x = 1\n"
      "END OF STMT\n"
      "BINDS #5:\n"
      " Bind#0\n"
      "  oacdty=02 mxl=22(22) mxlc=00 mal=00 scl=00 pre=00\n"
      "  kxsbbbfp=7f2b7a051ef0  bln=22  avl=02  flg=05\n"
      "  value=7\n"
      "PARSING IN CURSOR #5 len=40 dep=0 uid=5 oct=3 lid=5 tim=200 hv=222 ad='b' sqlid='t'\n"
      "select * from t where id = :b1 and x = 2\n"
      "END OF STMT\n"
      "EXEC #5:c=1,e=2,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=300\n");
  expectSets(*rp, "111", {{{{2, "7"}}, 1, 1, 2}});
  EXPECT_EQ(setsOf(*rp, "222"), nullptr);
}

// ---- the switch --------------------------------------------------------------------

TEST(BindsTraceTest, MaxBindsZeroCapturesNothingButLengthLinesStillCount) {
  auto on = parseFixture("bind_19c_mixed_execs.trc");
  auto off = parseFixture("bind_19c_mixed_execs.trc", 0);
  EXPECT_TRUE(off->stmtBindSets.empty());
  EXPECT_TRUE(off->bindSets.empty());
  EXPECT_TRUE(off->bindNames.empty());
  EXPECT_TRUE(off->bindSetCE.empty());
  EXPECT_TRUE(off->currentBinds.empty());
  // The trace has 4 "BINDS #" lines, 10 " Bind#", 9 "  oacdty=", 9 "  value=" and one
  // "  No oacdef" line, all skipped when capture is off; its 9 " avl=" lines are still taken.
  EXPECT_EQ(off->skippedLines - on->skippedLines, 33);
  EXPECT_EQ(on->linesProcessed - off->linesProcessed, 33);
  // -1 leaves out the length lines alone.
  auto noLengths = parseFixture("bind_19c_mixed_execs.trc", -1);
  EXPECT_EQ(noLengths->skippedLines - on->skippedLines, 9);
}

// ---- malformed bind lines ----------------------------------------------------------

TEST(BindsTraceTest, MalformedBindLinesAreReportedAndTheParseGoesOn) {
  struct Case {
    const char* what;
    const char* line;
  };
  const Case cases[] = {
      {"data type not a number", "  oacdty=x1 mxl=22(22) mxlc=00 mal=00 scl=00 pre=00"},
      {"data type field too short", "  oacdty=01"},
      {"value length not a number", "  kxsbbbfp=7f2b7a051ef0  bln=22  avl=0x  flg=05"},
      {"value length missing", "  kxsbbbfp=7f2b7a051ef0  bln=22  avl="},
      {"old-style data type not a number", " bind 1: dty=one mxl=22(22) mal=00 scl=00 pre=00"},
      {"old-style line without fields", " bind 1: nothing here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string trace =
        "PARSING IN CURSOR #9 len=15 dep=0 uid=5 oct=3 lid=5 tim=100 hv=99 ad='a' sqlid='s'\n"
        "select :x, :y from dual\n"
        "END OF STMT\n"
        "BINDS #9:\n"
        " Bind#0\n";
    trace += c.line;
    trace +=
        "\n"
        " Bind#1\n"
        "  oacdty=02 mxl=22(22) mxlc=00 mal=00 scl=00 pre=00\n"
        "  kxsbbbfp=7f2b7a051ef0  bln=22  avl=02  flg=05\n"
        "  value=8\n"
        "EXEC #9:c=1,e=2,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=200\n";
    auto rp = parseTrace(trace);
    EXPECT_EQ(rp->badLineNumbers, std::vector<int32_t>{6});
    // The bind after the bad line is still captured.
    const auto* sets = setsOf(*rp, "99");
    ASSERT_NE(sets, nullptr);
    ASSERT_EQ(sets->size(), 1u);
    const std::vector<BindElem> list = rp->bindSets.at(sets->begin()->first).toVector();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back(), (BindElem{2, "8"}));
  }
}

// A bind whose data type does not read keeps its place and its value, with a type that
// names none: never the type of the bind before it (a VARCHAR2 value shown as a NUMBER).
TEST(BindsTraceTest, ABindWhoseTypeDoesNotReadHasNoOtherBindsType) {
  auto rp = parseFixture("bind_malformed_type.trc");
  EXPECT_EQ(rp->badLineNumbers, (std::vector<int32_t>{15, 29}));
  expectSets(*rp, "901", {{{{2, "10"}, {kUnreadableDty, q("CLERK")}}, 1, 100, 130}});
  expectSets(*rp, "902", {{{{2, "20"}, {kUnreadableDty, q("SALES")}}, 1, 300, 340}});

  // The report shows such a bind as one of a type without a name, with its value.
  const std::string text = test::programOutput({"-t", dataPath("bind_malformed_type.trc"), "-"});
  for (const char* rows : {"n                     NUMBER                    10\n"
                           "s                     UNKNOWN [-2]              \"CLERK\"\n",
                           "d                     NUMBER                    20\n"
                           "j                     UNKNOWN [-2]              \"SALES\"\n"})
    EXPECT_TRUE(test::contains(text, rows)) << rows << text;
}

TEST(BindsTraceTest, MalformedRpcBindLinesDropOnlyThatBind) {
  struct Case {
    const char* what;
    const char* line;
  };
  const Case cases[] = {
      {"data type not a number", " bind 1: dty=q mxl=22(22) val=5"},
      {"no data type field", " bind 1: val=5"},
      {"empty second field", " bind 1:  dty=2 val=5"},
      {"data type field too short", " bind 1: dty val=5"},
      {"value marker too early", " val=5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string trace =
        "RPC CALL:P(:0, :1, :2);\n"
        "RPC BINDS:\n"
        " bind 0: dty=2 mxl=22(22) mal=00 scl=00 pre=00 oacflg=03 oacfl2=0 size=24 offset=0 val=1\n";
    trace += c.line;
    trace +=
        "\n"
        " bind 2: dty=1 mxl=32(02) mal=00 scl=00 pre=00 oacflg=03 oacfl2=0 size=24 offset=0 val=\"ab\"\n"
        "RPC EXEC:c=1,e=2\n";
    auto rp = parseTrace(trace);
    EXPECT_EQ(rp->badLineNumbers, std::vector<int32_t>{4});
    expectSets(*rp, "rpc/000000", {{{{2, "1"}, {1, q("ab")}}, 1, 1, 2}});
    const auto* names = namesOf(*rp, "rpc/000000");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(*names, (std::vector<std::string>{":0", ":2"}));
  }
}

TEST(BindsTraceTest, MalformedLineDebugMessage) {
  auto rp = makeResProf();
  rp->debug = true;
  testing::internal::CaptureStderr();
  rp->parseString(
      "BINDS #9:\n"
      " Bind#0\n"
      "  oacdty=zz mxl=22(22)\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("malformed line [3]:   oacdty=zz mxl=22(22)\n\n"), std::string::npos) << err;
}

// ---- growth ----------------------------------------------------------------------

TEST(BindsTraceTest, ManyExecutionsWithFewDistinctSetsStoreEachSetOnce) {
  // 30000 executions cycling through three bind values: three stored lists, three counters.
  std::string trace =
      "PARSING IN CURSOR #1 len=19 dep=0 uid=5 oct=3 lid=5 tim=100 hv=42 ad='a' sqlid='s'\n"
      "select :a from dual\n"
      "END OF STMT\n";
  const int kExecs = 30000;
  for (int i = 0; i < kExecs; ++i) {
    trace +=
        "BINDS #1:\n"
        " Bind#0\n"
        "  oacdty=02 mxl=22(22) mxlc=00 mal=00 scl=00 pre=00\n"
        "  kxsbbbfp=7f2b7a051ef0  bln=22  avl=02  flg=05\n"
        "  value=";
    trace += std::to_string(i % 3);
    trace += "\nEXEC #1:c=1,e=2,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=200\n";
  }
  auto rp = parseTrace(trace);
  EXPECT_EQ(rp->bindSets.size(), 3u);
  expectSets(*rp, "42",
             {{{{2, "0"}}, kExecs / 3, kExecs / 3, 2 * kExecs / 3},
              {{{2, "1"}}, kExecs / 3, kExecs / 3, 2 * kExecs / 3},
              {{{2, "2"}}, kExecs / 3, kExecs / 3, 2 * kExecs / 3}});
  EXPECT_TRUE(rp->currentBinds.empty());
  EXPECT_TRUE(rp->bindSetCE.empty());
}

// A bind block ends at the first line that is not one of its own, but bind lines may still
// come before the next block stores the list: the list stored is the one as it stands then.
TEST(BindsTraceTest, BindLinesAfterTheEndOfABlockStillChangeItsList) {
  const std::string head =
      "PARSING IN CURSOR #1 len=19 dep=0 uid=5 oct=3 lid=5 tim=100 hv=42 ad='a' sqlid='s'\n"
      "select :a from dual\n"
      "END OF STMT\n"
      "BINDS #1:\n"
      " Bind#0\n"
      "  oacdty=02 mxl=22(22) mxlc=00 mal=00 scl=00 pre=00\n"
      "  kxsbbbfp=7f2b7a051ef0  bln=22  avl=02  flg=05\n"
      "  value=7\n"
      "EXEC #1:c=1,e=2,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=200\n";
  const std::string next =
      "BINDS #1:\n"
      " Bind#0\n"
      "  oacdty=02 mxl=22(22) mxlc=00 mal=00 scl=00 pre=00\n"
      "  kxsbbbfp=7f2b7a051ef0  bln=22  avl=02  flg=05\n"
      "  value=7\n"
      "EXEC #1:c=3,e=4,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=300\n";
  struct Case {
    const char* name;
    std::string between;  // lines after the first block's EXEC
    std::vector<BindElem> first;
  };
  const Case cases[] = {
      {"nothing", "", {{2, "7"}}},
      {"another value", "  value=8\n", {{2, "8"}}},
      {"another type", "  oacdty=01 mxl=32(20) mxlc=00 mal=00 scl=00 pre=00\n", {{1, "7"}}},
      {"a null length", "  kxsbbbfp=7f2b7a051ef0  bln=22  avl=00  flg=05\n", {{2, "NULL"}}},
      {"one more bind", " Bind#1\n  value=9\n", {{2, "7"}, {2, "9"}}},
      {"no definition", "  No oacdef for this bind.\n", {{-1, "n/a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rp = parseTrace(head + c.between + next);
    if (c.first == std::vector<BindElem>{{2, "7"}}) {
      expectSets(*rp, "42", {{{{2, "7"}}, 2, 4, 6}});
    } else {
      expectSets(*rp, "42", {{c.first, 1, 1, 2}, {{{2, "7"}}, 1, 3, 4}});
    }
  }
}

// ---- operations on their own -----------------------------------------------------

TEST(BindsOpsTest, FlipWordsReversesTheBytesOfEachWord) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"78750B0B", "0B0B7578"},
      {"0102030405060708", "0403020108070605"},
      {"", ""},
      {"78750B0B0102", "0B0B75780102"},  // a tail shorter than a word is kept
      {"abc", "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResProf::flipWords(c.in), c.out) << c.in;
}

TEST(BindsOpsTest, BindNamesOfAPreparedText) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"select :b1, :2 from t where x = :x and y = '#'", {":b1", ":2", ":x"}},
      {"select : from t", {}},
      {":a:b", {":a"}},  // the ':' that ends a name starts none
      {"where a=:a_1$x-y+1", {":a_1$x-y"}},
      {"end :last", {":last"}},
      {"x = :B1 and y = :B1", {":B1", ":B1"}},
      {"", {}},
      {":", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ResProf::getBindNames(c.text), c.names) << c.text;
  // No limit on a name's length.
  std::string longName = ":" + std::string(5000, 'n');
  EXPECT_EQ(ResProf::getBindNames("x = " + longName + " "), std::vector<std::string>{longName});
}

TEST(BindsOpsTest, BindNamesSkipCommentsAndQuotedTexts) {
  // Placeholders inside comments and quoted texts are not names of the statement.
  auto rp = parseTrace(
      "PARSING IN CURSOR #9 len=80 dep=0 uid=5 oct=3 lid=5 tim=100 hv=99 ad='a' sqlid='s'\n"
      "select :b1, ':zz', :2 /* :c1 */ from t -- :c2\n"
      "where x = :x and y = 'it''s :q'\n"
      "END OF STMT\n");
  const auto* names = namesOf(*rp, "99");
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(*names, (std::vector<std::string>{":b1", ":2", ":x"}));
}

TEST(BindsOpsTest, BindSetIdChainsTheHashOverPositionTypeAndValue) {
  EXPECT_EQ(ResProf::getBindSetId({}), 0);
  std::vector<BindElem> list{{2, "10"}, {1, "\"abc\""}};
  int64_t id = 0;
  id = ResProf::hash("i", 1, id + 0);
  id = ResProf::hash("dty", 3, id + 2);
  id = ResProf::hash("10", 2, id);
  id = ResProf::hash("i", 1, id + 1);
  id = ResProf::hash("dty", 3, id + 1);
  id = ResProf::hash("\"abc\"", 5, id);
  EXPECT_EQ(ResProf::getBindSetId(list), id);
  // Position, type and value each count.
  EXPECT_NE(ResProf::getBindSetId({{1, "\"abc\""}, {2, "10"}}), id);
  EXPECT_NE(ResProf::getBindSetId({{2, "10"}, {96, "\"abc\""}}), id);
  EXPECT_NE(ResProf::getBindSetId({{2, "10"}, {1, "\"abd\""}}), id);
}

TEST(BindsOpsTest, SaveCurrentBindsCountsAndTakesTheTime) {
  ResProf rp;
  Sym key = rp.sym("123");
  rp.saveCurrentBinds(key);  // nothing collected: nothing stored
  EXPECT_TRUE(rp.stmtBindSets.empty());

  for (int round = 0; round < 2; ++round) {
    rp.bindSetCE[key] = CE4BindSet{5, 7};
    rp.currentBinds = {{2, "1"}, {1, "\"x\""}};
    rp.saveCurrentBinds(key);
    EXPECT_TRUE(rp.currentBinds.empty());
    EXPECT_FALSE(rp.bindSetCE.contains(key));
  }
  // Without time recorded for the statement the set is counted with none.
  rp.currentBinds = {{2, "1"}, {1, "\"x\""}};
  rp.saveCurrentBinds(key);
  ASSERT_TRUE(rp.stmtBindSets.contains(key));
  const auto& sets = rp.stmtBindSets[key];
  ASSERT_EQ(sets.size(), 1u);
  const BindSetData d = sets.begin()->second;
  EXPECT_EQ(d.count, 3);
  EXPECT_EQ(d.c, 10);
  EXPECT_EQ(d.e, 14);
  ASSERT_EQ(rp.bindSets.size(), 1u);
  rp.bindSets.forEach([](int64_t, BindListView list) {
    EXPECT_EQ(list.toVector(), (std::vector<BindElem>{{2, "1"}, {1, "\"x\""}}));
  });
}

// A dump line inside a bind value, read under each byte-order situation.
TEST(BindsOpsTest, DumpLineByteOrder) {
  struct Case {
    const char* what;
    const char* byteOrderBefore;
    int32_t dty;
    const char* valueBefore;
    int64_t expected;
    const char* line;
    const char* valueAfter;
    const char* byteOrderAfter;
  };
  const Case cases[] = {
      {"known little-endian", "little", 2, "", 4, "7F00 0B0B7078 [xp..]", "78700B0B", "little"},
      {"known big-endian", "big", 180, "", 4, "7F00 78700B0B [xp..]", "78700B0B", "big"},
      {"unknown, not a timestamp", "", 2, "", 4, "7F00 0B0B7078 [xp..]", "0B0B7078", ""},
      {"timestamp, big-endian first word", "", 180, "", 4, "7F00 78700B0B [xp..]", "78700B0B", "big"},
      {"timestamp with zone, little-endian", "", 181, "", 4, "7F00 0B0B7078 [xp..]", "78700B0B", "little"},
      {"local timestamp, no decision", "", 231, "", 4, "7F00 01020304 [....]", "01020304", ""},
      {"sample too short", "", 180, "", 2, "7F00 0B0B [..]", "0B0B", ""},
      {"sample from the value", "", 180, "0B0B7078", 8, "7F00 0D0C0B1D [....]", "0B0B70781D0B0C0D", "little"},
      {"cut at twice the length", "big", 12, "7870", 3, "7F00 0B0B0D0C [....]", "78700B", "big"},
      {"value already full", "big", 12, "787000", 3, "7F00 0B0B0D0C [....]", "787000", "big"},
      {"negative length", "big", 12, "", -4, "7F00 0B0B0D0C [....]", "", "big"},
      {"blanks inside the words", "big", 12, "", 8, "7F00   0102 0304    0506 [....]", "010203040506", "big"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResProf rp;
    rp.byteOrder = c.byteOrderBefore;
    rp.rd.inBindValue = true;
    rp.rd.inMemoryDump = true;
    rp.rd.pendingBind = {c.dty, c.valueBefore};
    rp.rd.expectedValueLength = c.expected;
    EXPECT_TRUE(rp.onInsideValue(c.line));
    EXPECT_EQ(rp.rd.pendingBind.value, c.valueAfter);
    EXPECT_EQ(rp.byteOrder, c.byteOrderAfter);
  }
}

// Which lines inside a value are taken, kept or counted.
TEST(BindsOpsTest, LinesInsideAValue) {
  struct Case {
    const char* what;
    bool inDump, invalid;
    const char* line;
    bool counted;
    bool inDumpAfter, invalidAfter;
    const char* valueAfter;
  };
  const Case cases[] = {
      {"dump header", false, false, "Dump of memory from 0x1 to 0x2", true, true, false, "v"},
      {"dump header alone is no header", false, false, "Dump of memory from ", true, false, false, "v"},
      {"invalid number", true, false, "  An invalid number has been seen.Memory contents are :", false, true, true,
       "v"},
      {"continuation of a plain value", false, false, "more text [x]", true, false, false, "v"},
      {"dump after an invalid number", true, true, "7F00 01020304 [....]", true, true, true, "v"},
      {"dump line without brackets", true, false, "7F00 01020304", true, true, false, "v"},
      {"dump line without a closing bracket", true, false, "7F00 01020304 [..", true, true, false, "v"},
      {"dump line", true, false, "7F00 01020304 [....]", true, true, false, "v01020304"},
      {"no blank before the bracket", true, false, "7F00[01020304] x", false, true, false, "v"},
      {"no blank at all", true, false, "7F00[01020304]", false, true, false, "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResProf rp;
    rp.byteOrder = "big";
    rp.rd.inBindValue = true;
    rp.rd.inMemoryDump = c.inDump;
    rp.rd.invalidNumberSeen = c.invalid;
    rp.rd.pendingBind = {2, "v"};
    rp.rd.expectedValueLength = 100;
    EXPECT_EQ(rp.onInsideValue(c.line), c.counted);
    EXPECT_EQ(rp.rd.inMemoryDump, c.inDumpAfter);
    EXPECT_EQ(rp.rd.invalidNumberSeen, c.invalidAfter);
    EXPECT_EQ(rp.rd.pendingBind.value, c.valueAfter);
  }
}

// Handlers of single lines: what each sets in the pending element and the index.
TEST(BindsOpsTest, SingleLineHandlers) {
  ResProf rp;
  // " Bind#" takes its number, or the next one when it has none.
  EXPECT_TRUE(rp.onBindHeader(" Bind#3"));
  EXPECT_EQ(rp.rd.pendingBindIndex, 3);
  EXPECT_TRUE(rp.onBindHeader(" Bind#x"));
  EXPECT_EQ(rp.rd.pendingBindIndex, 4);
  EXPECT_EQ(rp.currentBinds.size(), 1u);  // the element of Bind#3

  EXPECT_TRUE(rp.onOacdty("  oacdty=96 mxl=32(04) mxlc=00"));
  EXPECT_EQ(rp.rd.pendingBind.dty, 96);

  // avl: the length, with two more for the quotes of VARCHAR2 and VARCHAR values.
  struct Avl {
    int32_t dty;
    const char* line;
    int64_t expected;
    const char* value;
  };
  const Avl avls[] = {
      {1, "  kxsbbbfp=7f  bln=32  avl=07  flg=05", 9, "old"},  {9, "  kxsbbbfp=7f  bln=32  avl=07  flg=05", 9, "old"},
      {2, "  kxsbbbfp=7f  bln=22  avl=07  flg=05", 7, "old"},  {2, "  kxsbbbfp=7f  bln=22  avl=07", 7, "old"},
      {1, "  kxsbbbfp=7f  bln=22  avl=00  flg=05", 2, "NULL"},
  };
  for (const Avl& a : avls) {
    SCOPED_TRACE(a.line);
    rp.rd.pendingBind = {a.dty, "old"};
    EXPECT_TRUE(rp.onAvl(a.line));
    EXPECT_EQ(rp.rd.expectedValueLength, a.expected);
    EXPECT_EQ(rp.rd.pendingBind.value, a.value);
  }

  // Values: the rest of the line; a type the trace could not show leaves it empty.
  EXPECT_TRUE(rp.onBindValue("   value=\"abc\"", 9));
  EXPECT_EQ(rp.rd.pendingBind.value, "\"abc\"");
  EXPECT_TRUE(rp.rd.inBindValue);
  EXPECT_TRUE(rp.onBindValue("  value=Unhandled datatype (180) found in kxsbndinf", 8));
  EXPECT_EQ(rp.rd.pendingBind.value, "");
  EXPECT_TRUE(rp.onBindValue("  value=Unhandled datatype (180)", 8));
  EXPECT_EQ(rp.rd.pendingBind.value, "Unhandled datatype (180)");

  // Old-style lines: the number before ':', the type of "dty=" or no definition.
  rp.rd.pendingBindIndex = -1;
  rp.currentBinds.clear();
  EXPECT_TRUE(rp.onOldBind(" bind 7: dty=12 mxl=07(07) mal=00"));
  EXPECT_EQ(rp.rd.pendingBindIndex, 7);
  EXPECT_EQ(rp.rd.pendingBind.dty, 12);
  EXPECT_TRUE(rp.onOldBind(" bind x: (No oacdef for this bind)"));
  EXPECT_EQ(rp.rd.pendingBindIndex, 8);
  EXPECT_EQ(rp.rd.pendingBind, (BindElem{-1, "n/a"}));
  EXPECT_EQ(rp.currentBinds.size(), 1u);
  EXPECT_TRUE(rp.badLineNumbers.empty());
}

}  // namespace
}  // namespace quantrel
