// Statement identification: keys of every form, texts, cursor links, reused cursors, RPC
// blocks, failed parses, the aggregation of similar statements and the text operations
// that prepare a statement text for the bind-name scan.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

std::unique_ptr<ResProf> parseFixture(const std::string& name, bool aggregate = true) {
  auto rp = test::makeResProf();
  rp->aggregate = aggregate;
  rp->parseString(test::readFile(test::dataPath(name)));
  return rp;
}

bool has(const ResProf& rp, const auto& map, std::string_view key) {
  auto s = rp.findSym(key);
  return s && map.contains(*s);
}

std::string text(ResProf& rp, std::string_view key) {
  const std::string_view* t = rp.stmtText.find(rp.sym(key));
  return t ? std::string(*t) : "<none>";
}

std::string keyName(ResProf& rp, SymMap<Sym>& map, std::string_view key) {
  const Sym* v = map.find(rp.sym(key));
  return v ? std::string(rp.name(*v)) : "<none>";
}

std::vector<std::string> names(const ResProf& rp, const std::vector<Sym>& syms) {
  std::vector<std::string> out;
  for (Sym s : syms) out.emplace_back(rp.name(s));
  return out;
}

// The statements folded into `key`; a missing list reads as an empty one, as in the report.
std::vector<std::string> similar(ResProf& rp, std::string_view key) {
  const std::vector<Sym>* v = rp.similarStmts.find(rp.sym(key));
  return v ? names(rp, *v) : std::vector<std::string>{};
}

// ---- statement headers and texts ---------------------------------------------------

TEST(StatementsTest, TextsHeadersAndTheRelinkOfAKnownStatement) {
  auto rp = parseFixture("stmt_texts.trc");
  // Lines kept as they stand, joined by "\n"; an "END OF STMT" with trailing blanks and an
  // empty line are text lines.
  EXPECT_EQ(text(*rp, "10"), "select a,\n       b\nfrom t\n\nEND OF STMT   \nwhere 1=1");
  EXPECT_EQ(text(*rp, "20"), "{No text}");
  const PICRecord& s20 = rp->statements[rp->sym("20")];
  EXPECT_EQ(s20.dep, 1);
  EXPECT_EQ(s20.uid, 0);
  EXPECT_EQ(s20.oct, 3);
  EXPECT_EQ(s20.lid, 0);
  EXPECT_EQ(s20.sqlid, "s20");
  // The second header of hash value 10 (cursor 3) does not collect its text again but
  // re-links the cursor and replaces the statement's record.
  EXPECT_EQ(keyName(*rp, rp->cursorToHv, "3"), "10");
  EXPECT_EQ(keyName(*rp, rp->stmtKeys, "10"), "3");
  const PICRecord& s10 = rp->statements[rp->sym("10")];
  EXPECT_EQ(s10.dep, 2);
  EXPECT_EQ(s10.uid, 7);
  EXPECT_EQ(s10.oct, 2);
  EXPECT_EQ(s10.lid, 8);
  EXPECT_EQ(s10.sqlid, "s10b");
  EXPECT_EQ(rp->stmtDepths[rp->sym("10")].values(), (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(rp->execStat[rp->sym("10")].count, 1);
  // Its seven text lines (the empty one too) fall through as skipped lines.
  EXPECT_EQ(rp->skippedLines, 7);
  EXPECT_EQ(rp->linesProcessed, 12);
  EXPECT_EQ(rp->stmtOrder[rp->sym("10")], 1);
  EXPECT_EQ(rp->stmtOrder[rp->sym("20")], 2);
  EXPECT_EQ(rp->stmtOrder.size(), 2u);
}

TEST(StatementsTest, StatementWithoutTextIsNotFoldedIntoTheTextCollectedBefore) {
  // With the aggregate option a text-less statement has nothing to compare; it keeps its
  // own key instead of joining the statement whose text was normalised last.
  auto rp = parseFixture("stmt_texts.trc");
  EXPECT_TRUE(has(*rp, rp->stmtKeys, "20"));
  EXPECT_EQ(similar(*rp, "10"), std::vector<std::string>{});
}

TEST(StatementsTest, HashValueZeroGetsANewNumberedKeyEachTime) {
  auto rp = parseFixture("stmt_hv_zero.trc");
  for (const char* k : {"0/000000", "0/000001", "rpc/000002"}) EXPECT_TRUE(has(*rp, rp->stmtKeys, k)) << k;
  EXPECT_FALSE(has(*rp, rp->stmtKeys, "0"));
  EXPECT_EQ(text(*rp, "0/000000"), "select a from t");
  EXPECT_EQ(text(*rp, "0/000001"), "select b from u");
  EXPECT_EQ(keyName(*rp, rp->cursorToHv, "2"), "0/000001");
  EXPECT_EQ(rp->execStat[rp->sym("0/000001")].c, 2);
  // The order is kept under the hash value text: one entry "0" for both.
  EXPECT_EQ(rp->stmtOrder[rp->sym("0")], 1);
  EXPECT_EQ(rp->stmtOrder[rp->sym("rpc/000002")], 2);
  EXPECT_FALSE(has(*rp, rp->stmtOrder, "0/000000"));
  EXPECT_EQ(rp->pseudoStmtSeq, 3);
}

TEST(StatementsTest, ReusedCursorMovesItsInterimDataToTheStatements) {
  auto rp = parseFixture("stmt_reused_cursor.trc");
  const Sym a = rp->sym("70"), b = rp->sym("71");
  // The EXEC before the first header was collected under the cursor and moved to 70.
  EXPECT_EQ(rp->execStat[a].c, 4);
  EXPECT_EQ(rp->fetchStat[a].c, 6);
  EXPECT_EQ(rp->firstTimByKey[a], 100 - 5 - 10);  // first call, after a wait of 10
  EXPECT_EQ(rp->lastTimByKey[a], 200);
  const int64_t read = rp->eventIdByName.at("db file sequential read");
  EXPECT_EQ(rp->waitsByStmt[a][read].ela, 10);
  // The idle wait before the second header goes with the statement parsed next.
  const int64_t idle = rp->eventIdByName.at("SQL*Net message from client [idle]");
  EXPECT_EQ(rp->waitsByStmt[b][idle].ela, 900);
  EXPECT_EQ(rp->execStat[b].c, 1);
  EXPECT_EQ(keyName(*rp, rp->cursorToHv, "7"), "71");
  EXPECT_FALSE(has(*rp, rp->stmtKeys, "Cursor #7"));
  EXPECT_FALSE(has(*rp, rp->execStat, "Cursor #7"));
}

TEST(StatementsTest, AnOpenTextEndsAtTheNextHeader) {
  // The second statement's "END OF STMT" is missing. The next header (of a statement seen
  // before, whose text is not collected again) must not let the old text absorb its lines.
  auto rp = parseFixture("stmt_unclosed_text.trc");
  EXPECT_EQ(text(*rp, "10"), "select a from t1");
  EXPECT_EQ(text(*rp, "20"), "select b from t2\n where b = :x");
  EXPECT_EQ(rp->skippedLines, 2);
  // The text is completed as if its end had been read: bind names and aggregation key, so
  // that the same text under another hash value folds into it.
  ASSERT_TRUE(has(*rp, rp->bindNames, "20"));
  EXPECT_EQ(rp->bindNames[rp->sym("20")], std::vector<std::string>{":x"});
  EXPECT_EQ(similar(*rp, "20"), std::vector<std::string>{"21"});
  EXPECT_EQ(keyName(*rp, rp->cursorToHv, "3"), "20");
}

// With debug on, a header of a statement seen before says so with the header's key (the hv
// text): its text is not collected again, so the text line after it is a skipped line.
TEST(StatementsTest, StatementHeaderSeenBeforeIsReportedWithItsKey) {
  auto rp = test::makeResProf();
  rp->debug = true;
  testing::internal::CaptureStderr();
  rp->parseString(
      "PARSING IN CURSOR #1 len=8 dep=0 uid=5 oct=3 lid=5 tim=10 hv=77 ad='a1'\n"
      "select 1\n"
      "END OF STMT\n"
      "PARSING IN CURSOR #2 len=8 dep=0 uid=5 oct=3 lid=5 tim=20 hv=77 ad='a1'\n"
      "select 1\n");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "skipping already processed hv [4]: 77\n\n"
            "skipped line [5]: select 1\n\n");
  EXPECT_EQ(*rp->stmtText.find(rp->sym("77")), "select 1");
  EXPECT_EQ(*rp->cursorToHv.find(rp->sym("2")), rp->sym("77"));
}

// ---- "RPC CALL:" blocks -------------------------------------------------------------

TEST(StatementsTest, RpcBlocksShareAKeyPerTextAndAreStatementsOfTheirOwnKind) {
  auto rp = parseFixture("stmt_rpc.trc");
  const Sym p1 = rp->sym("rpc/000000"), p2 = rp->sym("rpc/000001");
  EXPECT_EQ(text(*rp, "rpc/000000"), "PROC1(A=>1)\n  second line");
  EXPECT_EQ(text(*rp, "rpc/000001"), "PROC2");
  for (Sym k : {p1, p2}) {
    EXPECT_EQ(rp->name(rp->stmtKeys[k]), "-1");
    const PICRecord& r = rp->statements[k];
    EXPECT_EQ(r.dep, 0);
    EXPECT_EQ(r.uid, -1);
    EXPECT_EQ(r.oct, 1000);
    EXPECT_EQ(r.lid, -1);
    EXPECT_EQ(r.sqlid, "s77");  // carried over from the last header
    EXPECT_EQ(rp->stmtDepths[k].values(), std::vector<int32_t>{0});
  }
  EXPECT_EQ(rp->execStat[p1].count, 2);
  EXPECT_EQ(rp->execStat[p1].c, 15);
  EXPECT_EQ(rp->execStat[p2].count, 1);
  EXPECT_EQ(rp->stmtOrder[rp->sym("77")], 1);
  EXPECT_EQ(rp->stmtOrder[p1], 2);
  EXPECT_EQ(rp->stmtOrder[p2], 3);
  // A trace that ends inside an RPC text: that call is not registered.
  EXPECT_FALSE(has(*rp, rp->stmtKeys, "rpc/000002"));
  EXPECT_FALSE(has(*rp, rp->statements, "rpc/000002"));
  EXPECT_EQ(rp->pseudoStmtSeq, 2);
}

// ---- failed parses ------------------------------------------------------------------

TEST(StatementsTest, ParseErrorsAndTheirTexts) {
  auto rp = parseFixture("stmt_parse_error.trc");
  const Sym e0 = rp->sym("pe/000000"), e1 = rp->sym("pe/000001");
  ASSERT_EQ(rp->parseErrors.size(), 2u);
  const PERecord& r0 = rp->parseErrors[e0];
  EXPECT_EQ(r0.len, 20);
  EXPECT_EQ(r0.dep, 0);
  EXPECT_EQ(r0.uid, 5);
  EXPECT_EQ(r0.oct, 3);
  EXPECT_EQ(r0.lid, 5);
  EXPECT_EQ(r0.err, 942);
  EXPECT_EQ(rp->parseErrors[e1].err, 904);
  EXPECT_EQ(rp->stmtDepths[e1].values(), std::vector<int32_t>{1});
  // A text that fills the announced length exactly; the line after it ends the count and
  // is swallowed, not skipped.
  EXPECT_EQ(text(*rp, "pe/000000"), "select * from nosuch");
  // Lines of other kinds inside the text use up nothing; the line ends between text lines
  // are not counted.
  EXPECT_EQ(text(*rp, "pe/000001"), "select x\nfrom nosuch y");
  EXPECT_EQ(rp->stmtLastError[e1], 904);
  EXPECT_EQ(rp->skippedLines, 0);
  // Calls on the cursor belong to the failed statement.
  EXPECT_EQ(rp->execStat[e0].c, 1);
  EXPECT_EQ(rp->name(rp->stmtKeys[e0]), "4");
  EXPECT_FALSE(has(*rp, rp->stmtOrder, "pe/000000"));
  // An unreadable parse-error line registers nothing.
  EXPECT_EQ(rp->badLineNumbers, std::vector<int32_t>{10});
  EXPECT_EQ(rp->pseudoStmtSeq, 2);
}

// Oracle writes some failed texts with a trailing blank that its len= leaves out: a line
// counts without its trailing blanks when only they would overdraw the count, and such a
// line ends the text. Every other count works as before.
TEST(StatementsTest, AFailedTextLineOverdrawingTheCountByItsTrailingBlanksIsItsLastLine) {
  struct Case {
    const char* what;
    int len;
    std::vector<std::string> lines;  // the lines after the error line
    std::string text;                // "<none>": no text kept
    int32_t skipped;                 // lines after the text that no kind took
  };
  const Case cases[] = {
      // clang-format off
      {"one blank the length leaves out", 22,
       {"select * hhh from dual ", "an unrecognised line"}, "select * hhh from dual ", 1},
      {"several blanks the length leaves out", 22,
       {"select * hhh from dual   ", "zz"}, "select * hhh from dual   ", 1},
      {"trailing blanks that the length counts", 23,
       {"select * hhh from dual ", "an unrecognised line"}, "select * hhh from dual ", 0},
      {"a text that fits exactly", 20,
       {"select * from nosuch", "an unrecognised line"}, "select * from nosuch", 0},
      {"several lines, the last overdrawing by its blanks", 14,
       {"select x", "from y  ", "zz"}, "select x\nfrom y  ", 1},
      {"a line overdrawing by more than its blanks", 10,
       {"select * from nosuch ", "zz"}, "<none>", 1},
      {"a line of blanks after a text that fits", 8,
       {"select x", "   ", "zz"}, "select x", 1},
      {"a tab is no blank", 8,
       {"select x\t", "zz"}, "<none>", 1},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string trace = "PARSE ERROR #4:len=" + std::to_string(c.len) + " dep=0 uid=5 oct=3 lid=5 tim=100 err=923\n";
    for (const std::string& l : c.lines) trace += l + "\n";
    auto rp = test::parseTrace(trace);
    EXPECT_EQ(text(*rp, "pe/000000"), c.text);
    EXPECT_EQ(rp->skippedLines, c.skipped);
  }
}

TEST(StatementsTest, FailedTextsOfRealTracesAreTheLinesOracleWroteForThem) {
  QUANTREL_NEED_SHARED_TRACES();
  struct Case {
    const char* trace;
    std::map<std::string, std::string> texts;  // failed statement key -> its text
  };
  const Case cases[] = {
      // len=22 before texts of 23 characters, the last one a blank.
      {"trcparser_SCRATCH_s000_17672.trc",
       {{"pe/000000", "select * hhh from dual "}, {"pe/000001", "select  from dontexist "}}},
      // len=67 before a text of 66 characters.
      {"trctools_parse_error.trc",
       {{"pe/000000", "/* SQL Analyze(436,0) */ select username from dba_users order by 1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trace);
    auto rp = test::makeResProf();
    rp->parseString(test::readFile(test::sharedTrace(c.trace)));
    EXPECT_EQ(rp->parseErrors.size(), c.texts.size());
    for (const auto& [key, want] : c.texts) EXPECT_EQ(text(*rp, key), want) << key;
  }
}

TEST(StatementsTest, TheReportShowsTheFailedTextThatOracleWroteWithATrailingBlank) {
  QUANTREL_NEED_SHARED_TRACES();
  const std::string trace = test::sharedTrace("trcparser_SCRATCH_s000_17672.trc");
  const std::string text = test::programOutput({"-t", trace, "-"});
  EXPECT_TRUE(test::contains(text,
                             "\nErroneous SQL PseudoHash Value: pe/000000   uid: 55   depth: 0\n"
                             "\nErroneous Statement Text\n------------------------\n"
                             "select * hhh from dual \n\n\n"
                             "This statement failed to parse with error: ORA-923\n"))
      << text;
  EXPECT_TRUE(test::contains(text,
                             "\nErroneous SQL PseudoHash Value: pe/000001   uid: 55   depth: 0\n"
                             "\nErroneous Statement Text\n------------------------\n"
                             "select  from dontexist \n\n\n"
                             "This statement failed to parse with error: ORA-936\n"))
      << text;
  EXPECT_FALSE(test::contains(text, "Not available"));
  const std::string html = test::programOutput({trace, "-"});
  EXPECT_TRUE(test::contains(html,
                             "<div class=elementTitle> Erroneous Statement Text </div>\n"
                             "<pre>select * hhh from dual \n\n</pre>\n"
                             "<div class=alert>This statement failed to parse with error: ORA-923</div>\n"));
}

// ---- aggregation -----------------------------------------------------------------

TEST(StatementsTest, StatementsThatDifferOnlyInLiteralsAreFolded) {
  auto rp = parseFixture("stmt_aggregate.trc");
  EXPECT_EQ(similar(*rp, "111"), std::vector<std::string>{"222"});
  EXPECT_EQ(similar(*rp, "333"), std::vector<std::string>{"444"});
  EXPECT_EQ(similar(*rp, "555"), std::vector<std::string>{});
  for (const char* k : {"111", "333", "555"}) EXPECT_TRUE(has(*rp, rp->stmtKeys, k)) << k;
  for (const char* k : {"222", "444"}) {
    EXPECT_FALSE(has(*rp, rp->stmtKeys, k)) << k;
    EXPECT_FALSE(has(*rp, rp->stmtText, k)) << k;
    EXPECT_TRUE(has(*rp, rp->statements, k)) << k;  // the record stays
    EXPECT_TRUE(has(*rp, rp->stmtDepths, k)) << k;
  }
  EXPECT_EQ(rp->statements[rp->sym("222")].sqlid, "x2");
  EXPECT_EQ(keyName(*rp, rp->cursorToHv, "2"), "111");
  EXPECT_EQ(keyName(*rp, rp->cursorToHv, "4"), "333");
  // The second statement's calls are filed under the first.
  EXPECT_EQ(rp->execStat[rp->sym("111")].count, 2);
  EXPECT_EQ(rp->execStat[rp->sym("111")].c, 30);
  EXPECT_FALSE(has(*rp, rp->execStat, "222"));
  EXPECT_EQ(text(*rp, "111"), "select * from t where id = 1");
}

// After a fold the first statement's bind names are those of its own text, also when an
// RPC block with its normalised text has since replaced that text.
TEST(StatementsTest, FoldKeepsTheBindNamesOfTheFirstStatementsText) {
  auto rp = parseFixture("stmt_fold_bind_names.trc");
  using Names = std::vector<std::string>;
  EXPECT_EQ(similar(*rp, "100"), Names{"200"});
  EXPECT_EQ(rp->bindNames[rp->sym("100")], Names{":1"});
  EXPECT_FALSE(has(*rp, rp->bindNames, "200"));
  // The RPC text equals the normalised text of 300 and takes its key and text; the fold of
  // 400 then scans that text, where ":1" has become ":@", no name.
  EXPECT_EQ(similar(*rp, "300"), Names{"400"});
  EXPECT_EQ(text(*rp, "300"), "select x from u where y = :@\n and z = #");
  EXPECT_EQ(rp->bindNames[rp->sym("300")], Names{});
}

// A statement parsed again with the text it had, and a new statement whose text is that of
// one read before, fold as a first reading does; a text that differs from a remembered one
// only where a line ends is a statement of its own.
TEST(StatementsTest, TextsReadAgainFoldLikeTheFirstTime) {
  auto rp = parseFixture("stmt_fold_repeated.trc");
  using Names = std::vector<std::string>;
  EXPECT_EQ(similar(*rp, "111"), (Names{"222", "333", "666"}));
  EXPECT_EQ(similar(*rp, "555"), Names{});
  for (const char* cursor : {"1", "2", "3", "4", "6"}) EXPECT_EQ(keyName(*rp, rp->cursorToHv, cursor), "111") << cursor;
  EXPECT_EQ(keyName(*rp, rp->cursorToHv, "5"), "555");
  EXPECT_EQ(rp->execStat[rp->sym("111")].count, 5);
  EXPECT_EQ(rp->execStat[rp->sym("111")].c, 10 + 20 + 40 + 80 + 320);
  EXPECT_EQ(rp->execStat[rp->sym("555")].c, 160);
  EXPECT_EQ(text(*rp, "111"), "select * from t where id = 1");
  EXPECT_EQ(text(*rp, "555"), "select * from t\nwhere id = 1");
  for (const char* k : {"222", "333", "666"}) EXPECT_FALSE(has(*rp, rp->stmtText, k)) << k;
}

// One raw text under two hash values, each parsed again after the other: both statements
// fold into the first one, each listed once however often it folds again.
TEST(StatementsTest, OneTextUnderTwoHashValuesListsEachFoldedStatementOnce) {
  auto rp = parseFixture("stmt_fold_same_text.trc");
  using Names = std::vector<std::string>;
  EXPECT_EQ(similar(*rp, "111"), (Names{"222", "777"}));
  EXPECT_EQ(similar(*rp, "222"), Names{});
  EXPECT_EQ(similar(*rp, "777"), Names{});
  EXPECT_EQ(rp->execStat[rp->sym("111")].count, 5);
  EXPECT_EQ(rp->execStat[rp->sym("111")].c, 10 + 20 + 40 + 80 + 160);
  for (const char* cursor : {"1", "2", "3", "4", "5"}) EXPECT_EQ(keyName(*rp, rp->cursorToHv, cursor), "111") << cursor;
}

// A folded statement parsed again folds where its text of that parse leads, also when its
// text changed under the same hash value: into the first statement of either text, back
// and forth, and listed once under each.
TEST(StatementsTest, AFoldedStatementWhoseTextChangesFoldsWhereEachTextLeads) {
  using Names = std::vector<std::string>;
  for (bool hold : {true, false}) {
    SCOPED_TRACE(hold ? "header work held" : "header work at once");
    auto rp = test::makeResProf();
    rp->aggregate = true;
    rp->holdHeaderWork = hold;
    rp->parseString(test::readFile(test::dataPath("stmt_fold_changed_text.trc")));
    EXPECT_EQ(similar(*rp, "111"), Names{"222"});
    EXPECT_EQ(similar(*rp, "333"), Names{"222"});
    EXPECT_EQ(similar(*rp, "222"), Names{});
    for (const char* cursor : {"1", "3", "4", "6"}) EXPECT_EQ(keyName(*rp, rp->cursorToHv, cursor), "111") << cursor;
    for (const char* cursor : {"2", "5", "7", "8"}) EXPECT_EQ(keyName(*rp, rp->cursorToHv, cursor), "333") << cursor;
    EXPECT_EQ(rp->execStat[rp->sym("111")].count, 4);
    EXPECT_EQ(rp->execStat[rp->sym("111")].c, 1 + 4 + 8 + 32);
    EXPECT_EQ(rp->execStat[rp->sym("333")].count, 4);
    EXPECT_EQ(rp->execStat[rp->sym("333")].c, 2 + 16 + 64 + 128);
    EXPECT_FALSE(has(*rp, rp->stmtKeys, "222"));
    EXPECT_FALSE(has(*rp, rp->stmtText, "222"));
    EXPECT_FALSE(has(*rp, rp->execStat, "222"));
    EXPECT_EQ(text(*rp, "111"), "select * from t where id = 1");
    EXPECT_EQ(text(*rp, "333"), "select * from u where id = 9");
  }
}

TEST(StatementsTest, WithoutAggregationEveryStatementStands) {
  auto rp = parseFixture("stmt_aggregate.trc", false);
  for (const char* k : {"111", "222", "333", "444", "555"}) EXPECT_TRUE(has(*rp, rp->stmtKeys, k)) << k;
  EXPECT_TRUE(rp->similarStmts.empty());
  EXPECT_EQ(rp->execStat[rp->sym("222")].c, 20);
  EXPECT_EQ(text(*rp, "222"), "select *   from t where id = 42");
}

TEST(StatementsTest, NormalisationWorksLineByLine) {
  auto rp = parseFixture("stmt_aggregate_lines.trc");
  // Blanks at the end of one line and the start of the next are not one run.
  EXPECT_TRUE(has(*rp, rp->stmtKeys, "12"));
  EXPECT_EQ(similar(*rp, "11"), std::vector<std::string>{});
  // A quote that is not closed on its line quotes nothing.
  EXPECT_TRUE(has(*rp, rp->stmtKeys, "22"));
  EXPECT_EQ(similar(*rp, "21"), std::vector<std::string>{});
  // Several lines, each normalised.
  EXPECT_EQ(similar(*rp, "31"), std::vector<std::string>{"32"});
  // A line that is not valid UTF-8 is taken unchanged; the other lines still normalise.
  EXPECT_EQ(similar(*rp, "41"), std::vector<std::string>{"42"});
  EXPECT_TRUE(has(*rp, rp->stmtKeys, "43"));
}

TEST(StatementsTest, DataMovedFromAReusedCursorFollowsTheFold) {
  auto rp = parseFixture("stmt_fold_moved.trc");
  const Sym first = rp->sym("100");
  // The EXEC collected under cursor 2 before its header moved to 200, and with the fold to
  // 100: no data is left under a key that is no statement.
  for (const char* k : {"200", "Cursor #2"}) {
    EXPECT_FALSE(has(*rp, rp->execStat, k)) << k;
    EXPECT_FALSE(has(*rp, rp->firstTimByKey, k)) << k;
    EXPECT_FALSE(has(*rp, rp->lastTimByKey, k)) << k;
    EXPECT_FALSE(has(*rp, rp->stmtKeys, k)) << k;
    EXPECT_FALSE(has(*rp, rp->waitsByStmt, k)) << k;
  }
  const PEFRecord& ex = rp->execStat[first];
  EXPECT_EQ(ex.count, 4);
  EXPECT_EQ(ex.c, 10 + 3 + 5 + 1);
  EXPECT_EQ(ex.e, 10 + 4 + 6 + 1);
  EXPECT_EQ(ex.minSelfC, 1);
  EXPECT_EQ(ex.maxSelfC, 10);
  EXPECT_EQ(rp->firstTimByKey[first], 90);
  EXPECT_EQ(rp->lastTimByKey[first], 400);
  const int64_t read = rp->eventIdByName.at("db file sequential read");
  EXPECT_EQ(rp->waitsByStmt[first][read].ela, 30);
  // Parsed twice, folded twice: still one similar statement.
  EXPECT_EQ(similar(*rp, "100"), (std::vector<std::string>{"200", "300"}));
}

TEST(StatementsTest, BindListsFollowTheKeyTheStatementEndsUpWith) {
  auto rp = parseFixture("stmt_binds_follow.trc");
  // Collected on cursor 3 before its statement (hash value 0) was known.
  ASSERT_TRUE(has(*rp, rp->stmtBindSets, "0/000000"));
  EXPECT_EQ(rp->stmtBindSets[rp->sym("0/000000")].size(), 1u);
  // Collected on cursor 2, whose statement 200 was folded into 100.
  ASSERT_TRUE(has(*rp, rp->stmtBindSets, "100"));
  const auto& sets = rp->stmtBindSets[rp->sym("100")];
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets.begin()->second.count, 1);
  for (const char* k : {"0", "200", "Cursor #2", "Cursor #3"}) EXPECT_FALSE(has(*rp, rp->stmtBindSets, k)) << k;
  EXPECT_EQ(rp->stmtBindSets.size(), 2u);
}

TEST(StatementsTest, NormalizeLine) {
  ResProf rp;
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"select *   from t where id = 42", "select * from t where id = @"},
      {"a\t \tb", "a b"},
      {"x = -3.5 and y = .25", "x = -@ and y = .@"},
      {"v1 = 10", "v1 = @"},
      {"in ('a', 'b c')", "in (#, #)"},
      {"name = 'x 12'", "name = #"},
      {"empty = ''", "empty = ''"},
      {"", ""},
  };
  for (const Case& tc : cases) EXPECT_EQ(rp.normalizeLine(tc.in), tc.out) << tc.in;
  const std::string invalid = "select  '\xff'  from   t where x = 1";
  EXPECT_EQ(rp.normalizeLine(invalid), invalid);
}

// ---- text operations for the bind-name scan ------------------------------------------

TEST(StatementsTest, StripComments) {
  ResProf rp;
  struct Case {
    const char* name;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"block comment", "select /* c */ 1", "select  1"},
      {"line comment to the line end", "select 1 -- c\nfrom t", "select 1 \nfrom t"},
      {"inside single quotes", "select '--x /* y */' from t", "select '--x /* y */' from t"},
      {"inside double quotes", "select \"a--b\" from t", "select \"a--b\" from t"},
      // An apostrophe in a line comment still toggles the quote state: the next line's
      // comment is taken for text until the next apostrophe.
      {"apostrophe in a comment", "a -- it's\nb -- c\n'd' -- e", "a \nb -- c\n'd' -- e"},
      {"first character never toggles", "'--x", "'"},
      {"block comment opened in a line comment", "a -- /* x\nb */ c", "a  c"},
      {"escaped double quote", "x \"a\\\"--b\" -- c", "x \"a\\\"--b\" "},
      {"unterminated block comment", "a /* b", "a "},
      {"", "", ""},
  };
  for (const Case& tc : cases) EXPECT_EQ(rp.stripComments(tc.in), tc.out) << tc.name;
}

TEST(StatementsTest, ReplString2Dash) {
  ResProf rp;
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"where a = 'x' and b = 'yy'", "where a = '#' and b = '#'"},
      {"'it''s'", "'#'"},
      {"''", "'#'"},
      {"a = :b and c = ':zz'", "a = :b and c = '#'"},
      {"a = 'unterminated :x", "a = '"},
      {"no quotes", "no quotes"},
  };
  for (const Case& tc : cases) EXPECT_EQ(rp.replString2Dash(tc.in), tc.out) << tc.in;
}

TEST(StatementsTest, TextOperationsHandleTextsOfSeveralMegabytes) {
  ResProf rp;
  std::string big;
  for (int i = 0; i < 200000; ++i) big += "select 'x', a /* c */ from t where b = 12345\n";
  const std::string stripped = rp.stripComments(big);
  EXPECT_EQ(stripped.size(), big.size() - 200000 * std::string("/* c */").size());
  const std::string dashed = rp.replString2Dash(big);
  EXPECT_EQ(dashed.size(), big.size());  // each 'x' becomes '#'
  EXPECT_EQ(dashed.find('x'), std::string::npos);
}

TEST(StatementsTest, StatementTextOfSeveralMegabytesIsKeptWhole) {
  std::string line(3 << 20, 'a');
  for (size_t i = 0; i < line.size(); i += 100) line[i] = ' ';
  std::string trace = "PARSING IN CURSOR #1 len=1 dep=0 uid=5 oct=3 lid=5 tim=1 hv=9 ad='a' sqlid='s'\n";
  trace += line + "\n" + line + " = 42\nEND OF STMT\n";
  trace += "PARSING IN CURSOR #2 len=1 dep=0 uid=5 oct=3 lid=5 tim=2 hv=8 ad='a' sqlid='s'\n";
  trace += line + "\n" + line + " = 7\nEND OF STMT\n";
  auto rp = test::parseTrace(trace);
  EXPECT_EQ(text(*rp, "9"), line + "\n" + line + " = 42");
  EXPECT_EQ(similar(*rp, "9"), std::vector<std::string>{"8"});
}

}  // namespace
}  // namespace quantrel

namespace quantrel {
namespace {

// ---- real traces ---------------------------------------------------------------------

const char* const kRealTraces[] = {
    "javautil_dev18b_ora_813.trc",
    "jkstill_js02_ora_26239_XMLDATA.trc",
    "jkstill_js02_ora_28384_XMLDATA-10046.trc",
    "jkstill_js122a1_ora_9039_GEN-BINDS.trc",
    "jkstill_js122a1_ora_9850.trc",
    "jkstill_js122a1_ora_9854.trc",
    "jkstill_js12c1_ora_21644.trc",
    "trcparser_ROUGE_ora_8729.trc",
    "trcparser_SCRATCH_s000_17672.trc",
    "trctools_broken_trace.trc",
    "trctools_error.trc",
    "trctools_lobread.trc",
    "trctools_lobs.trc",
    "trctools_malformed_stat.trc",
    "trctools_mixed_execs.trc",
    "trctools_no_timezone.trc",
    "trctools_parse_error.trc",
    "trctools_simple_trace.trc",
    "trctools_stray_close.trc",
    "trctools_two_statements_one_cursor.trc",
};

// The hash values of the statement headers of a trace's first session, read from its lines.
std::vector<std::string> headerHashValues(const std::string& trace, size_t* parseErrorLines) {
  std::vector<std::string> hvs;
  *parseErrorLines = 0;
  for (const std::string& line : test::firstSessionLines(trace)) {
    // A line cut short before its error number cannot be read.
    if (line.rfind("PARSE ERROR #", 0) == 0 && line.find(" err=") != std::string::npos) ++*parseErrorLines;
    if (line.rfind("PARSING IN CURSOR #", 0) != 0) continue;
    size_t at = line.find(" hv=");
    if (at == std::string::npos) continue;
    std::string hv = line.substr(at + 4, line.find(' ', at + 4) - (at + 4));
    if (hv != "0") hvs.push_back(hv);
  }
  return hvs;
}

TEST(StatementsRealTraceTest, EveryHeaderBecomesAStatement) {
  QUANTREL_NEED_SHARED_TRACES();
  for (const char* name : kRealTraces) {
    SCOPED_TRACE(name);
    const std::string trace = test::readFile(test::sharedTrace(name));
    size_t parseErrorLines = 0;
    const std::vector<std::string> hvs = headerHashValues(trace, &parseErrorLines);
    for (bool aggregate : {false, true}) {
      SCOPED_TRACE(aggregate ? "aggregated" : "not aggregated");
      auto rp = test::makeResProf();
      rp->aggregate = aggregate;
      rp->parseString(trace);
      EXPECT_EQ(rp->parseErrors.size(), parseErrorLines);
      std::set<std::string> folded;
      rp->similarStmts.forEach([&](Sym, const std::vector<Sym>& list) {
        for (Sym s : list) EXPECT_TRUE(folded.emplace(rp->name(s)).second) << "folded twice: " << rp->name(s);
      });
      if (!aggregate) {
        EXPECT_TRUE(folded.empty());
      }
      for (const std::string& hv : hvs) {
        EXPECT_TRUE(has(*rp, rp->statements, hv)) << hv;
        EXPECT_TRUE(has(*rp, rp->stmtOrder, hv)) << hv;
        // Each statement is listed, or folded into one that is.
        EXPECT_NE(has(*rp, rp->stmtKeys, hv), folded.count(hv) == 1) << hv;
        EXPECT_EQ(has(*rp, rp->stmtText, hv), folded.count(hv) == 0) << hv;
      }
    }
  }
}

}  // namespace
}  // namespace quantrel
