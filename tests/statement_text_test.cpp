// The opening of a statement block: the four variants of the identity line and text, and
// the layout of SQL texts (keyword breaks, wrapping, squeezed line ends, the size limit,
// escaping and the fallback for text that is not valid UTF-8); a text of one very long
// line, whose report must not cost many times its size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

using test::setForm;

// Lays out `text` through a fresh ResProf set to the text form, or to the HTML form with `html`.
// The text is taken by value because formatStatementText writes its escaped form back into its
// argument, as the escaping test shows, so the caller's string stays as it was.
std::string layout(std::string text, bool html = false) {
  ResProf rp;
  setForm(rp, html);
  return rp.formatStatementText(text);
}

using test::splitLines;

// ---- layout -------------------------------------------------------------------------

struct LayoutCase {
  // Streamed after a failed expectation to tell which case failed.
  const char* name;
  std::string text;
  // The laid-out text, ending in the line feed that the layout adds after any non-empty text;
  // empty text stays empty.
  std::string expected;
};

// Each case runs one text through the text-form layout. The expected strings show the rules: a
// line of up to 79 characters stays as it is. Longer lines break before FROM, WHERE, ORDER BY,
// GROUP BY and UNION ALL, and wrap at column 80. Continuation lines repeat the leading white space
// plus two blanks.
TEST(StatementTextLayoutTest, BreaksWrapsAndSqueezes) {
  // Nine letters, so each word with its leading blank takes ten columns.
  const std::string w9 = "wwwwwwwww";
  std::string sevenW;
  // sevenW is 70 characters. After the 10-character `abcdefghij` it ends exactly in column 80 once
  // the blank run collapses to one blank, so its last word may stay on the line.
  for (int i = 0; i < 7; ++i) sevenW += " " + w9;
  // 85 letters: longer than any line, so the word can only stand alone.
  const std::string q85(85, 'q');
  // Ten 9-character words. If the leading tab counted as one column, seven words would reach
  // column 70 and an eighth would end in column 80 and stay. The expected break after the seventh
  // word shows that the tab counts for more.
  const std::string tabWords =
      "wrd_00001 wrd_00002 wrd_00003 wrd_00004 wrd_00005 wrd_00006 wrd_00007 wrd_00008 wrd_00009 wrd_00010";
  const std::vector<LayoutCase> cases = {
      // clang-format off
      {"short line stays, even with keywords", "select a from t where x = 1", "select a from t where x = 1\n"},
      {"79 characters is still short", std::string(69, 'a') + " from xxxx",
       std::string(69, 'a') + " from xxxx\n"},
      {"99-character SELECT broken before FROM, WHERE and ORDER BY",
       "SELECT a.col1, b.col2, c.col FROM table_one a, table_two b WHERE a.id = b.id ORDER  BY a.col1, b.c2",
       "SELECT a.col1, b.col2, c.col \nFROM table_one a, table_two b \nWHERE a.id = b.id \n"
       "ORDER  BY a.col1, b.c2\n"},
      {"keywords of any case, UNION ALL and GROUP BY with white space runs",
       "Select a FROM t1 where x = 1 UNION   ALL select b fRoM t2 GROUP BY b ORDER BY 1, 2",
       "Select a \nFROM t1 \nwhere x = 1 \nUNION   ALL \nselect b \nfRoM t2 \nGROUP BY b \nORDER BY 1, 2\n"},
      {"keywords only as whole words; the last word wraps when it reaches column 80",
       "select_list fromage selected order_by whereas union_all groupby fromfrom xselect",
       "select_list fromage selected order_by whereas union_all groupby fromfrom\n  xselect\n"},
      {"a last word followed by white space may end in column 80",
       "select_list fromage selected order_by whereas union_all groupby fromfrom xselect ",
       "select_list fromage selected order_by whereas union_all groupby fromfrom xselect\n"},
      {"a word inside the line may end in column 80; blank runs collapse",
       "abcdefghij  " + sevenW + " end",
       "abcdefghij" + sevenW + "\n  end\n"},
      {"a tab in the leading white space counts to the next tab stop", "\t" + tabWords,
       "\twrd_00001 wrd_00002 wrd_00003 wrd_00004 wrd_00005 wrd_00006 wrd_00007\n\t  wrd_00008 wrd_00009 "
       "wrd_00010\n"},
      {"a word longer than the line stands alone, indented by two", q85, "  " + q85 + "\n"},
      {"a long word after leading blanks", "    " + q85, "    \n      " + q85 + "\n"},
      {"empty lines go", "select a\n\n\nfrom t\n", "select a\nfrom t\n"},
      {"CRLF pairs collapse", "a\r\n\r\n\r\nb", "a\r\nb\n"},
      {"one line feed stays at the start after leading empty lines", "\n\nx", "\nx\n"},
      {"empty text", "", ""},
      {"multi-byte UTF-8 is laid out", "select 'caf\xc3\xa9'\n\nfrom t", "select 'caf\xc3\xa9'\nfrom t\n"},
      // A letter outside ASCII is a word character: the keyword inside such a word is no
      // keyword (the 11-byte word wraps as a whole).
      {"a non-ASCII letter before a keyword joins it to the word", std::string(70, 'a') + " caf\xc3\xa9select x",
       std::string(70, 'a') + "\n  caf\xc3\xa9select x\n"},
      {"a non-ASCII letter after a keyword joins it to the word", std::string(70, 'a') + " x select\xc3\xa9 y",
       std::string(70, 'a') + " x\n  select\xc3\xa9 y\n"},
      // Between the two words of a pair only blank, tab, line feed, vertical tab, form feed
      // and carriage return count: a no-break space does not, a vertical tab does.
      {"a no-break space does not join UNION and ALL", std::string(70, 'a') + " UNION\xc2\xa0" "ALL x",
       std::string(70, 'a') + "\n  UNION\xc2\xa0" "ALL x\n"},
      {"a vertical tab joins ORDER and BY", std::string(70, 'a') + " ORDER\x0b" "BY 1",
       std::string(70, 'a') + " \nORDER\x0b" "BY 1\n"},
  };
  // clang-format on
  for (const LayoutCase& c : cases) EXPECT_EQ(layout(c.text), c.expected) << c.name;
}

// In HTML the layout escapes <, > and &, and it writes the escaped text back into its argument. In
// text form neither the result nor the argument changes any character.
TEST(StatementTextLayoutTest, EscapesInHtmlOnlyAndWritesTheEscapedTextBack) {
  ResProf rp;
  setForm(rp, true);
  std::string text = "select a from t where x < 1 and y > 2 and z = 'a&b'";
  EXPECT_EQ(rp.formatStatementText(text), "select a from t where x &lt; 1 and y &gt; 2 and z = 'a&amp;b'\n");
  // The argument holds the escaped text without the final line feed that the returned layout
  // carries.
  EXPECT_EQ(text, "select a from t where x &lt; 1 and y &gt; 2 and z = 'a&amp;b'");

  // The same ResProf switched back to the text form; the next call follows the new setting.
  setForm(rp, false);
  text = "select a from t where x < 1 and y > 2 and z = 'a&b'";
  EXPECT_EQ(rp.formatStatementText(text), "select a from t where x < 1 and y > 2 and z = 'a&b'\n");
  EXPECT_EQ(text, "select a from t where x < 1 and y > 2 and z = 'a&b'");
}

// Words of 7 letters with single blanks, cut to n bytes.
std::string wordsOfLength(size_t n) {
  // Appends 8-byte units until there are at least n bytes, then cuts. For 8193 the cut leaves only
  // the `a` of the 1025th unit (1024 * 8 = 8192). For 8192 the text ends in a blank.
  std::string s;
  while (s.size() < n) s += "abcdefg ";
  s.resize(n);
  return s;
}

// 8192 bytes is the largest text that still gets the layout. One byte more and the text comes back
// as it stands, with no final line feed.
TEST(StatementTextLayoutTest, TextsAbove8192BytesGetNoLayout) {
  const std::string big = wordsOfLength(8193);
  EXPECT_EQ(layout(big), big);
  // The leading `<` replaces the first byte, so the text is still 8193 bytes long, and it shows
  // that HTML escaping still happens without the layout.
  EXPECT_EQ(layout("<" + big.substr(1), true), "&lt;" + big.substr(1));

  // At the limit the text is laid out: the result differs, ends in a line feed and keeps every
  // line within 80 bytes.
  const std::string limit = wordsOfLength(8192);
  const std::string laid = layout(limit);
  ASSERT_NE(laid, limit);
  ASSERT_EQ(laid.back(), '\n');
  std::string words;
  for (const std::string& line : splitLines(laid)) {
    EXPECT_LE(line.size(), 80u) << line;
    words += line;
  }
  // Nothing but the white space changed.
  std::string original = limit;
  // Comparing without blanks lets breaks drop blanks and indents add them, while every other byte
  // must keep its place.
  std::erase(original, ' ');
  std::erase(words, ' ');
  EXPECT_EQ(words, original);
}

// A byte sequence that is not valid UTF-8 turns the whole layout off: no breaks, no dropped empty
// lines, no final line feed. HTML escaping still applies.
TEST(StatementTextLayoutTest, TextThatIsNotUtf8IsLeftAsItIs) {
  const std::string longLine =
      "select a.col1, b.col2 from table_one a, table_two b where a.id = b.id and a.name = 'x\xff' order by 1";
  // Over 79 characters, so valid UTF-8 of this length would have been broken into lines.
  ASSERT_GT(longLine.size(), 79u);
  const std::vector<std::string> texts = {
      longLine,
      "select a\n\n\nfrom t where b = '\xc3('",  // short lines: the empty lines stay too
      "x = '\xc0\xaf'",                          // an overlong encoding
  };
  for (const std::string& t : texts) {
    EXPECT_EQ(layout(t), t);
    EXPECT_EQ(layout(t + " <", true), t + " &lt;");
  }
}

// ---- the identity line and text of a statement --------------------------------------

struct Statement {
  // Interned into the fresh ResProf. The cases show `rpc/` followed by more characters printed as
  // an RPC pseudo statement, while `rpc/` alone is not.
  std::string key = {};
  // Whether a statement record exists for the key, carrying `uid` and `sqlid`.
  bool pic = false;
  // An RPC key prints uid -1 as n/a; an ordinary statement prints a negative uid as it is.
  int64_t uid = 0;
  std::string sqlid = {};
  // Whether a parse error record exists. When it does, the block takes the failed-parse form even
  // if `pic` is set too.
  bool pe = false;
  int64_t peUid = 0;
  // Printed after the ORA- prefix without padding: 942 gives ORA-942.
  int32_t err = 0;
  // Lets a case store an empty text, which prints differently from no text at all.
  bool hasText = false;
  std::string text = {};
  // Added to an IntSet. The cases print the values ascending: {2, 0, 1} shows as 0,1,2.
  std::vector<int32_t> depths = {};  // empty: no entry
  // Goal 0 adds no name to the optimizer mode: {0} leaves the label empty.
  std::vector<int32_t> goals = {};   // empty: no entry
  // With 0 the entry exists but no count of similar statements is printed.
  int similar = -1;                  // -1: no entry
};

// Builds a fresh ResProf holding only the entries the Statement asks for, prints the block for its
// key and returns outBuf. Each call starts fresh, so the text run and the HTML run of a case share
// nothing.
std::string printed(const Statement& s, bool html) {
  ResProf rp;
  setForm(rp, html);
  Sym k = rp.sym(s.key);
  if (s.pic) {
    PICRecord& r = rp.statements[k];
    r.uid = s.uid;
    r.sqlid = s.sqlid;
  }
  if (s.pe) {
    PERecord& r = rp.parseErrors[k];
    r.uid = s.peUid;
    r.err = s.err;
  }
  // This check after printing ensures that printing did not escape the stored text in place, as
  // formatStatementText does with its own argument.
  if (s.hasText) rp.stmtText.assign(k, s.text);
  if (!s.depths.empty()) {
    IntSet& d = rp.stmtDepths[k];
    for (int32_t x : s.depths) d.add(x);
  }
  if (!s.goals.empty()) {
    IntSet& g = rp.stmtOptGoals[k];
    for (int32_t x : s.goals) g.add(x);
  }
  if (s.similar >= 0) {
    // The symbols only fill the list; the block prints its size (2 in the first case).
    std::vector<Sym>& v = rp.similarStmts[k];
    for (int i = 0; i < s.similar; ++i) v.push_back(rp.sym("s" + std::to_string(i)));
  }
  rp.printStatementText(k);
  // The model is only read: the stored text stays as it was.
  if (s.hasText) {
    EXPECT_EQ(*rp.stmtText.find(k), s.text);
  }
  return rp.outBuf;
}

// One block printed both ways: `text` for the text form, `html` for the HTML form.
struct VariantCase {
  const char* name;
  Statement s;
  std::string text;
  std::string html;
};

// Four no-break spaces, the separator between the fields of the HTML identity line.
const std::string kNb4 = "&nbsp;&nbsp;&nbsp;&nbsp;";

// Covers an ordinary statement with and without its optional parts, a failed parse with and
// without text, an RPC pseudo statement, and a key with no statement record. It also checks HTML
// escaping of keys, SQL ids and texts.
TEST(StatementTextBlockTest, Variants) {
  const std::vector<VariantCase> cases = {
      // clang-format off
      {"ordinary statement with every part",
       {.key = "123", .pic = true, .uid = 7, .sqlid = "abc", .hasText = true, .text = "select 1",
        .depths = {2, 0, 1}, .goals = {0, 3, 1}, .similar = 2},
       "\nSQL Hash Value: 123    SQL Id: abc   uid: 7   depth: 0,1,2   optimizer mode: ALL_ROWS,RULE   "
       "similar statements: 2\n"
       "\nStatement Text\n--------------\n"
       "select 1\n\n\n",
       "<div class=stmt>SQL Hash Value: 123" + kNb4 + " SQL Id: abc" + kNb4 + " uid: 7" + kNb4 + "depth: 0,1,2" +
           kNb4 + "optimizer mode: ALL_ROWS,RULE" + kNb4 + "similar statements: 2</div>\n"
           "<div class=elementTitle>Statement Text</div>\n"
           "<pre>select 1\n\n</pre>\n"},
      {"ordinary statement without SQL id, depths, goals, similar statements or text",
       {.key = "123", .pic = true, .uid = -3, .similar = 0},
       "\nSQL Hash Value: 123   uid: -3\n"
       "\nStatement Text\n--------------\n"
       "  No statement text found in trace file\n\n",
       "<div class=stmt>SQL Hash Value: 123" + kNb4 + " uid: -3</div>\n"
       "<div class=elementTitle>Statement Text</div>\n"
       "<pre>  No statement text found in trace file</pre>\n"},
      {"only optimizer goal 0 leaves the label alone; empty text",
       {.key = "9", .pic = true, .uid = 0, .hasText = true, .text = "", .depths = {1}, .goals = {0}},
       "\nSQL Hash Value: 9   uid: 0   depth: 1   optimizer mode: \n"
       "\nStatement Text\n--------------\n"
       "\n\n",
       "<div class=stmt>SQL Hash Value: 9" + kNb4 + " uid: 0" + kNb4 + "depth: 1" + kNb4 +
           "optimizer mode: </div>\n"
           "<div class=elementTitle>Statement Text</div>\n"
           "<pre>\n</pre>\n"},
      {"failed parse with text",
       {.key = "pe/000001", .pe = true, .peUid = 5, .err = 942, .hasText = true, .text = "select * from nosuch",
        .depths = {0}},
       "\nErroneous SQL PseudoHash Value: pe/000001   uid: 5   depth: 0\n"
       "\nErroneous Statement Text\n------------------------\n"
       "select * from nosuch\n\n\n"
       "This statement failed to parse with error: ORA-942\n\n",
       "<div class=stmt>Erroneous SQL PseudoHash Value: pe/000001" + kNb4 + "uid: 5" + kNb4 + "depth: 0</div>\n"
       "<div class=elementTitle> Erroneous Statement Text </div>\n"
       "<pre>select * from nosuch\n\n</pre>\n"
       "<div class=alert>This statement failed to parse with error: ORA-942</div>\n"},
      {"failed parse without text",
       {.key = "pe/000002", .pe = true, .peUid = 0, .err = 904},
       "\nErroneous SQL PseudoHash Value: pe/000002   uid: 0\n"
       "\nErroneous Statement Text\n------------------------\n"
       "  Not available\n\n"
       "This statement failed to parse with error: ORA-904\n\n",
       "<div class=stmt>Erroneous SQL PseudoHash Value: pe/000002" + kNb4 + "uid: 0</div>\n"
       "<div class=elementTitle> Erroneous Statement Text </div>\n"
       "<pre>  Not available\n</pre>\n\n"
       "<div class=alert>This statement failed to parse with error: ORA-904</div>\n"},
      {"a failed parse wins over a statement record of the same key",
       {.key = "pe/000003", .pic = true, .uid = 9, .sqlid = "zz", .pe = true, .peUid = 4, .err = 1},
       "\nErroneous SQL PseudoHash Value: pe/000003   uid: 4\n"
       "\nErroneous Statement Text\n------------------------\n"
       "  Not available\n\n"
       "This statement failed to parse with error: ORA-1\n\n",
       "<div class=stmt>Erroneous SQL PseudoHash Value: pe/000003" + kNb4 + "uid: 4</div>\n"
       "<div class=elementTitle> Erroneous Statement Text </div>\n"
       "<pre>  Not available\n</pre>\n\n"
       "<div class=alert>This statement failed to parse with error: ORA-1</div>\n"},
      {"RPC pseudo statement",
       {.key = "rpc/000003", .pic = true, .uid = -1, .hasText = true, .text = "PROC(A=>1)\n  x", .depths = {0}},
       "\nSQL PseudoHash Value: rpc/000003   uid: n/a   depth (assumed): 0\n"
       "\nStatement Text\n"
       "PROC(A=>1)\n  x\n\n\n",
       "<div class=stmt>SQL PseudoHash Value: rpc/000003" + kNb4 + "uid: n/a " + kNb4 +
           "depth (assumed): 0</div>\n"
           "<div class=elementTitle>Statement Text</div>\n"
           "<pre>PROC(A=&gt;1)\n  x\n\n</pre>\n"},
      {"a key of four characters is no RPC key",
       {.key = "rpc/", .pic = true, .uid = 1},
       "\nSQL Hash Value: rpc/   uid: 1\n"
       "\nStatement Text\n--------------\n"
       "  No statement text found in trace file\n\n",
       "<div class=stmt>SQL Hash Value: rpc/" + kNb4 + " uid: 1</div>\n"
       "<div class=elementTitle>Statement Text</div>\n"
       "<pre>  No statement text found in trace file</pre>\n"},
      {"missing statement: depths are not shown",
       {.key = "Cursor #12", .depths = {0}},
       "\nSQL Hash Value: Cursor #12   uid: n/a\n"
       "\nStatement Text\n--------------\n"
       "  No statement text found in trace file\n\n",
       "<div class=stmt>SQL Hash Value: Cursor #12" + kNb4 + "uid: n/a</div>\n"
       "<div class=elementTitle>Statement Text</div>\n"
       "<pre>  No statement text found in trace file</pre>\n"},
      {"texts from the trace are escaped in HTML",
       {.key = "a<b>&c", .pic = true, .uid = 1, .sqlid = "<s>", .hasText = true, .text = "x<y"},
       "\nSQL Hash Value: a<b>&c    SQL Id: <s>   uid: 1\n"
       "\nStatement Text\n--------------\n"
       "x<y\n\n\n",
       "<div class=stmt>SQL Hash Value: a&lt;b&gt;&amp;c" + kNb4 + " SQL Id: &lt;s&gt;" + kNb4 + " uid: 1</div>\n"
       "<div class=elementTitle>Statement Text</div>\n"
       "<pre>x&lt;y\n\n</pre>\n"},
      {"missing statement with a key to escape",
       {.key = "Cursor #<i>"},
       "\nSQL Hash Value: Cursor #<i>   uid: n/a\n"
       "\nStatement Text\n--------------\n"
       "  No statement text found in trace file\n\n",
       "<div class=stmt>SQL Hash Value: Cursor #&lt;i&gt;" + kNb4 + "uid: n/a</div>\n"
       "<div class=elementTitle>Statement Text</div>\n"
       "<pre>  No statement text found in trace file</pre>\n"},
  };
  // clang-format on
  for (const VariantCase& c : cases) {
    // Both forms come from one Statement, each through its own fresh ResProf.
    EXPECT_EQ(printed(c.s, false), c.text) << c.name;
    EXPECT_EQ(printed(c.s, true), c.html) << c.name;
  }
}

// A text too long for the layout goes to the output in pieces; the bytes are those of the
// text printed whole: escaped in HTML, as it stands in text, line ends and entities falling
// on piece boundaries and on the output's flush bound alike.
TEST(StatementTextBlockTest, ATextTooLongForTheLayoutIsPrintedAsItStands) {
  // More than 512 KiB of 8-byte units. Each unit escapes to 17 bytes in HTML, so entities and CRLF
  // line ends land at shifting offsets against any fixed piece size or flush bound.
  std::string longText;
  while (longText.size() < (size_t{512} << 10)) longText += "<&>x\n\r\n";
  // The text ends on a character that grows when escaped.
  longText += "<";
  // The expected HTML is escaped here character by character, without the code under test.
  std::string escaped;
  for (char c : longText) {
    if (c == '<') escaped += "&lt;";
    else if (c == '>') escaped += "&gt;";
    else if (c == '&') escaped += "&amp;";
    else escaped += c;
  }
  // The escaped text must exceed the flush bound, or the sink run below would never flush in the
  // middle of the block.
  ASSERT_GT(escaped.size(), ResProf::kOutFlushBound);
  const struct {
    const char* name;
    Statement s;
    std::string text;
    std::string html;
  } cases[] = {
      // clang-format off
      {"ordinary statement",
       {.key = "5", .pic = true, .uid = 3, .hasText = true, .text = longText},
       "\nSQL Hash Value: 5   uid: 3\n\nStatement Text\n--------------\n" + longText + "\n\n",
       "<div class=stmt>SQL Hash Value: 5" + kNb4 + " uid: 3</div>\n<div class=elementTitle>Statement Text</div>\n"
           "<pre>" + escaped + "\n</pre>\n"},
      {"failed parse",
       {.key = "pe/000004", .pe = true, .peUid = 2, .err = 936, .hasText = true, .text = longText},
       "\nErroneous SQL PseudoHash Value: pe/000004   uid: 2\n\nErroneous Statement Text\n------------------------\n" +
           longText + "\n\nThis statement failed to parse with error: ORA-936\n\n",
       "<div class=stmt>Erroneous SQL PseudoHash Value: pe/000004" + kNb4 + "uid: 2</div>\n"
           "<div class=elementTitle> Erroneous Statement Text </div>\n<pre>" + escaped + "\n</pre>\n"
           "<div class=alert>This statement failed to parse with error: ORA-936</div>\n"},
      {"RPC pseudo statement",
       {.key = "rpc/000001", .pic = true, .uid = -1, .hasText = true, .text = longText},
       "\nSQL PseudoHash Value: rpc/000001   uid: n/a   depth (assumed): 0\n\nStatement Text\n" + longText + "\n\n",
       "<div class=stmt>SQL PseudoHash Value: rpc/000001" + kNb4 + "uid: n/a " + kNb4 + "depth (assumed): 0</div>\n"
           "<div class=elementTitle>Statement Text</div>\n<pre>" + escaped + "\n</pre>\n"},
      // clang-format on
  };
  for (const auto& c : cases) {
    // EXPECT_TRUE on == avoids gtest printing both megabyte strings when they differ.
    EXPECT_TRUE(printed(c.s, false) == c.text) << c.name;
    EXPECT_TRUE(printed(c.s, true) == c.html) << c.name;
    // Through an output sink: the buffer goes out whenever it passes its bound.
    for (bool html : {false, true}) {
      // Sets only the uid, the parse error and the text, the parts the long cases use.
      ResProf rp;
      setForm(rp, html);
      const Sym k = rp.sym(c.s.key);
      if (c.s.pic) rp.statements[k].uid = c.s.uid;
      if (c.s.pe) {
        rp.parseErrors[k].uid = c.s.peUid;
        rp.parseErrors[k].err = c.s.err;
      }
      rp.stmtText.assign(k, c.s.text);
      // The same expected bytes as the buffered run: flushing must not split, drop or repeat an
      // escape or a line end.
      EXPECT_TRUE(test::captureOutput(rp, [&] { rp.printStatementText(k); }) == (html ? c.html : c.text)) << c.name;
    }
  }
}

// A second print of the same key gives the same bytes, with `<` escaped once and not as
// `&amp;lt;`. The first print therefore did not escape the stored text in place.
TEST(StatementTextBlockTest, PrintingTwiceGivesTheSameHtml) {
  ResProf rp;
  setForm(rp, true);
  Sym k = rp.sym("1");
  rp.statements[k].uid = 1;
  rp.stmtText.assign(k, "select a from t where x < 1");
  rp.printStatementText(k);
  std::string first = rp.outBuf;
  // Cleared so that `first` and the second output can be compared whole.
  rp.outBuf.clear();
  rp.printStatementText(k);
  EXPECT_EQ(rp.outBuf, first);
  EXPECT_NE(first.find("x &lt; 1"), std::string::npos);
}

// ---- a statement of one very long line, through the program ---------------------------

// A file's bytes, mapped read-only (a report of hundreds of megabytes is read in place).
class MappedFile {
 public:
  // Opens, stats and maps the whole file. The descriptor is closed right after mmap; the mapping
  // outlives it.
  explicit MappedFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    // A failed fstat or a size of 0 leaves size_ at 0, so mmap is not called, and bytes() gives an
    // empty view.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      size_ = static_cast<size_t>(st.st_size);
      void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      // MAP_FAILED is not nullptr, so it is turned into nullptr for the check below.
      data_ = at == MAP_FAILED ? nullptr : static_cast<const char*>(at);
    }
    ::close(fd);
    // Throws only when a non-empty file could not be mapped.
    if (size_ != 0 && data_ == nullptr) throw std::runtime_error("cannot map " + path);
  }
  // Unmaps with the size that was mapped; munmap takes a non-const pointer.
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
  }
  // Not copyable: two copies would unmap the same range twice.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::string_view bytes() const { return data_ != nullptr ? std::string_view(data_, size_) : std::string_view(); }

 private:
  const char* data_ = nullptr;
  size_t size_ = 0;
};

// A trace of one statement with `text`, parsed, executed and fetched once.
std::string oneStatementTrace(std::string_view text) {
  // A version banner, a session line, and one PARSING IN CURSOR block whose len= field is the
  // text's byte count. Single PARSE, EXEC and FETCH lines for cursor #1 follow it.
  std::string t =
      "Oracle Database 19c Enterprise Edition Release 19.0.0.0.0 - Production\n\n"
      "*** SESSION ID:(1.1) 2024-05-14T09:30:11.402118+02:00\n\n=====================\n"
      "PARSING IN CURSOR #1 len=" +
      std::to_string(text.size()) + " dep=0 uid=5 oct=3 lid=5 tim=100 hv=123 ad='a1' sqlid='abc'\n";
  // Reserves once for the text and the fixed tail of under 400 bytes, so appending a 64 MiB text
  // does not regrow the string.
  t.reserve(t.size() + text.size() + 400);
  t += text;
  t += "\nEND OF STMT\n"
       "PARSE #1:c=10,e=10,p=0,cr=0,cu=0,mis=1,r=0,dep=0,og=1,plh=0,tim=110\n"
       "EXEC #1:c=10,e=10,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=120\n"
       "FETCH #1:c=10,e=10,p=0,cr=1,cu=0,mis=0,r=1,dep=0,og=1,plh=0,tim=130\n";
  return t;
}

// A statement text of one line of 64 MiB that doubles to quadruples in the page ("<&>"
// escaped): the run's peak memory stays within eight times the line on top of what the
// same trace with a short text needs, in both forms. Under a sanitizer, whose shadow memory
// multiplies every allocation, the line is smaller and the bound is not checked.
TEST(StatementTextMemoryTest, ALongLineCostsAFewTimesItsSize) {
  // 16 MiB under a sanitizer, 64 MiB otherwise. In HTML each 3-byte unit becomes 13 bytes, so 64
  // MiB of units becomes about 277 MiB of page.
  const size_t lineBytes = test::kSanitizedBuild ? (size_t{16} << 20) : (size_t{64} << 20);
  const std::string unit = "<&>";
  const std::string unitHtml = "&lt;&amp;&gt;";
  // Whole units only: 67108864 / 3 gives 22369621 units, 67108863 bytes.
  const size_t units = lineBytes / unit.size();
  std::string text;
  text.reserve(units * unit.size());
  for (size_t i = 0; i < units; ++i) text += unit;
  test::TempDir dir;
  test::writeFile(dir / "long.trc", oneStatementTrace(text));
  // Swapping with an empty string frees the buffer before the program runs; clear() would keep the
  // capacity.
  std::string().swap(text);
  // A trace of the same shape with a short text gives the baseline peak memory.
  test::writeFile(dir / "short.trc", oneStatementTrace("select 1 from dual"));

  for (bool html : {true, false}) {
    SCOPED_TRACE(html ? "html" : "text");
    std::vector<std::string> form;
    // Without -t the program writes HTML.
    if (!html) form.push_back("-t");
    auto args = [&](const char* in, const char* out) {
      std::vector<std::string> a = form;
      a.insert(a.end(), {in, out});
      return a;
    };
    const test::ProgramRun base = test::runQuantrel(dir.path(), args("short.trc", "short.out"));
    const test::ProgramRun run = test::runQuantrel(dir.path(), args("long.trc", "long.out"));
    ASSERT_EQ(base.status, 0) << base.err;
    ASSERT_EQ(run.status, 0) << run.err;
    // Printed for the test log, whether or not the bound is checked.
    std::printf("peak resident memory (%s): %ld KiB with a line of %zu MiB, %ld KiB without it\n",
                html ? "html" : "text", run.maxRssKb, lineBytes >> 20, base.maxRssKb);

    // The text is all there, as it stands (escaped in HTML), and ends its block.
    const MappedFile mapped(dir / "long.out");
    const std::string_view report = mapped.bytes();
    const std::string& shown = html ? unitHtml : unit;
    // In HTML the first unit follows `<pre>`; in text it follows the underline of the Statement
    // Text heading.
    const std::string open = html ? "<pre>" + shown : "--------------\n" + shown;
    const size_t at = report.find(open);
    ASSERT_NE(at, std::string_view::npos);
    // pos starts at the first unit, just past the opening marker.
    size_t pos = at + open.size() - shown.size();
    size_t whole = 0;
    // Counts consecutive units; a unit cut short or altered stops the count below `units`.
    while (report.substr(pos, shown.size()) == shown) {
      pos += shown.size();
      ++whole;
    }
    EXPECT_EQ(whole, units);
    // After the last unit comes a line feed, then `</pre>` in HTML, or the empty line that ends
    // the block in text.
    EXPECT_EQ(report.substr(pos, 2), html ? "\n<" : "\n\n");

    if (!test::kSanitizedBuild) {
      // Eight times the line in KiB on top of the short run's peak. For 64 MiB that is 524288 KiB
      // plus the base.
      const long boundKb = static_cast<long>(8 * (lineBytes >> 10)) + base.maxRssKb;
      EXPECT_LE(run.maxRssKb, boundKb) << "KiB";
    }
  }
}

}  // namespace
}  // namespace quantrel
