// The records of call, wait, plan-row and statement-header lines parsed ahead of the
// analysis: each is found again only by the exact text it was parsed from and equals what
// the analysis would have read there, a line without one is read as before, and a trace
// read with records parsed ahead gives the report that it gives without them.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/prepared_lines.h"
#include "app/local_lines.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

// A run of whole lines with its line ends, as a source reading ahead hands it out.
struct LinesInMemory {
  explicit LinesInMemory(std::string t) : text(std::move(t)) {
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') ends.push_back(static_cast<uint32_t>(i));
  }
  LineRun run() const {
    LineRun r;
    r.text = text;
    r.base = text.data();
    r.ends = ends.data();
    r.count = ends.size();
    return r;
  }
  // Line i of the run without its first `skip` bytes, as a view into the run, as the
  // analysis reads it: without a carriage return before its line end.
  std::string_view line(size_t i, size_t skip) const {
    const size_t from = i == 0 ? 0 : ends[i - 1] + 1;
    std::string_view l = std::string_view(text).substr(from + skip, ends[i] - from - skip);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return l;
  }
  std::string text;
  std::vector<uint32_t> ends;
};

const std::string kLines =
    "PARSING IN CURSOR #5 len=15 dep=0 uid=1 oct=3 lid=1 tim=1000 hv=111 ad='a1' sqlid='aaaa'\n"          // 0
    "select a from t\n"                                                                                   // 1
    "END OF STMT\n"                                                                                       // 2
    "PARSE #5:c=10,e=11,p=0,cr=0,cu=0,mis=1,r=0,dep=0,og=1,plh=7,tim=1010\n"                              // 3
    "EXEC #5:c=20,e=21,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=7,tim=1020\n"                               // 4
    "WAIT #5: nam='db file sequential read' ela= 5 file#=4 block#=10 blocks=1 obj#=77 tim=1030\n"         // 5
    "FETCH #5:c=30,e=31,p=1,cr=2,cu=0,mis=0,r=1,dep=0,og=1,plh=7,tim=1040\n"                              // 6
    "STAT #5 id=1 cnt=1 pid=0 pos=1 obj=77 op='TABLE ACCESS FULL T (cr=2 pr=1 pw=0 time=20 us)'\n"        // 7
    "UNMAP #5:c=1,e=2,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=4,plh=0,tim=1050\n"                                // 8
    "SORT UNMAP #5:c=3,e=4,p=0,cr=0,cu=1,mis=0,r=0,dep=0,og=4,plh=0,tim=1060\n"                           // 9
    "WAIT #5: nam='SQL*Net message from client' ela= 300 driver id=1 #bytes=1 p3=0 obj#=-1 tim=1350\r\n"  // 10
    "PARSE ERROR #5:len=8 dep=0 uid=1 oct=3 lid=1 tim=1405 err=942\n"                                     // 11
    "WAIT #5: nam='odd' ela= x\n"                                                                         // 12
    "EXEC #6:c=1\n"                                                                                       // 13
    "  WAIT #5: nam='indented' ela= 1 p1=0 p2=0 p3=0 obj#=-1 tim=1400\n"                                  // 14
    "FETCH #5:c=40,e=41,p=1,cr=2,cu=0,mis=0,r=1,dep=0,og=1,plh=7,tim=1500\n";                             // 15

// What the analysis reads from each kind's text, with nothing parsed ahead.
std::string readAsUsual(ResProf& rp, char kind, std::string_view t) {
  switch (kind) {
    case 'C': return test::describe(rp.parsePEF(t), t);
    case 'W': return test::describe(rp.parseWAIT(t), t);
    case 'S': return test::describe(rp.parseSTAT(t), t);
    default: return test::describe(rp.parsePIC(t), t);
  }
}

// The record parsed ahead from exactly `t`, described, or "none".
std::string readAhead(PreparedCursor& c, char kind, std::string_view t) {
  switch (kind) {
    case 'C': {
      const PEFLine* l = c.call(t);
      return l ? test::describe(*l, t) : "none";
    }
    case 'W': {
      const WLine* l = c.wait(t);
      return l ? test::describe(*l, t) : "none";
    }
    case 'S': {
      const STATLine* l = c.stat(t);
      return l ? test::describe(*l, t) : "none";
    }
    default: {
      const PICLine* l = c.header(t);
      return l ? test::describe(*l, t) : "none";
    }
  }
}

// kLines parsed ahead, with a cursor at their start.
struct KLinesAhead {
  KLinesAhead() {
    lines.prepare(run.run());
    cursor.reset(&lines);
  }
  LinesInMemory run{kLines};
  PreparedLines lines;
  PreparedCursor cursor;
};

TEST(PreparedLinesTest, EachRecordIsWhatTheAnalysisReadsFromItsText) {
  KLinesAhead ahead;
  const LinesInMemory& run = ahead.run;
  PreparedCursor& cursor = ahead.cursor;
  auto rp = test::makeResProf();
  struct Case {
    size_t line;
    size_t keyword;  // the bytes before the text the analysis parses
    char kind;       // C call, W wait, S plan row, H statement header
    bool ahead;      // whether a record was parsed ahead
  };
  for (const Case& c : std::vector<Case>{
           {0, 19, 'H', true},
           {3, 7, 'C', true},
           {4, 6, 'C', true},
           {5, 6, 'W', true},
           {6, 7, 'C', true},
           {7, 6, 'S', true},
           {8, 7, 'C', true},
           {9, 12, 'C', true},
           {10, 6, 'W', true},   // read without the carriage return before its line end
           {12, 6, 'W', false},  // not in the usual form: left to the analysis
           {13, 6, 'C', false},
           {15, 7, 'C', true},
       }) {
    SCOPED_TRACE("line " + std::to_string(c.line));
    const std::string_view t = run.line(c.line, c.keyword);
    const std::string found = readAhead(cursor, c.kind, t);
    if (c.ahead) EXPECT_EQ(found, readAsUsual(*rp, c.kind, t));
    else EXPECT_EQ(found, "none");
  }
}

TEST(PreparedLinesTest, OnlyTheExactTextFindsItsRecord) {
  KLinesAhead ahead;
  const LinesInMemory& run = ahead.run;
  PreparedCursor& cursor = ahead.cursor;

  const std::string_view wait = run.line(5, 6);
  const std::string copy(wait);
  EXPECT_EQ(cursor.wait(copy), nullptr) << "the same bytes elsewhere";
  EXPECT_EQ(cursor.wait(wait.substr(0, wait.size() - 1)), nullptr) << "a shorter text from the same place";
  EXPECT_EQ(cursor.wait(run.line(5, 5)), nullptr) << "a text from another place in the line";
  EXPECT_EQ(cursor.call(wait), nullptr) << "a record of another kind";
  const WLine* found = cursor.wait(wait);
  ASSERT_NE(found, nullptr) << "still there after the misses";
  EXPECT_EQ(found->ela, 5);
  EXPECT_EQ(cursor.wait(wait), nullptr) << "a record is taken once";

  // The records are taken in file order: one passed by is not found again, never a wrong one.
  const WLine* later = cursor.wait(run.line(10, 6));
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->ela, 300);
  EXPECT_EQ(cursor.call(run.line(11, 7)), nullptr) << "a failed parse is no call";
  EXPECT_EQ(cursor.wait(run.line(14, 8)), nullptr) << "an indented line is no wait";
  const PEFLine* last = cursor.call(run.line(15, 7));
  ASSERT_NE(last, nullptr) << "the calls before it are passed by";
  EXPECT_EQ(last->e, 41);
  EXPECT_EQ(cursor.call(run.line(3, 7)), nullptr);

  cursor.reset(nullptr);
  EXPECT_EQ(cursor.header(run.line(0, 19)), nullptr) << "no records";
  cursor.reset(&ahead.lines);
  EXPECT_NE(cursor.header(run.line(0, 19)), nullptr) << "a new run is searched from its start";
}

TEST(PreparedLinesTest, PreparingAgainForgetsTheRecordsBefore) {
  const LinesInMemory first(kLines);
  const LinesInMemory second("STAT #5 id=1 cnt=1 pid=0 pos=1 obj=0 op='SORT ORDER BY (cr=2 pr=1 pw=0 time=20 us)'\n");
  PreparedLines prepared;
  prepared.prepare(first.run());
  prepared.prepare(second.run());
  PreparedCursor cursor;
  cursor.reset(&prepared);
  EXPECT_EQ(cursor.call(first.line(3, 7)), nullptr);
  EXPECT_EQ(cursor.stat(first.line(7, 6)), nullptr);
  const STATLine* row = cursor.stat(second.line(0, 6));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->op, "SORT ORDER BY");
}

// One run with its records parsed ahead, then a failed read.
class RunThenFailure final : public LineSource {
 public:
  RunThenFailure() { lines_.prepare(run_.run()); }
  bool next(std::string_view&) override { throw std::runtime_error("read error"); }
  bool nextRun(LineRun& run) override {
    if (given_) throw std::runtime_error("read error");
    given_ = true;
    run = run_.run();
    run.prepared = &lines_;
    return true;
  }
  void close() override {}
  const LinesInMemory& text() const { return run_; }

 private:
  LinesInMemory run_{kLines};
  PreparedLines lines_;
  bool given_ = false;
};

TEST(PreparedLinesTest, NoRecordIsLookedAtAfterAParseThatFailed) {
  auto rp = test::makeResProf();
  auto source = std::make_unique<RunThenFailure>();
  const std::string line(source->text().line(3, 7));
  rp->inData = std::move(source);
  EXPECT_THROW(rp->parse10046(""), std::runtime_error);
  rp->inData.reset();  // the records go with their source
  // Read as usual (under AddressSanitizer a look at the records would be a use after free).
  EXPECT_EQ(rp->parsePEF(line).e, 11);
}

// The whole text report of a trace read from `in`.
std::string reportFrom(const std::string& path, std::unique_ptr<LineSource> in) {
  return test::fullTextReport(path, [&](ResProf& rp) { rp.inData = std::move(in); });
}

TEST(PreparedLinesTest, EveryTraceGivesTheSameReportWithRecordsParsedAhead) {
  QUANTREL_NEED_SHARED_TRACES();
  for (const std::string& path : test::realAndFixtureTracePaths()) {
    SCOPED_TRACE(path);
    const std::string text = test::readFile(path);
    const std::string usual = reportFrom(path, memoryLines(text));
    // The file's own blocks, and small ones, where many lines straddle two blocks.
    for (size_t block : {LocalLines::kFileBlockSize, size_t{4096}, size_t{97}}) {
      SCOPED_TRACE("blocks of " + std::to_string(block));
      EXPECT_EQ(reportFrom(path, std::make_unique<LocalLines>(LocalLines::openFile(path, block))), usual);
    }
  }
}

}  // namespace
}  // namespace quantrel
