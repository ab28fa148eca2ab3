// Blocks rendered on helper threads: each block reaches the output whole, in block order,
// one write at a time, also past the flush bound, without helpers and after an exception;
// and the statements section comes out the same, flush for flush, with helpers or without.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "report/ordered_blocks.h"
#include "report/output_sink.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

// Block i: its number, then a line whose length varies with i (up to a few hundred bytes,
// past the smaller flush bounds below).
std::string blockText(size_t i) {
  return "block " + std::to_string(i) + "\n" + std::string((i * 37) % 301, static_cast<char>('a' + i % 26)) + "\n";
}

// Renders block i through the block text of the calling thread, in several pieces.
void renderBlock(size_t i) {
  BlockText* block = BlockText::current();
  ASSERT_NE(block, nullptr);
  const std::string text = blockText(i);
  const size_t firstLine = text.find('\n');
  block->add(std::string_view(text).substr(0, firstLine), true);
  const std::string_view rest = std::string_view(text).substr(firstLine + 1);
  block->add(rest.substr(0, rest.size() / 2), false);
  block->add(rest.substr(rest.size() / 2), false);
}

// What reached the output: the text between two calls of keepGoing is one block.
struct Output {
  std::vector<std::string> blocks;
  std::string pending;  // written since the last keepGoing
  std::atomic<int> writing{0};
  std::atomic<bool> overlapped{false};
  size_t writesAfterStop = 0;
  bool stopped = false;

  void write(std::string_view text) {
    if (writing.fetch_add(1) != 0) overlapped = true;
    if (stopped) ++writesAfterStop;
    pending.append(text);
    writing.fetch_sub(1);
  }
  bool endBlock(size_t stopAfter) {
    blocks.push_back(pending);
    pending.clear();
    stopped = blocks.size() >= stopAfter;
    return !stopped;
  }
};

void renderAll(size_t count, const OrderedBlocksPlan& plan, Output& out, size_t stopAfter = SIZE_MAX,
               const std::function<void(size_t)>& render = renderBlock) {
  renderBlocksInOrder(
      count, plan, render, [&](std::string_view t) { out.write(t); }, [&] { return out.endBlock(stopAfter); });
}

// f(plan) for the usual plan with each number of helpers and each flush bound.
void forEachPlan(std::initializer_list<size_t> helpers, std::initializer_list<size_t> flushBounds,
                 const std::function<void(const OrderedBlocksPlan&)>& f) {
  for (size_t workers : helpers) {
    for (size_t flushBound : flushBounds) {
      SCOPED_TRACE("helpers " + std::to_string(workers) + ", flush bound " + std::to_string(flushBound));
      OrderedBlocksPlan plan;
      plan.workers = workers;
      plan.flushBound = flushBound;
      f(plan);
    }
  }
}

TEST(OrderedBlocksTest, EveryBlockComesWholeAndInOrder) {
  struct Case {
    const char* name;
    size_t count, workers, batch, window, flushBound;
  };
  const Case cases[] = {
      {"no block", 0, 3, 4, 6, 1 << 20},
      {"one block", 1, 3, 4, 6, 1 << 20},
      {"fewer blocks than helpers", 2, 3, 1, 6, 1 << 20},
      {"the usual plan", 200, 3, 4, 6, 1 << 20},
      {"no helper", 200, 0, 4, 6, 1 << 20},
      {"one helper, window of one", 100, 1, 3, 1, 1 << 20},
      {"many helpers, batches of one", 300, 8, 1, 2, 1 << 20},
      {"every block past the flush bound", 120, 3, 4, 6, 16},
      {"batches past the flush bound", 500, 4, 7, 3, 700},
      {"past the flush bound without helper", 60, 0, 5, 2, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrderedBlocksPlan plan;
    plan.workers = c.workers;
    plan.batch = c.batch;
    plan.window = c.window;
    plan.flushBound = c.flushBound;
    Output out;
    renderAll(c.count, plan, out);
    ASSERT_EQ(out.blocks.size(), c.count);
    for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(out.blocks[i], blockText(i)) << "block " << i;
    EXPECT_EQ(out.pending, "");
    EXPECT_FALSE(out.overlapped) << "two writes at once";
  }
}

// Rendered one after another, the blocks before a failing one would have been written and
// the failing one's start would be in the buffer: so they are with helpers too.
TEST(OrderedBlocksTest, AnExceptionComesOutAfterTheBlocksBeforeIt) {
  constexpr size_t kFailing = 57;
  forEachPlan({0, 1, 3}, {size_t{1} << 20, size_t{64}}, [&](const OrderedBlocksPlan& plan) {
    Output out;
    auto render = [](size_t i) {
      if (i == kFailing) {
        BlockText::current()->add("the start of block 57", true);
        throw std::runtime_error("block 57 failed");
      }
      renderBlock(i);
    };
    try {
      renderAll(200, plan, out, SIZE_MAX, render);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "block 57 failed");
    }
    ASSERT_EQ(out.blocks.size(), kFailing);
    for (size_t i = 0; i < kFailing; ++i) EXPECT_EQ(out.blocks[i], blockText(i)) << "block " << i;
    EXPECT_EQ(out.pending, "the start of block 57\n");
  });
}

TEST(OrderedBlocksTest, NothingIsWrittenAfterTheOutputStops) {
  forEachPlan({0, 3}, {size_t{1} << 20, size_t{16}}, [](const OrderedBlocksPlan& plan) {
    Output out;
    renderAll(400, plan, out, 10);
    ASSERT_EQ(out.blocks.size(), 10u);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(out.blocks[i], blockText(i));
    EXPECT_EQ(out.writesAfterStop, 0u);
  });
}

// ---- the statements section ------------------------------------------------------------

// A trace of `n` statements, each parsed, executed with a wait, fetched, with a plan row;
// the later ones take longer, so that the blocks come out in the reverse order.
std::string manyStatements(size_t n) {
  std::string t;
  long tim = 1000;
  for (size_t i = 0; i < n; ++i) {
    const std::string cur = std::to_string(100 + i % 7);
    const std::string text = "select c" + std::to_string(i) + " from t" + std::to_string(i % 13) + " where k = :b1";
    t += "PARSING IN CURSOR #" + cur + " len=" + std::to_string(text.size()) +
         " dep=0 uid=5 oct=3 lid=5 tim=" + std::to_string(tim) + " hv=" + std::to_string(5000 + i) +
         " ad='ab' sqlid='s" + std::to_string(i) + "'\n" + text + "\nEND OF STMT\n";
    t += "PARSE #" + cur + ":c=1,e=2,p=0,cr=0,cu=0,mis=1,r=0,dep=0,og=1,plh=7,tim=" + std::to_string(tim += 5) + "\n";
    t += "BINDS #" + cur + ":\n Bind#0\n  oacdty=02 mxl=22(22) mxlc=00 mal=00 scl=00 pre=00\n" +
         "  kxsbbbfp=7f bln=22 avl=02 flg=05\n  value=" + std::to_string(i % 5) + "\n";
    t += "EXEC #" + cur + ":c=" + std::to_string(i) + ",e=" + std::to_string(10 * i + 3) +
         ",p=0,cr=1,cu=0,mis=0,r=0,dep=0,og=1,plh=7,tim=" + std::to_string(tim += 10 * i + 3) + "\n";
    t += "WAIT #" + cur + ": nam='db file sequential read' ela= " + std::to_string(i + 1) +
         " file#=4 block#=" + std::to_string(i) + " blocks=1 obj#=" + std::to_string(70 + i % 3) +
         " tim=" + std::to_string(tim += i + 1) + "\n";
    t += "FETCH #" + cur + ":c=1,e=4,p=1,cr=2,cu=0,mis=0,r=1,dep=0,og=1,plh=7,tim=" + std::to_string(tim += 4) + "\n";
    t += "STAT #" + cur + " id=1 cnt=1 pid=0 pos=1 obj=" + std::to_string(70 + i % 3) + " op='TABLE ACCESS FULL T" +
         std::to_string(i % 13) + " (cr=2 pr=1 pw=0 str=1 time=4 us cost=2 size=10 card=1)'\n";
    t += "CLOSE #" + cur + ":c=0,e=1,dep=0,type=0,tim=" + std::to_string(tim += 1) + "\n";
  }
  return t;
}

// Every write that reaches the output, one per flush.
struct Chunks : OutputSink {
  std::vector<std::string> writes;
  bool write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    return true;
  }
  bool flush() override { return true; }
};

std::vector<std::string> statementsSection(ResProf& rp, int32_t helpers) {
  Chunks sink;
  rp.outFile = &sink;
  rp.reportHelpers = helpers;
  rp.printStatements();
  rp.pflush();
  rp.outFile = nullptr;
  return sink.writes;
}

TEST(OrderedBlocksTest, TheStatementsSectionIsTheSameWithHelpers) {
  const std::string trace = manyStatements(300);
  for (bool html : {true, false}) {
    SCOPED_TRACE(html ? "html" : "text");
    auto rp = test::makeResProf();
    rp->aggregate = false;
    rp->parseString(trace);
    test::setForm(*rp, html);
    rp->sectionsToDisplay.insert("objstat");
    rp->sectionsToDisplay.insert("waitstat");
    rp->threshold = -1000;
    const std::vector<std::string> alone = statementsSection(*rp, 0);
    ASSERT_GE(alone.size(), 300u);  // one write per block, the title with the first
    for (int32_t helpers : {1, 3, 6}) {
      const std::vector<std::string> shared = statementsSection(*rp, helpers);
      EXPECT_EQ(shared, alone) << helpers << " helpers";
    }
  }
}

// A statement text far larger than the flush bound, among many statements: its block is
// written in turn while it is rendered, and the section is the same bytes with helpers.
TEST(OrderedBlocksTest, AStatementTextLargerThanTheFlushBoundIsTheSameWithHelpers) {
  std::string text;
  while (text.size() < 3 * ResProf::kOutFlushBound) text += "<&>";
  std::string escaped;
  for (size_t i = 0; i < text.size() / 3; ++i) escaped += "&lt;&amp;&gt;";
  const std::string trace = manyStatements(100) + "PARSING IN CURSOR #9 len=" + std::to_string(text.size()) +
                            " dep=0 uid=5 oct=3 lid=5 tim=1 hv=77 ad='ab' sqlid='big'\n" + text +
                            "\nEND OF STMT\nEXEC #9:c=1,e=50000,p=0,cr=1,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=2\n";
  for (bool html : {true, false}) {
    SCOPED_TRACE(html ? "html" : "text");
    auto rp = test::makeResProf();
    rp->aggregate = false;
    rp->parseString(trace);
    test::setForm(*rp, html);
    rp->threshold = -1000;
    auto joined = [&](int32_t helpers) {
      std::string all;
      for (const std::string& w : statementsSection(*rp, helpers)) all += w;
      return all;
    };
    const std::string alone = joined(0);
    EXPECT_NE(alone.find(html ? "<pre>" + escaped + "\n</pre>\n" : "--------------\n" + text + "\n\n"),
              std::string::npos);
    for (int32_t helpers : {1, 3}) EXPECT_TRUE(joined(helpers) == alone) << helpers << " helpers";
  }
}

// A sink that takes a few writes and then fails: the section ends without waiting for the
// helpers' blocks, and nothing reaches the sink after the failed write.
TEST(OrderedBlocksTest, AFailedWriteEndsTheSectionWithHelpers) {
  struct Failing : OutputSink {
    size_t writes = 0;
    size_t afterFailure = 0;
    bool write(std::string_view) override {
      if (++writes > 20) {
        ++afterFailure;
        return false;
      }
      return true;
    }
    bool flush() override { return true; }
  };
  auto rp = test::makeResProf();
  rp->aggregate = false;
  rp->parseString(manyStatements(300));
  test::setForm(*rp, true);
  rp->threshold = -1000;
  Failing sink;
  rp->outFile = &sink;
  rp->reportHelpers = 3;
  rp->printStatements();
  rp->pflush();
  rp->outFile = nullptr;
  EXPECT_TRUE(rp->outFailed);
  EXPECT_EQ(sink.afterFailure, 1u);  // the failed write itself, and nothing after it
}

}  // namespace
}  // namespace quantrel
