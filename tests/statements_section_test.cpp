// The statements section: the blocks and their order under each sort key, the threshold
// and its message, the SYS filter, the anchors and escaping of the HTML form, the flushes
// after each block, and the count of blocks on real traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "report/output_sink.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

using test::occurrences;

// ---- capturing the flushed output -------------------------------------------------------

// Records every write that reaches the output: each flush of the report buffer arrives as
// one piece.
class Capture : public OutputSink {
 public:
  // Each call becomes its own element of chunks, so a test can count flushes by counting chunks;
  // returning true reports every write as successful.
  bool write(std::string_view bytes) override {
    chunks.emplace_back(bytes);
    return true;
  }
  // Does nothing, because the tests count the writes themselves; a flush of the sink adds no
  // chunk.
  bool flush() override { return true; }
  // Joins the pieces in the order they arrived, which gives the bytes as they would reach a file.
  std::string all() const {
    std::string s;
    for (const std::string& c : chunks) s += c;
    return s;
  }
  std::vector<std::string> chunks;
};

// The result of one printStatements run: what reached the sink, plus what printStatements left
// behind in rp.outBuf without flushing it.
struct Section {
  std::vector<std::string> chunks;  // one per flush
  std::string unflushed;            // left in the buffer at the end
  // The flushed pieces come first and the unflushed tail last, so this is the full section text as
  // a final flush would leave it.
  std::string all() const {
    std::string s;
    for (const std::string& c : chunks) s += c;
    return s + unflushed;
  }
};

using test::setForm;

// Parses a trace from the test data directory and prints every statement: threshold -1000 lies
// below every percentage share (0 to 100), so nothing is omitted, and printSys keeps the uid 0
// statements. Sorting is by "totela". Callers change these fields before printing to test other
// cases.
std::unique_ptr<ResProf> fixture(bool html = false, const char* name = "section_statements.trc") {
  auto rp = test::makeResProf();  // similar statements are aggregated
  rp->parseString(test::readFile(test::dataPath(name)));
  setForm(*rp, html);
  rp->sortKeys = {"totela"};
  rp->threshold = -1000;
  rp->printSys = true;
  return rp;
}

// Points the report at a fresh Capture and runs only the statements section. Whatever
// printStatements did not flush stays in outBuf and is returned as unflushed.
Section printSection(ResProf& rp) {
  Capture cap;
  rp.outFile = &cap;
  rp.printStatements();
  // chunks and outBuf are copied here, before outBuf is cleared below, so clearing it cannot empty
  // the returned Section.
  Section s{cap.chunks, rp.outBuf};
  // Clearing outBuf and resetting outFile leaves rp holding no text from this section and no
  // pointer to cap, which is destroyed on return.
  rp.outBuf.clear();
  rp.outFile = nullptr;
  return s;
}

// The statement keys of the text form's identity lines, in order.
std::vector<std::string> keysOf(const std::string& text) {
  // Each opening starts with a newline, so only the start of an identity line matches. For
  // example, "Erroneous SQL PseudoHash Value: " contains "SQL PseudoHash Value: " but is preceded
  // by "Erroneous " and not a newline, so it is found only by its own opening.
  static const char* kOpenings[] = {
      "\nSQL Hash Value: ", "\nSQL PseudoHash Value: ", "\nErroneous SQL PseudoHash Value: "};
  std::vector<std::pair<size_t, std::string>> found;
  for (const char* opening : kOpenings) {
    const std::string o = opening;
    // The next search starts one past the match, so every occurrence of the opening is found and
    // none is counted twice.
    for (size_t at = text.find(o); at != std::string::npos; at = text.find(o, at + 1)) {
      size_t start = at + o.size();
      // The key ends at the first run of three blanks; a single blank is not enough because keys
      // such as "Cursor #9" contain one. For example, "\nSQL Hash Value: 100    SQL Id" yields
      // "100".
      size_t end = text.find("   ", start);
      found.emplace_back(at, text.substr(start, end - start));
    }
  }
  // Sorting the (position, key) pairs by position merges the matches of the three openings back
  // into the order the blocks appear in the text.
  std::sort(found.begin(), found.end());
  std::vector<std::string> keys;
  for (auto& f : found) keys.push_back(f.second);
  return keys;
}

// The section title line under a rule of 50 '=' characters; the first flushed chunk must begin
// with it.
const std::string kTitle = "\n\nSQL Statements\n" + std::string(50, '=') + "\n";
// A line of 80 '*' characters; it closes every block, and the omitted message too.
const std::string kSeparator = "\n" + std::string(80, '*') + "\n";

// ---- the blocks in text form --------------------------------------------------------------

const std::string kTextTitle = "\nStatement Text\n--------------\n";
// The column header and rule shared by the cumulative and the self tables.
const std::string kTableHead =
    "   Call   Misses      Count           CPU       Elapsed        Reads   Consistent      Current       Rows\n"
    "-------  -------  ---------  ------------  ------------  -----------  -----------  -----------  ---------\n";
const std::string kCum =
    "Statement Cumulative Statistics\n-------------------------------\n"
    "           Cache             --------- Seconds --------     Physical  ---- Logical Reads -----\n" +
    kTableHead;
// Unlike kCum, this header's second line ends in trailing blanks, which the exact-text test
// requires byte for byte.
const std::string kSelf =
    "Statement Self Statistics\n-------------------------\n"
    "           Cache             --------- Seconds --------     Physical  ---- Logical Reads -----           \n" +
    kTableHead;
const std::string kRule =
    "-------  -------  ---------  ------------  ------------  -----------  -----------  -----------  ---------\n";
// The rule under the flat-profile header and above its Total line; the first column is 40 dashes
// wide.
const std::string kFlatRule =
    std::string(40, '-') + "  --------  -------------  ---------  -------------- -------------- --------------\n";
const std::string kFlatHead =
    "\nStatement Flat Profile\n----------------------\n" + std::string(77, ' ') +
    "--------------- Time Per Call -------------\n"
    "Event Name                                  % Time        Seconds      Calls             Avg            Min"
    "            Max\n" +
    kFlatRule;

// The header shared by the read tables and the datafile tables; each table puts its own
// first-column title in front of kWaitColumns.
const std::string kWaitHead =
    std::string(20, ' ') + "                                     --------- Time Per Call --------\n";
const std::string kWaitColumns = "    % Time       Seconds      Calls         Avg        Min        Max\n";
const std::string kWaitRule =
    "--------------------  --------  ------------  ---------  ---------- ---------- ----------\n";
// The single read wait, 0.2s long, gives the same row in both tables: its blocks per call and its
// datafile number both print as "1".
const std::string kOneReadRow =
    "1                       100.0%       0.2000s          1     0.2000s    0.2000s    0.2000s\n";
const std::string kOneReadTotal =
    "Total                   100.0%       0.2000s          1     0.2000s    0.2000s    0.2000s\n";

// key labels a failing comparison; text is the block exactly as it must be flushed.
struct Block {
  std::string key;
  std::string text;
};

// Every statement of the fixture, largest self elapsed time first. Values read from the
// trace: the depth-1 and depth-2 calls ran inside the first statement's execution, so its
// self part (and that of the depth-1 statement) leaves them out; the statement with hash
// value 500 is similar to 400 and counts under it.
std::vector<Block> expectedBlocks() {
  // Worked numbers: 100's self Exec elapsed is 1.5 - 0.4 = 1.1s (200's elapsed taken out), and its
  // CPU is 1.0 - 0.3 = 0.7s. 200's self elapsed is 0.4 - 0.105 = 0.295s, after 300's part is
  // removed. The reads are reduced the same way, e.g. consistent reads 30 - 20 = 10. The
  // flat-profile shares are part over self total, e.g. 0.7 / 0.8 = 87.5%. In 400, Per Row divides
  // by its 5 rows: 0.083 / 5 = 0.0166s.
  return {
      // clang-format off
      {"100",
       std::string("\nSQL Hash Value: 100    SQL Id: q100   uid: 5   depth: 0   optimizer mode: ALL_ROWS\n") +
           kTextTitle +
           "begin proc_a(:x); end;\n\n\n" +
           kCum +
           "  Parse        1          1       0.1000s       0.1200s            0            0            0          0\n" +
           "   Exec        0          1       1.0000s       1.5000s            6           30            4          1\n" +
           "  Fetch                   0       0.0000s       0.0000s            0            0            0          0\n" +
           kRule +
           "  Total        1          2       1.1000s       1.6200s            6           30            4          1\n" +
           "\n" +
           "Per Exe      1.0        2.0       1.1000s       1.6200s          6.0         30.0          4.0        1.0\n" +
           "Per Row      1.0        2.0       1.1000s       1.6200s          6.0         30.0          4.0        1.0\n" +
           "\n" +
           kSelf +
           "  Parse        1          1       0.1000s       0.1200s            0            0            0          0\n" +
           "   Exec        0          1       0.7000s       1.1000s            1           10            1          1\n" +
           "  Fetch                   0       0.0000s       0.0000s            0            0            0          0\n" +
           kRule +
           "  Total        1          2       0.8000s       1.2200s            1           10            1          1\n" +
           "\n" +
           "Per Exe      1.0        2.0       0.8000s       1.2200s          1.0         10.0          1.0        1.0\n" +
           "Per Row      1.0        2.0       0.8000s       1.2200s          1.0         10.0          1.0        1.0\n" +
           "\n" +
           kFlatHead +
           "EXEC calls [CPU]                             87.5%        0.7000s          1         0.7000s        0.7000s        0.7000s\n" +
           "PARSE calls [CPU]                            12.5%        0.1000s          1         0.1000s        0.1000s        0.1000s\n" +
           kFlatRule +
           "Total                                       100.0%        0.8000s\n" +
           "\n" + kSeparator},
      {"200",
       std::string("\nSQL Hash Value: 200    SQL Id: q200   uid: 5   depth: 1   optimizer mode: ALL_ROWS\n") +
           kTextTitle +
           "update t set a = a + 1\n\n\n" +
           kCum +
           "  Parse        0          0       0.0000s       0.0000s            0            0            0          0\n" +
           "   Exec        0          1       0.3000s       0.4000s            5           20            3          1\n" +
           "  Fetch                   0       0.0000s       0.0000s            0            0            0          0\n" +
           kRule +
           "  Total        0          1       0.3000s       0.4000s            5           20            3          1\n" +
           "\n" +
           "Per Exe      0.0        1.0       0.3000s       0.4000s          5.0         20.0          3.0        1.0\n" +
           "Per Row      0.0        1.0       0.3000s       0.4000s          5.0         20.0          3.0        1.0\n" +
           "\n" +
           kSelf +
           "  Parse        0          0       0.0000s       0.0000s            0            0            0          0\n" +
           "   Exec        0          1       0.2100s       0.2950s            2           13            3          1\n" +
           "  Fetch                   0       0.0000s       0.0000s            0            0            0          0\n" +
           kRule +
           "  Total        0          1       0.2100s       0.2950s            2           13            3          1\n" +
           "\n" +
           "Per Exe      0.0        1.0       0.2100s       0.2950s          2.0         13.0          3.0        1.0\n" +
           "Per Row      0.0        1.0       0.2100s       0.2950s          2.0         13.0          3.0        1.0\n" +
           "\n" +
           kFlatHead +
           "EXEC calls [CPU]                            100.0%        0.2100s          1         0.2100s        0.2100s        0.2100s\n" +
           kFlatRule +
           "Total                                       100.0%        0.2100s\n" +
           "\n" + kSeparator},
      {"400",
       std::string("\nSQL Hash Value: 400    SQL Id: q400   uid: 5   depth: 0   optimizer mode: ALL_ROWS   similar statements: 1\n") +
           kTextTitle +
           "select * from t where id = 1\n\n\n" +
           kCum +
           "  Parse        2          2       0.0030s       0.0070s            0            0            0          0\n" +
           "   Exec        0          2       0.0300s       0.0400s            0            0            0          0\n" +
           "  Fetch                   2       0.0500s       0.0600s            0            5            0          5\n" +
           kRule +
           "  Total        2          6       0.0830s       0.1070s            0            5            0          5\n" +
           "\n" +
           "Per Fch      1.0        3.0       0.0415s       0.0535s          0.0          2.5          0.0        2.5\n" +
           "Per Row      0.4        1.2       0.0166s       0.0214s          0.0          1.0          0.0        1.0\n" +
           "\n" +
           kFlatHead +
           "FETCH calls [CPU]                            60.2%        0.0500s          2         0.0250s        0.0200s        0.0300s\n" +
           "EXEC calls [CPU]                             36.1%        0.0300s          2         0.0150s        0.0100s        0.0200s\n" +
           "PARSE calls [CPU]                             3.6%        0.0030s          2         0.0015s        0.0010s        0.0020s\n" +
           kFlatRule +
           "Total                                       100.0%        0.0830s\n" +
           "\n" + kSeparator},
      {"300",
       std::string("\nSQL Hash Value: 300    SQL Id: q300   uid: 0   depth: 2   optimizer mode: CHOOSE\n") +
           kTextTitle +
           "select obj# from obj$ where name = :1\n\n\n" +
           kCum +
           "  Parse        0          0       0.0000s       0.0000s            0            0            0          0\n" +
           "   Exec        0          1       0.0500s       0.0600s            1            3            0          0\n" +
           "  Fetch                   1       0.0400s       0.0450s            2            4            0          1\n" +
           kRule +
           "  Total        0          2       0.0900s       0.1050s            3            7            0          1\n" +
           "\n" +
           "Per Fch      0.0        2.0       0.0900s       0.1050s          3.0          7.0          0.0        1.0\n" +
           "Per Row      0.0        2.0       0.0900s       0.1050s          3.0          7.0          0.0        1.0\n" +
           "\n" +
           kFlatHead +
           "EXEC calls [CPU]                             55.6%        0.0500s          1         0.0500s        0.0500s        0.0500s\n" +
           "FETCH calls [CPU]                            44.4%        0.0400s          1         0.0400s        0.0400s        0.0400s\n" +
           kFlatRule +
           "Total                                       100.0%        0.0900s\n" +
           "\n" + kSeparator},
      {"rpc/000001",
       std::string("\nSQL PseudoHash Value: rpc/000001   uid: n/a   depth (assumed): 0\n") +
           "\nStatement Text\n" +
           "PROC_B(P1=>1)\n\n\n" +
           kCum +
           "  Parse        0          0       0.0000s       0.0000s            0            0            0          0\n" +
           "   Exec        0          1       0.0800s       0.0900s            0            0            0          0\n" +
           "  Fetch                   0       0.0000s       0.0000s            0            0            0          0\n" +
           kRule +
           "  Total        0          1       0.0800s       0.0900s            0            0            0          0\n" +
           "\n" +
           "Per Exe      0.0        1.0       0.0800s       0.0900s          0.0          0.0          0.0        0.0\n" +
           "Per Row      0.0        1.0       0.0800s       0.0900s          0.0          0.0          0.0        0.0\n" +
           "\n" +
           kFlatHead +
           "EXEC calls [CPU]                            100.0%        0.0800s          1         0.0800s        0.0800s        0.0800s\n" +
           kFlatRule +
           "Total                                       100.0%        0.0800s\n" +
           "\n" + kSeparator},
      {"Cursor #9",
       std::string("\nSQL Hash Value: Cursor #9   uid: n/a\n") +
           kTextTitle +
           "  No statement text found in trace file\n\n" +
           kCum +
           "  Parse        0          0       0.0000s       0.0000s            0            0            0          0\n" +
           "   Exec        0          1       0.0600s       0.0700s            0            0            0          0\n" +
           "  Fetch                   0       0.0000s       0.0000s            0            0            0          0\n" +
           kRule +
           "  Total        0          1       0.0600s       0.0700s            0            0            0          0\n" +
           "\n" +
           "Per Exe      0.0        1.0       0.0600s       0.0700s          0.0          0.0          0.0        0.0\n" +
           "Per Row      0.0        1.0       0.0600s       0.0700s          0.0          0.0          0.0        0.0\n" +
           "\n" +
           kFlatHead +
           "db file sequential read                      76.9%        0.2000s          1         0.2000s        0.2000s        0.2000s\n" +
           "EXEC calls [CPU]                             23.1%        0.0600s          1         0.0600s        0.0600s        0.0600s\n" +
           kFlatRule +
           "Total                                       100.0%        0.2600s\n" +
           "\n" +
           // The read wait (file#=1, blocks=1) in the statement's read and datafile tables.
           "Statement Read Statistics\n-------------------------\n" + kWaitHead + "Blocks Read per Call" +
           kWaitColumns + kWaitRule + kOneReadRow + kWaitRule + kOneReadTotal + "\n" +
           "Statement Read Datafiles Statistics\n-----------------------------------\n" + kWaitHead +
           "Datafile #          " + kWaitColumns + kWaitRule + kOneReadRow + kWaitRule + kOneReadTotal + "\n" +
           kSeparator},
      {"0/000002",
       std::string("\nSQL Hash Value: 0/000002   uid: 5   depth: 0   optimizer mode: ALL_ROWS\n") +
           kTextTitle +
           "select 1\n\n\n" +
           kCum +
           "  Parse        0          0       0.0000s       0.0000s            0            0            0          0\n" +
           "   Exec        2          1       0.0050s       0.0050s            0            0            0          0\n" +
           "  Fetch                   0       0.0000s       0.0000s            0            0            0          0\n" +
           kRule +
           "  Total        2          1       0.0050s       0.0050s            0            0            0          0\n" +
           "\n" +
           "Per Exe      2.0        1.0       0.0050s       0.0050s          0.0          0.0          0.0        0.0\n" +
           "Per Row      2.0        1.0       0.0050s       0.0050s          0.0          0.0          0.0        0.0\n" +
           "\n" +
           kFlatHead +
           "EXEC calls [CPU]                            100.0%        0.0050s          1         0.0050s        0.0050s        0.0050s\n" +
           kFlatRule +
           "Total                                       100.0%        0.0050s\n" +
           "\n" + kSeparator},
      {"pe/000000",
       std::string("\nErroneous SQL PseudoHash Value: pe/000000   uid: 5   depth: 0\n") +
           "\nErroneous Statement Text\n------------------------\n" +
           "select * from nosuch\n\n\n" +
           "This statement failed to parse with error: ORA-942\n\n" +
           "Statement Cumulative Statistics\n-------------------------------\n" +
           "  No cumulative stat found in trace file\n\n" + kSeparator},
  };
  // clang-format on
}

// The title is not flushed alone: it travels with the first block, so the chunk count equals the
// block count. With nothing omitted, no message is left unflushed.
TEST(StatementsSectionTest, ExactTextOfEveryBlockOneFlushEach) {
  auto rp = fixture();
  const Section s = printSection(*rp);
  const std::vector<Block> blocks = expectedBlocks();
  ASSERT_EQ(s.chunks.size(), blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i)
    EXPECT_EQ(s.chunks[i], (i == 0 ? kTitle : "") + blocks[i].text) << blocks[i].key;
  EXPECT_EQ(s.unflushed, "");
}

// Output pending before the section, here a line left in outBuf by pr, must arrive as its own
// chunk ahead of the title, not joined to the first block.
TEST(StatementsSectionTest, EarlierOutputIsFlushedBeforeTheTitle) {
  auto rp = fixture();
  rp->pr("earlier section");
  const Section s = printSection(*rp);
  ASSERT_GE(s.chunks.size(), 2u);
  EXPECT_EQ(s.chunks[0], "earlier section\n");
  // rfind with position 0 can only match at the start, so this checks that the chunk begins with
  // the title.
  EXPECT_EQ(s.chunks[1].rfind(kTitle, 0), 0u);
}

// first must match exactly and in order; rest holds statements whose sort values tie, so their
// relative order is left free.
struct OrderCase {
  std::vector<std::string> sortKeys;
  std::vector<std::string> first;  // in this order
  std::set<std::string> rest;      // after them, in any order
};

TEST(StatementsSectionTest, OrderOfTheBlocksBySortKey) {
  const std::set<std::string> none;
  const std::vector<OrderCase> cases = {
      {{"totela"}, {"100", "200", "400", "300", "rpc/000001", "Cursor #9", "0/000002", "pe/000000"}, none},
      // Only the first key counts; characters after the sixth are ignored.
      // clang-format off
      {{"totelapsed", "prsmis"}, {"100", "200", "400", "300", "rpc/000001", "Cursor #9", "0/000002", "pe/000000"}, none},
      // A run without any usable key falls back to the total elapsed time.
      {{}, {"100", "200", "400", "300", "rpc/000001", "Cursor #9", "0/000002", "pe/000000"}, none},
      {{"exeela"}, {"100", "200", "rpc/000001", "Cursor #9", "300", "400", "0/000002", "pe/000000"}, none},
      {{"fchcpu"}, {"400", "300"}, {"100", "200", "rpc/000001", "Cursor #9", "0/000002", "pe/000000"}},
      {{"prsmis"}, {"400", "100"}, {"200", "300", "rpc/000001", "Cursor #9", "0/000002", "pe/000000"}},
      // First seen first; keys without an order number last.
      {{"crsid"}, {"100", "200", "300", "rpc/000001", "400"}, {"Cursor #9", "0/000002", "pe/000000"}},
  };
  // clang-format on
  for (const OrderCase& c : cases) {
    // A fresh fixture for each case, so the sort keys of one case cannot affect the next.
    auto rp = fixture();
    rp->sortKeys = c.sortKeys;
    const std::vector<std::string> keys = keysOf(printSection(*rp).all());
    // Checking the total first keeps the iterator arithmetic below inside keys.
    ASSERT_EQ(keys.size(), c.first.size() + c.rest.size());
    // The label names the case in a failure message; an empty key list prints "(none)".
    std::string label = c.sortKeys.empty() ? "(none)" : c.sortKeys[0];
    // The leading block keys must equal first exactly.
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + c.first.size()), c.first) << label;
    // The remaining keys are compared as a set, because their order is not fixed.
    EXPECT_EQ(std::set<std::string>(keys.begin() + c.first.size(), keys.end()), c.rest) << label;
  }
}

// sortbysmthng returns the value a key is sorted by, with times in microseconds: 1.22s is 1220000.
// The self figures are used, e.g. totlio 11 = consistent 10 + current 1. An unrecognised first or
// second half of a key falls back to tot or ela, so xyzela and totxyz both give totela's value,
// and characters after the sixth are ignored. crsid gives the negated first-seen order (-1 sorts
// before -4), or INT32_MIN when a statement has none.
TEST(StatementsSectionTest, SortValues) {
  auto rp = fixture();
  struct Case {
    const char* key;
    const char* sortKey;
    int64_t value;
  };
  const std::vector<Case> cases = {
      // clang-format off
      {"100", "totela", 1220000},      {"100", "prsela", 120000},     {"100", "exeela", 1100000},
      {"100", "totcpu", 800000},       {"100", "exedsk", 1},          {"100", "totqry", 10},
      {"100", "totcur", 1},            {"100", "totlio", 11},         {"100", "prsmis", 1},
      {"100", "totrow", 1},            {"400", "totcnt", 6},          {"400", "fchrow", 5},
      {"400", "fchqry", 5},            {"400", "prsmis", 2},          {"0/000002", "exemis", 2},
      {"0/000002", "prsmis", 0},       {"pe/000000", "totela", 0},    {"Cursor #9", "totela", 70000},
      {"100", "xyzela", 1220000},      {"100", "totxyz", 1220000},    {"100", "totelaextra", 1220000},
      {"100", "crsid", -1},            {"rpc/000001", "crsid", -4},   {"400", "crsid", -5},
      {"0/000002", "crsid", INT32_MIN}, {"pe/000000", "crsid", INT32_MIN}, {"Cursor #9", "crsid", INT32_MIN},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(rp->sortbysmthng(rp->sym(c.key), c.sortKey), c.value) << c.key << " " << c.sortKey;
}

// Sort values that leave the 32-bit range of the record fields: self logical reads add
// the consistent and current reads of all three maps as 64-bit numbers, without wrapping.
TEST(StatementsSectionTest, SortValuesBeyond32Bits) {
  // A bare ResProf with one statement key, filled in by hand rather than parsed from a trace.
  ResProf rp;
  Sym k = rp.sym("1");
  // The same three fields are set to the 32-bit maximum in the parse, exec and fetch records, so
  // any sum over two or more of them leaves the 32-bit range.
  for (SymMap<PEFRecord>* stat : {&rp.parseStat, &rp.execStat, &rp.fetchStat}) {
    // operator[] creates the record for k in each map.
    PEFRecord& r = (*stat)[k];
    r.selfCr = INT32_MAX;
    r.selfCu = INT32_MAX;
    r.count = INT32_MAX;
  }
  struct Case {
    const char* sortKey;
    int64_t value;
  };
  // exelio adds exec consistent and current reads (2 x max); totlio adds both over all three maps
  // (6 x max); totqry and totcnt add one field over three maps (3 x max).
  const std::vector<Case> cases = {
      {"exelio", 2 * int64_t{INT32_MAX}},
      {"totlio", 6 * int64_t{INT32_MAX}},
      {"totqry", 3 * int64_t{INT32_MAX}},
      {"totcnt", 3 * int64_t{INT32_MAX}},
  };
  for (const Case& c : cases) EXPECT_EQ(rp.sortbysmthng(k, c.sortKey), c.value) << c.sortKey;
}

// The text-form message for count omitted statements, followed by the block separator; threshold
// is given as the report prints it, with one decimal.
std::string omittedText(int count, const char* threshold) {
  return "\nOmitted statistics for " + std::to_string(count) + " statements not reached the threshold of " + threshold +
         "%\n" + kSeparator;
}

// The grand total is the sum of the self elapsed totals: 1220000 + 295000 + 107000 + 105000 +
// 90000 + 70000 + 5000 + 0 = 1892000.
TEST(StatementsSectionTest, ThresholdOmitsAndCounts) {
  // Shares of the grand total 1,892,000: 100 64.5%, 200 15.6%, 400 5.66%, 300 5.55%,
  // rpc 4.76%, Cursor #9 3.70%, 0/ 0.26%, pe 0%.
  const double share300 = 105000 * 100.0 / 1892000;
  struct Case {
    const char* name;
    double threshold;
    std::vector<std::string> printed;
    std::string message;
  };
  // The threshold 5 omits rpc, Cursor #9, 0/000002 and pe, so 4 are counted. The value nextafter
  // is the smallest double above 300's share; 300 is then omitted as well, making 5. A NaN
  // threshold omits nothing and gives no message at all.
  const std::vector<Case> cases = {
      // clang-format off
      {"five percent", 5, {"100", "200", "400", "300"}, omittedText(4, "5.0")},
      {"a share equal to the threshold is printed", share300, {"100", "200", "400", "300"}, omittedText(4, "5.5")},
      {"just above it", std::nextafter(share300, 100.0), {"100", "200", "400"}, omittedText(5, "5.5")},
      {"not a number omits nothing", std::nan(""),
       {"100", "200", "400", "300", "rpc/000001", "Cursor #9", "0/000002", "pe/000000"}, ""},
      {"everything below", 100, {}, omittedText(8, "100.0")},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Each case starts from a fresh fixture, so only its own threshold applies.
    auto rp = fixture();
    rp->threshold = c.threshold;
    // Every case is run with printStatements on a fresh capture.
    const Section s = printSection(*rp);
    EXPECT_EQ(keysOf(s.all()), c.printed) << c.name;
    // The message is left for the run's final flush.
    if (c.printed.empty()) {
      // With every statement omitted, the whole output is just the title and the message.
      EXPECT_EQ(s.all(), kTitle + c.message) << c.name;
    } else {
      // When some blocks print, they are flushed and the message is all that remains unflushed.
      EXPECT_EQ(s.unflushed, c.message) << c.name;
    }
  }
}

// Ordering by first seen ignores the threshold: at 50%, all 8 blocks still print and no omitted
// message is left.
TEST(StatementsSectionTest, OrderByFirstSeenOmitsNothing) {
  auto rp = fixture();
  rp->sortKeys = {"crsid"};
  rp->threshold = 50;
  const Section s = printSection(*rp);
  EXPECT_EQ(keysOf(s.all()).size(), 8u);
  EXPECT_EQ(s.unflushed, "");
}

// In HTML form, the message is wrapped in <br> tags and followed by "<br>\n" in place of the text
// separator.
TEST(StatementsSectionTest, OmittedMessageHtml) {
  auto rp = fixture(true);
  rp->threshold = 5;
  const Section s = printSection(*rp);
  EXPECT_EQ(s.unflushed,
            "<br>Omitted statistics for 4 statements not reached the threshold of 5.0%<br>\n"
            "<br>\n");
}

// With printSys false, uid 0 statements are dropped; the cases show they still count toward the
// grand total but not toward the omitted count. With sys=yes, 400, rpc, Cursor #9, 0/000002, pe
// and 300 are all below 5.8%, giving 6.
TEST(StatementsSectionTest, SysStatementsHidden) {
  struct Case {
    const char* name;
    bool printSys;
    double threshold;
    bool sysParseError;
    std::vector<std::string> printed;
    std::string message;
  };
  const std::vector<Case> cases = {
      // clang-format off
      {"sys=no hides the uid 0 statement; a key in neither map passes", false, -1000, false,
       {"100", "200", "400", "rpc/000001", "Cursor #9", "0/000002", "pe/000000"}, ""},
      // 400 has 5.66% of a grand total that includes the hidden statement (5.99% without
      // it); the hidden statement (5.55%) is not counted as omitted.
      {"hidden statements stay in the grand total and out of the count", false, 5.8, false, {"100", "200"},
       omittedText(5, "5.8")},
      {"sys=yes", true, 5.8, false, {"100", "200"}, omittedText(6, "5.8")},
      {"a failed parse by SYS is hidden too", false, -1000, true,
       {"100", "200", "400", "rpc/000001", "Cursor #9", "0/000002"}, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    auto rp = fixture();
    rp->printSys = c.printSys;
    rp->threshold = c.threshold;
    // Setting the failed parse's uid to 0 makes it a SYS statement, so the same filter applies to
    // parseErrors.
    if (c.sysParseError) rp->parseErrors[rp->sym("pe/000000")].uid = 0;
    const Section s = printSection(*rp);
    EXPECT_EQ(keysOf(s.all()), c.printed) << c.name;
    EXPECT_EQ(s.unflushed, c.message) << c.name;
  }
}

// The self table appears only when a self figure differs from its cumulative one. Each of the five
// fields is lowered by 1 in turn, in each of the three maps.
TEST(StatementsSectionTest, SelfTableWhenAnySelfPartDiffers) {
  using Field = int64_t PEFRecord::*;
  using Field32 = int32_t PEFRecord::*;
  struct Change {
    const char* name;
    Field f64;
    Field32 f32;
  };
  const std::vector<Change> changes = {
      // clang-format off
      {"cpu", &PEFRecord::selfC, nullptr},        {"elapsed", &PEFRecord::selfE, nullptr},
      {"physical", nullptr, &PEFRecord::selfP},   {"consistent", nullptr, &PEFRecord::selfCr},
      {"current", nullptr, &PEFRecord::selfCu},
  };
  // clang-format on
  const char* maps[] = {"parse", "exec", "fetch"};
  // Gives parse, exec and fetch the same record, with self parts equal to the cumulative ones, and
  // returns the record of the map selected by which (0 parse, 1 exec, 2 fetch).
  auto build = [](ResProf& rp, Sym k, int which) -> PEFRecord& {
    PEFRecord r;
    r.count = 1;
    r.c = r.selfC = 10;
    r.e = r.selfE = 20;
    r.p = r.selfP = 1;
    r.cr = r.selfCr = 2;
    r.cu = r.selfCu = 3;
    rp.parseStat[k] = r;
    rp.execStat[k] = r;
    rp.fetchStat[k] = r;
    return which == 0 ? rp.parseStat[k] : which == 1 ? rp.execStat[k] : rp.fetchStat[k];
  };
  // which = -1 is the control run with nothing changed, so no self table may appear.
  for (int which = -1; which < 3; ++which) {
    for (const Change& ch : changes) {
      ResProf rp;
      setForm(rp, false);
      rp.sortKeys = {"totela"};
      Sym k = rp.sym("7");
      // k is entered in stmtKeys, as the other hand-built test also does before printing.
      rp.stmtKeys[k] = rp.sym("1");
      PEFRecord& r = build(rp, k, which < 0 ? 0 : which);
      if (which >= 0) {
        // Lowering one self field by 1 makes it differ from its cumulative value in exactly one
        // map; a null f64 means the change is to a 32-bit field.
        if (ch.f64) r.*ch.f64 -= 1;
        else r.*ch.f32 -= 1;
      }
      const std::string out = printSection(rp).all();
      const bool self = out.find("Statement Self Statistics") != std::string::npos;
      EXPECT_EQ(self, which >= 0) << (which < 0 ? "none" : maps[which]) << " " << ch.name;
      // In the control run the change list makes no difference, so one pass is enough.
      if (which < 0) break;
    }
  }
}

// With no statements, the section is just its title in either form. No omitted message appears,
// even with a threshold of 50.
TEST(StatementsSectionTest, EmptySectionHasTheTitleAlone) {
  for (bool html : {false, true}) {
    ResProf rp;
    setForm(rp, html);
    rp.sortKeys = {"totela"};
    rp.threshold = 50;
    EXPECT_EQ(printSection(rp).all(),
              html ? "<div class=sectionTitle><a name=statements>SQL Statements</a></div>\n" : kTitle);
  }
}

// INT64_MAX and INT64_MIN differ by more than an int64 can hold, so the expected order holds only
// if the keys are compared without taking their difference. The NaN threshold keeps every key
// printed.
TEST(StatementsSectionTest, ExtremeValuesSortWithoutOverflow) {
  ResProf rp;
  setForm(rp, false);
  rp.sortKeys = {"exeela"};
  rp.threshold = std::nan("");
  const std::vector<std::pair<std::string, int64_t>> values = {
      // clang-format off
      {"min", INT64_MIN}, {"max", INT64_MAX}, {"zero", 0}, {"minus1", -1}, {"one", 1}, {"maxless", INT64_MAX - 1},
      {"minmore", INT64_MIN + 1}};
  // clang-format on
  for (const auto& [key, value] : values) {
    // Each key gets an exec record whose self elapsed time is the extreme value to be sorted.
    Sym k = rp.sym(key);
    rp.stmtKeys[k] = rp.sym("1");
    // uid 1 keeps every statement clear of the uid 0 filter, whatever printSys holds.
    rp.statements[k].uid = 1;
    rp.execStat[k].selfE = value;
  }
  // Many equal values beside them: each key still comes out exactly once.
  for (int i = 0; i < 200; ++i) {
    // The 200 ties at 5 sit between 1 and INT64_MAX - 1 in the expected order.
    Sym k = rp.sym("tie" + std::to_string(i));
    rp.stmtKeys[k] = rp.sym("1");
    rp.statements[k].uid = 1;
    rp.execStat[k].selfE = 5;
  }
  const std::vector<std::string> keys = keysOf(printSection(rp).all());
  // 7 extreme keys plus 200 ties; a lost or repeated key changes this count.
  ASSERT_EQ(keys.size(), 207u);
  // The keys come out largest first: INT64_MAX, then INT64_MAX - 1.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 2), (std::vector<std::string>{"max", "maxless"}));
  // The last five run from 1 down to INT64_MIN, with zero and the negatives in descending order.
  EXPECT_EQ(std::vector<std::string>(keys.end() - 5, keys.end()),
            (std::vector<std::string>{"one", "zero", "minus1", "minmore", "min"}));
  // A set of the middle keys with size 200 shows that each tie appears once.
  EXPECT_EQ(std::set<std::string>(keys.begin() + 2, keys.end() - 5).size(), 200u);
}

// ---- HTML form ---------------------------------------------------------------------------

TEST(StatementsSectionTest, HtmlAnchorsAndBlocks) {
  // In HTML form there is also one chunk per block, and the section title travels with the first
  // block.
  auto rp = fixture(true);
  const Section s = printSection(*rp);
  ASSERT_EQ(s.chunks.size(), 8u);
  EXPECT_EQ(s.chunks[0].rfind("<div class=sectionTitle><a name=statements>SQL Statements</a></div>\n"
                              "<a name=100> </a>\n<div class=stmt>SQL Hash Value: 100&nbsp;",
                              0),
            0u);
  // Anchor names keep letters, digits and '/', but the blank and the '#' of "Cursor #9" each
  // become '_'.
  const std::vector<std::string> anchors = {"100",        "200",       "400",      "300",
                                            "rpc/000001", "Cursor__9", "0/000002", "pe/000000"};
  for (size_t i = 1; i < anchors.size(); ++i) {
    EXPECT_EQ(s.chunks[i].rfind("<a name=" + anchors[i] + "> </a>\n<div class=stmt>", 0), 0u) << anchors[i];
    // Each block chunk ends with "<br>\n", which stands in for the text separator.
    EXPECT_EQ(s.chunks[i].substr(s.chunks[i].size() - 5), "<br>\n") << anchors[i];
  }
  // The failed parse block in full: the blanks between identity fields become runs of &nbsp;, the
  // text sits in <pre>, and the error appears in an alert div.
  EXPECT_EQ(s.chunks[7],
            "<a name=pe/000000> </a>\n"
            "<div class=stmt>Erroneous SQL PseudoHash Value: pe/000000&nbsp;&nbsp;&nbsp;&nbsp;uid: 5"
            "&nbsp;&nbsp;&nbsp;&nbsp;depth: 0</div>\n"
            "<div class=elementTitle> Erroneous Statement Text </div>\n"
            "<pre>select * from nosuch\n\n</pre>\n"
            "<div class=alert>This statement failed to parse with error: ORA-942</div>\n"
            "<div class=elementTitle>Statement Cumulative Statistics</div>\n"
            "<pre>  No cumulative stat found in trace file</pre><br>\n"
            "<br>\n");
}

// Every '<', '>' and '&' that comes from the trace must appear escaped in the text, and replaced
// by '_' in anchor names: "<b>x&y" becomes the anchor _b_x_y.
TEST(StatementsSectionTest, HtmlEscapesEverythingFromTheTrace) {
  auto rp = fixture(true, "section_html_escape.trc");
  const std::string out = printSection(*rp).all();
  for (const char* raw : {"<b>x", "<q>", "<script>", "</script>", "<i>", " < b", " & c", "x&y"})
    EXPECT_EQ(out.find(raw), std::string::npos) << raw;
  for (const char* escaped : {"<a name=_b_x_y> </a>", "SQL Hash Value: &lt;b&gt;x&amp;y", "SQL Id: &lt;q&gt;",
                              "'&lt;script&gt;alert(1)&lt;/script&gt;'", "a &lt; b &amp; c",
                              "<a name=Cursor___i_> </a>", "SQL Hash Value: Cursor #&lt;i&gt;"})
    EXPECT_NE(out.find(escaped), std::string::npos) << escaped;
}

// ---- real traces ---------------------------------------------------------------------------

bool beginsWith(const std::string& s, const char* p) {
  // The line must start with the prefix and also be longer than it, so a bare prefix with nothing
  // after it defines nothing.
  return s.rfind(p, 0) == 0 && s.size() > std::char_traits<char>::length(p);
}

// The cursor number after '#' up to ':' or a blank.
std::string cursorOf(const std::string& line) {
  // For example, "EXEC #3:c=0" yields "3" and "STAT #5 id=1" yields "5"; with no ':' or blank
  // after the number, the rest of the line is taken.
  size_t at = line.find('#');
  size_t end = line.find_first_of(": ", at + 1);
  return line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

// True when the line ends with "tim=" and digits.
bool endsWithTime(const std::string& l) {
  // At least one character must follow "tim=" and all must be digits; "tim=" at the very end
  // counts as cut short.
  size_t at = l.rfind("tim=");
  if (at == std::string::npos || at + 4 == l.size()) return false;
  return std::all_of(l.begin() + static_cast<long>(at) + 4, l.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A data line whose fields are all there; a cut or garbled one names no cursor.
bool completeDataLine(const std::string& l) {
  // after is the index just past the cursor number, where the separator belonging to the line's
  // kind must stand.
  const std::string cursor = cursorOf(l);
  const size_t after = l.find('#') + 1 + cursor.size();
  // A row-source line needs " id=" right after the cursor and an op=' field anywhere.
  if (beginsWith(l, "STAT #")) return l.compare(after, 4, " id=") == 0 && l.find(" op='") != std::string::npos;
  // A bind line needs only the ':' after the cursor.
  if (beginsWith(l, "BINDS #")) return l.compare(after, 1, ":") == 0;
  // Call, wait and error lines need the ':' and must end with a complete tim= value.
  return l.compare(after, 1, ":") == 0 && endsWithTime(l);
}

// The statements that a trace defines, counted from its text for the first session: distinct
// hash values, every statement with hash value 0, distinct RPC texts, every failed parse,
// and the cursors that calls, waits, errors, row sources or binds name but no statement
// header or failed parse ever does. Headers and lines that were cut short define nothing.
size_t statementsDefined(const std::string& trace) {
  // Lines of other sessions are skipped. Lines before any session id are counted, because
  // inSession starts true.
  const std::vector<std::string> lines = test::traceLines(trace);
  std::set<std::string> hashValues, rpcTexts, named, used;
  size_t zeroHv = 0, failedParses = 0;
  std::string session;
  // Until a session id is seen, every line is treated as belonging to the first session.
  bool inSession = true;
  static const char* kDataLines[] = {"PARSE #", "EXEC #",  "FETCH #", "UNMAP #", "SORT UNMAP #",
                                     "WAIT #",  "ERROR #", "STAT #",  "BINDS #"};
  static const char* kRpcEnds[] = {
      "WAIT #",       "PARSE #",   "EXEC #",    "FETCH #", "BINDS #", "APPNAME ", "PARSING IN CURSOR #", "UNMAP #",
      "SORT UNMAP #", "RPC CALL:", "RPC EXEC:", "XCTEND ", "STAT #",  "ERROR #",  "PARSE ERROR #"};
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (const std::string id = test::sessionIdOf(l); !id.empty()) {
      // The first session id met becomes the session that is counted; a later line with that id
      // brings counting back.
      if (session.empty()) session = id;
      inSession = id == session;
      continue;
    }
    if (!inSession) continue;
    if (beginsWith(l, "PARSING IN CURSOR #")) {
      // A header without ad=' is treated as cut short: no cursor is named by it.
      if (l.find(" ad='") == std::string::npos) continue;  // cut short: its text lines are skipped
      named.insert(cursorOf(l));
      size_t hv = l.find(" hv=");
      // The hash value runs from after " hv=" to the next blank. Hash value 0 counts once per
      // header, and others once per distinct value.
      std::string value = l.substr(hv + 4, l.find(' ', hv + 4) - hv - 4);
      if (value == "0") ++zeroHv;
      else hashValues.insert(value);
      while (i + 1 < lines.size() && lines[i + 1] != "END OF STMT") ++i;  // the text
    } else if (beginsWith(l, "PARSE ERROR #")) {
      if (l.find(" err=") == std::string::npos) continue;
      named.insert(cursorOf(l));
      ++failedParses;
      // The text is consumed while its lines fit in len, stopping early at a header or WAIT line.
      // For example, len=20 with lines of 12 and 10 characters takes the first (8 left) and stops
      // at the second.
      long remaining = std::atol(l.substr(l.find(":len=") + 5).c_str());
      while (i + 1 < lines.size() && remaining >= static_cast<long>(lines[i + 1].size()) &&
             !beginsWith(lines[i + 1], "PARSING IN CURSOR #") && !beginsWith(lines[i + 1], "WAIT #")) {
        remaining -= static_cast<long>(lines[i + 1].size());
        ++i;
      }
    } else if (beginsWith(l, "RPC CALL:")) {
      // Drops the 9 characters of "RPC CALL:"; later lines join the text until a known line start,
      // RPC BINDS:, or a line beginning with 20 '='.
      std::string text = l.substr(9);
      while (i + 1 < lines.size()) {
        const std::string& n = lines[i + 1];
        bool end = n.rfind("RPC BINDS:", 0) == 0 || n.rfind(std::string(20, '='), 0) == 0;
        for (const char* p : kRpcEnds) end = end || beginsWith(n, p);
        if (end) break;
        text += "\n" + n;
        ++i;
      }
      // A set, so the same RPC text repeated in the trace defines one statement.
      rpcTexts.insert(text);
    } else {
      // Only complete data lines mark a cursor as used; cut or garbled ones are ignored.
      for (const char* p : kDataLines)
        if (beginsWith(l, p) && completeDataLine(l)) used.insert(cursorOf(l));
    }
  }
  size_t unnamed = 0;
  // A cursor defines a statement of its own only when it is used and no header or failed parse
  // named it.
  for (const std::string& c : used) unnamed += named.count(c) ? 0 : 1;
  return hashValues.size() + zeroHv + rpcTexts.size() + failedParses + unnamed;
}

// aggregate is false, so each distinct hash value gets its own block, matching how
// statementsDefined counts them. Threshold -1000 keeps every block.
TEST(StatementsSectionTest, OneBlockPerStatementOnRealTraces) {
  QUANTREL_NEED_SHARED_TRACES();
  size_t traces = 0;
  for (const std::string& name : test::realTraceNames()) {
    ++traces;
    const std::string trace = test::readFile(test::sharedTrace(name));
    auto rp = test::makeResProf();
    rp->aggregate = false;
    rp->parseString(trace);
    setForm(*rp, false);
    rp->sortKeys = {"totela"};
    rp->threshold = -1000;
    const Section s = printSection(*rp);
    EXPECT_EQ(keysOf(s.all()).size(), statementsDefined(trace)) << name;
    // One flush per block.
    EXPECT_EQ(s.chunks.size(), statementsDefined(trace)) << name;
  }
  // Fails when no real trace was found, so an empty list cannot pass silently.
  EXPECT_GT(traces, 0u);
}

// ---- the report in a browser ----------------------------------------------------------------

// A real trace, and a fixture with plans, object and wait tables of every kind.
TEST(StatementsSectionTest, ReportRendersInHeadlessChromium) {
  // Skips when the shared traces are not available, as in the test above.
  QUANTREL_NEED_SHARED_TRACES();
  const std::string browser = test::findChromium();
  // With no browser installed, the test is skipped rather than failed.
  if (browser.empty()) GTEST_SKIP() << "chromium is not installed";
  for (const std::string& trace :
       {test::sharedTrace("jkstill_js122a1_ora_9850.trc"), test::dataPath("wait_object_tables.trc")}) {
    SCOPED_TRACE(trace);
    test::TempDir dir;
    const std::string report = dir / "report.html";
    // Writes a full HTML report for the trace; status 0 is required before the page is loaded.
    ASSERT_EQ(test::runQuantrel("", {trace, report}).status, 0);
    const std::string html = test::readFile(report);
    // The DOM is dumped after the page has loaded in the browser, which takes in script and markup
    // errors along with everything else.
    const test::BrowserRun run = test::dumpDomInChromium(browser, "file://" + report, dir);
    const std::string& rendered = run.dom;
    const std::string& messages = run.log;
    // A nonzero exit means no DOM to check; the browser log is shown with the failure.
    ASSERT_EQ(run.status, 0) << messages;
    // The browser built the whole page: the statements section and as many statement
    // blocks and tables as the report holds.
    EXPECT_NE(rendered.find("SQL Statements</a></div>"), std::string::npos);
    EXPECT_NE(rendered.find("Generated by"), std::string::npos);
    EXPECT_GT(occurrences(html, "<div class=stmt>"), 0u);
    // The serialised DOM quotes attribute values, so the same element appears as class="stmt"
    // there and as class=stmt in the report; equal counts mean no block was lost or merged.
    EXPECT_EQ(occurrences(rendered, "<div class=\"stmt\">"), occurrences(html, "<div class=stmt>"));
    // Equal table counts show that no table was dropped or split by the browser's parsing.
    EXPECT_EQ(occurrences(rendered, "<table"), occurrences(html, "<table"));
    // Every section of the report is there.
    for (const char* title : {"Session Flat Profile</a>", "Top 5 Statements per Event</a>", "Session Call Graph</a>",
                              "Events Histograms</a>", "Session Objects Statistics", "Session Read Statistics",
                              "Statement Objects Statistics", "Statement Read Statistics", "Statement Plan"})
      EXPECT_NE(rendered.find(title), std::string::npos) << title;
    // No script error and no other console message.
    EXPECT_EQ(messages.find("Uncaught"), std::string::npos) << messages;
    // Any line carrying ":CONSOLE" in the log is a console message from the page.
    EXPECT_EQ(messages.find(":CONSOLE"), std::string::npos) << messages;
  }
}

}  // namespace
}  // namespace quantrel
