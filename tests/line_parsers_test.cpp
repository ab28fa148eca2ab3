// The trace line parsers and number conversion: every form and piece count, the failures
// (bad numbers, missing pieces, empty text), the 32- and 64-bit edges, real lines from the
// shared traces, the debug message, and findHV.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/resprof.h"
#include "analysis/text_scan.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

using namespace std::string_view_literals;

// The two constants are the ends of the int32_t range, which the rows below use to check the
// 32-bit fields exactly at their limits.
constexpr int32_t kMax32 = 2147483647;
// Written as -2147483647 - 1 because the literal 2147483648 does not fit in int, so negating it
// would yield a wider type rather than an int32_t expression.
constexpr int32_t kMin32 = -2147483647 - 1;

// True when `part` lies inside `whole` (parsers hand back views, never copies).
bool within(std::string_view part, std::string_view whole) {
  // An empty part has no characters to place, so it passes whatever its data pointer holds; fields
  // the parsers leave empty, such as a missing sqlid, are therefore accepted without checking
  // where they point.
  if (part.empty()) return true;
  // Both ends must fall inside whole: for whole "123" at address A and part "12" at A, A >= A and
  // A + 2 <= A + 3 both hold, while a part starting at A + 2 with size 2 would end at A + 4 and
  // fail.
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// ---- number conversion and splitting -------------------------------------------------

struct NumCase {
  // Each row's text goes through both toInt32 and toInt64; ok32 and ok64 say whether that width
  // should accept it, and v32 and v64 are the stored results, which matter only when the matching
  // flag is true.
  std::string_view text;
  bool ok32;
  int32_t v32;
  bool ok64;
  int64_t v64;
};

// Only an optional single sign followed by decimal digits converts, with any number of leading
// zeros, and each width checks its own range: "2147483648" fails at 32 bits but converts at 64.
// Blanks, tabs, a trailing CR, hex, decimal points, exponents and digit grouping all fail.
TEST(NumConvTest, SignAndDigitsOnlyWithinTheFieldWidth) {
  // 18446744073709551617 taken modulo 2^64 is 1, so a conversion that let the magnitude wrap would
  // report 1; these rows expect failure instead. The 40-character zero-padded row shows that text
  // length alone must not decide overflow.
  const NumCase cases[] = {
      {"0", true, 0, true, 0},
      {"7", true, 7, true, 7},
      {"+7", true, 7, true, 7},
      {"-7", true, -7, true, -7},
      {"-0", true, 0, true, 0},
      {"+0", true, 0, true, 0},
      {"08", true, 8, true, 8},
      {"000000000000000000000000042", true, 42, true, 42},
      {"2147483647", true, kMax32, true, 2147483647LL},
      {"+2147483647", true, kMax32, true, 2147483647LL},
      {"2147483648", false, 0, true, 2147483648LL},
      {"-2147483648", true, kMin32, true, -2147483648LL},
      {"-2147483649", false, 0, true, -2147483649LL},
      {"4294967296", false, 0, true, 4294967296LL},
      {"9223372036854775807", false, 0, true, kMax64},
      {"-9223372036854775808", false, 0, true, kMin64},
      {"9223372036854775808", false, 0, false, 0},
      {"-9223372036854775809", false, 0, false, 0},
      {"99999999999999999999999", false, 0, false, 0},
      // Past 2^64 the magnitude must not wrap into a small value.
      {"18446744073709551616", false, 0, false, 0},
      {"18446744073709551617", false, 0, false, 0},
      {"92233720368547758087", false, 0, false, 0},
      {"922337203685477580873", false, 0, false, 0},
      {"-92233720368547758080", false, 0, false, 0},
      {"0000000000000000000009223372036854775807", false, 0, true, kMax64},
      {"", false, 0, false, 0},
      {"+", false, 0, false, 0},
      {"-", false, 0, false, 0},
      {" 1", false, 0, false, 0},
      {"1 ", false, 0, false, 0},
      {"\t1", false, 0, false, 0},
      {"1\r", false, 0, false, 0},
      {"+-1", false, 0, false, 0},
      {"-+1", false, 0, false, 0},
      {"--1", false, 0, false, 0},
      {"++1", false, 0, false, 0},
      {"1-", false, 0, false, 0},
      {"1a", false, 0, false, 0},
      {"0x10", false, 0, false, 0},
      {"1.5", false, 0, false, 0},
      {"1e3", false, 0, false, 0},
      {"1,000", false, 0, false, 0},
      {"'5'", false, 0, false, 0},
  };
  // Every row is converted at both widths, so one table covers both functions.
  for (const auto& c : cases) {
    // SCOPED_TRACE adds the text to every failure reported inside this iteration, so a failing row
    // can be found without counting rows.
    SCOPED_TRACE("text \"" + std::string(c.text) + "\"");
    // 12345 is a value no failing row could produce, so the check after the call can tell whether
    // a failed conversion wrote to its output.
    int32_t v32 = 12345;
    int64_t v64 = 12345;
    EXPECT_EQ(toInt32(c.text, v32), c.ok32);
    EXPECT_EQ(v32, c.ok32 ? c.v32 : 12345);  // a failed conversion leaves the field alone
    EXPECT_EQ(toInt64(c.text, v64), c.ok64);
    EXPECT_EQ(v64, c.ok64 ? c.v64 : 12345);
  }
}

// The converter must honour the view's length and not read until some terminator: the view "12"
// over "123" must give 12, not 123.
TEST(NumConvTest, ConvertsOnlyTheGivenPieceOfALargerText) {
  // A view of "12" inside "123": the digit behind the view must not be read.
  const std::string_view text = "123";
  int32_t v = 0;
  // ASSERT stops the test here, so v is never read after a failed conversion.
  ASSERT_TRUE(toInt32(text.substr(0, 2), v));
  EXPECT_EQ(v, 12);
  ASSERT_TRUE(toInt32(text.substr(1, 1), v));
  EXPECT_EQ(v, 2);
  // substr(3) on a three-character view is legal and empty, so this is the empty-input failure
  // reached through a view at the end of other text.
  EXPECT_FALSE(toInt32(text.substr(3), v));
}

// Collects every piece Splitter yields, so a test can compare the whole sequence in one check; the
// views point into text, which must outlive the vector (here string literals do).
std::vector<std::string_view> pieces(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  Splitter s(text, sep);
  // next fills p and returns false once the text is exhausted; declaring p in the for statement
  // keeps it scoped to the loop.
  for (std::string_view p; s.next(p);) out.push_back(p);
  return out;
}

// Same collection as pieces, but WordSplitter breaks at runs of white space instead of at one
// separator character.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  WordSplitter s(text);
  for (std::string_view w; s.next(w);) out.push_back(w);
  return out;
}

using Views = std::vector<std::string_view>;

// n separators always give n + 1 pieces, with empty pieces kept at both ends and between adjacent
// separators. So "" gives one empty piece, not none, and a leading blank in " 3 driver id" gives
// an empty first piece.
TEST(NumConvTest, SplitAtASeparatorKeepsEmptyPieces) {
  EXPECT_EQ(pieces("a,b,c", ','), (Views{"a", "b", "c"}));
  EXPECT_EQ(pieces("a,,b", ','), (Views{"a", "", "b"}));
  EXPECT_EQ(pieces(",a,", ','), (Views{"", "a", ""}));
  EXPECT_EQ(pieces(",", ','), (Views{"", ""}));
  EXPECT_EQ(pieces("abc", ','), (Views{"abc"}));
  EXPECT_EQ(pieces("", ','), (Views{""}));
  EXPECT_EQ(pieces(" 3 driver id", ' '), (Views{"", "3", "driver", "id"}));
}

// Unlike Splitter, a run of blanks, tabs, CRs or LFs counts as one break and leading or trailing
// runs produce nothing, so empty or all-blank text gives no words at all.
TEST(NumConvTest, SplitIntoWordsAtRunsOfWhiteSpace) {
  EXPECT_EQ(words("a b  c"), (Views{"a", "b", "c"}));
  EXPECT_EQ(words("  a\tb \r\n"), (Views{"a", "b"}));
  EXPECT_EQ(words("one"), (Views{"one"}));
  EXPECT_EQ(words(""), Views{});
  EXPECT_EQ(words(" \t "), Views{});
}

// splitPieces<N> keeps at most N pieces in at[] but counts all of them: for "a:b:c:d" with N = 2,
// count is 4 and get(2) fails although a third piece exists. For "  x y " with N = 3, count is 2
// and get(2) fails because there is no third word.
TEST(NumConvTest, PiecesKeepsTheFirstNAndCountsThemAll) {
  auto p = splitPieces<2>("a:b:c:d", ':');
  EXPECT_EQ(p.count, 4u);
  EXPECT_EQ(p.at[0], "a");
  EXPECT_EQ(p.at[1], "b");
  std::string_view out;
  EXPECT_TRUE(p.get(1, out));
  EXPECT_FALSE(p.get(2, out));  // counted, not kept
  auto w = splitWords<3>("  x y ");
  EXPECT_EQ(w.count, 2u);
  EXPECT_FALSE(w.get(2, out));
}

// cut drops the given counts from the front and back and fails when together they exceed the
// length. "ad='7f'" with 4 and 1 drops "ad='" and the closing quote, giving "7f"; "ab" with 1 and
// 1 gives an empty view, while 2 and 1 need three characters and fail.
TEST(NumConvTest, CutDropsCharactersFromBothEnds) {
  std::string_view out;
  EXPECT_TRUE(cut("dep=1", 4, 0, out));
  EXPECT_EQ(out, "1");
  EXPECT_TRUE(cut("ad='7f'", 4, 1, out));
  EXPECT_EQ(out, "7f");
  EXPECT_TRUE(cut("ab", 1, 1, out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(cut("ab", 2, 1, out));
  EXPECT_FALSE(cut("", 0, 1, out));
  EXPECT_FALSE(cut("ab", 3, 0, out));
}

// ---- PARSE / EXEC / FETCH / UNMAP ----------------------------------------------------

struct PefCase {
  // what labels the row through SCOPED_TRACE; want is compared only when ok is true, and fields a
  // row leaves out take PEFLine's default values.
  const char* what;
  std::string_view text;
  bool ok;
  PEFLine want;
};

// Compares each field on its own, so a mismatch names the field rather than reporting two whole
// structs.
void expectPEF(const PEFLine& got, const PEFLine& w) {
  EXPECT_EQ(got.cursor, w.cursor);
  EXPECT_EQ(got.c, w.c);
  EXPECT_EQ(got.e, w.e);
  EXPECT_EQ(got.p, w.p);
  EXPECT_EQ(got.cr, w.cr);
  EXPECT_EQ(got.cu, w.cu);
  EXPECT_EQ(got.mis, w.mis);
  EXPECT_EQ(got.r, w.r);
  EXPECT_EQ(got.dep, w.dep);
  EXPECT_EQ(got.og, w.og);
  EXPECT_EQ(got.plh, w.plh);
  EXPECT_EQ(got.tim, w.tim);
}

// The text after the keyword and '#' is the cursor token, a ':', then comma-separated label=value
// pieces read by position. Exactly ten pieces make the tenth tim with plh left at 0; eleven or
// more make the tenth plh and the eleventh tim, ignoring the rest. The substitute labels in one
// row have the same widths as the real ones, so values are found by position and label width, not
// by label text. Any value that does not convert fully fails the line.
TEST(LineParsersTest, ParsePEF) {
  // clang-format off
  const PefCase cases[] = {
      // javautil_dev18b_ora_813.trc, "PARSE #" cut off
      {"real 11 pieces",
       "140176925831160:c=174,e=174,p=0,cr=0,cu=0,mis=0,r=0,dep=1,og=4,plh=2057665657,tim=100402706670",
       true,
       {.cursor = "140176925831160", .c = 174, .e = 174, .dep = 1, .og = 4, .plh = 2057665657,
        .tim = 100402706670}},
      // trctools_simple_trace.trc, a FETCH
      {"real fetch",
       "140641987987624:c=0,e=45,p=0,cr=1,cu=0,mis=0,r=4,dep=0,og=1,plh=2725028981,tim=5793511831594",
       true,
       {.cursor = "140641987987624", .e = 45, .cr = 1, .r = 4, .og = 1, .plh = 2725028981,
        .tim = 5793511831594}},
      {"10 pieces: tim from the tenth, no plh", "1:c=1,e=2,p=3,cr=4,cu=5,mis=6,r=7,dep=8,og=9,tim=10",
       true,
       {.cursor = "1", .c = 1, .e = 2, .p = 3, .cr = 4, .cu = 5, .mis = 6, .r = 7, .dep = 8, .og = 9,
        .plh = 0, .tim = 10}},
      {"12 pieces: the last is ignored",
       "1:c=1,e=2,p=3,cr=4,cu=5,mis=6,r=7,dep=8,og=9,plh=10,tim=11,whatever", true,
       {.cursor = "1", .c = 1, .e = 2, .p = 3, .cr = 4, .cu = 5, .mis = 6, .r = 7, .dep = 8, .og = 9,
        .plh = 10, .tim = 11}},
      {"9 pieces", "1:c=1,e=2,p=3,cr=4,cu=5,mis=6,r=7,dep=8,og=9", false, {}},
      {"labels are not compared", "1:x=1,y=2,z=3,ab=4,cd=5,efg=6,h=7,ijk=8,lm=9,nop=10,qrs=11", true,
       {.cursor = "1", .c = 1, .e = 2, .p = 3, .cr = 4, .cu = 5, .mis = 6, .r = 7, .dep = 8, .og = 9,
        .plh = 10, .tim = 11}},
      {"signs", "7:c=+1,e=-2,p=+3,cr=-4,cu=0,mis=0,r=0,dep=0,og=0,plh=-0,tim=-5", true,
       {.cursor = "7", .c = 1, .e = -2, .p = 3, .cr = -4, .tim = -5}},
      {"empty cursor token", ":c=1,e=2,p=3,cr=4,cu=5,mis=6,r=7,dep=8,og=9,tim=10", true,
       {.cursor = "", .c = 1, .e = 2, .p = 3, .cr = 4, .cu = 5, .mis = 6, .r = 7, .dep = 8, .og = 9,
        .tim = 10}},
      {"32-bit fields at their edges",
       "1:c=0,e=0,p=2147483647,cr=-2147483648,cu=2147483647,mis=0,r=2147483647,dep=0,og=0,tim=0",
       true, {.cursor = "1", .p = kMax32, .cr = kMin32, .cu = kMax32, .r = kMax32}},
      {"32-bit field past its edge",
       "1:c=0,e=0,p=2147483648,cr=0,cu=0,mis=0,r=0,dep=0,og=0,tim=0", false, {}},
      {"32-bit field below its edge",
       "1:c=0,e=0,p=0,cr=0,cu=0,mis=0,r=-2147483649,dep=0,og=0,tim=0", false, {}},
      {"64-bit fields at their edges",
       "1:c=9223372036854775807,e=-9223372036854775808,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=0,"
       "plh=4294967296,tim=9223372036854775807",
       true, {.cursor = "1", .c = kMax64, .e = kMin64, .plh = 4294967296LL, .tim = kMax64}},
      {"64-bit field past its edge",
       "1:c=9223372036854775808,e=0,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=0,tim=0", false, {}},
      {"a value with a leading blank", "1:c=1,e= 2,p=3,cr=4,cu=5,mis=6,r=7,dep=8,og=9,tim=10", false,
       {}},
      {"a value with a trailing blank", "1:c=1,e=2,p=3,cr=4,cu=5,mis=6,r=7,dep=8,og=9,tim=10 ", false,
       {}},
      {"junk after a value", "1:c=1,e=2,p=3x,cr=4,cu=5,mis=6,r=7,dep=8,og=9,tim=10", false, {}},
      {"an empty value", "1:c=1,e=2,p=3,cr=4,cu=5,mis=6,r=7,dep=8,og=,tim=10", false, {}},
      {"a piece shorter than its label", "1:c=1,e=2,p=3,cr=4,cu=5,mis=6,r=7,dep=8,og=9,tim", false,
       {}},
      {"no ':' in the first piece", "1c=1,e=2,p=3,cr=4,cu=5,mis=6,r=7,dep=8,og=9,tim=10", false, {}},
      {"the first piece ends at ':'", "1:,e=2,p=3,cr=4,cu=5,mis=6,r=7,dep=8,og=9,tim=10", false, {}},
      // trctools_broken_trace.trc: the line is cut off in the middle of "tim="
      {"real cut-off line", "140641987987625:c=73,e=73,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=2725028981,ti",
       false, {}},
      // trctools_broken_trace.trc: a WAIT line glued to the end of a FETCH line
      {"real glued line",
       "140641987987624:c=444,e=444,p=1,cr=4,cu=0,mis=0,r=10,dep=0,og=1,plh=2725028981,"
       "tim=5793511831311WAIT #140641987987624: nam='SQL*Net message from client' ela= 186 driver "
       "id=675562835 #bytes=1 p3=0 obj#=89440 tim=5793511831524",
       false, {}},
      {"empty text", "", false, {}},
      {"commas only", ",,,,,,,,,,", false, {}},
  };
  // clang-format on
  ResProf rp;
  // Each row is parsed by the same ResProf, so the rows must not depend on state left by earlier
  // rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PEFLine got = rp.parsePEF(c.text);
    // A failed parse is recognised only by cursor equal to kNA; the other fields are not checked
    // on failure.
    if (!c.ok) {
      EXPECT_EQ(got.cursor, kNA);
      continue;
    }
    expectPEF(got, c.want);
    // The cursor is a view into the input, so the text passed to parsePEF must outlive the
    // returned line.
    EXPECT_TRUE(within(got.cursor, c.text));
  }
}

// Parsing stops at the first field that fails: c, e and p keep 11, 12 and 13, while cr ("x") and
// every later field such as tim stay 0, and only the cursor marks the failure as kNA.
TEST(LineParsersTest, ParsePEFKeepsTheFieldsFilledBeforeAFailure) {
  ResProf rp;
  PEFLine l = rp.parsePEF("5:c=11,e=12,p=13,cr=x,cu=5,mis=6,r=7,dep=8,og=9,tim=10");
  EXPECT_EQ(l.cursor, kNA);
  EXPECT_EQ(l.c, 11);
  EXPECT_EQ(l.e, 12);
  EXPECT_EQ(l.p, 13);
  EXPECT_EQ(l.cr, 0);
  EXPECT_EQ(l.tim, 0);
}

// ---- LOBREAD -------------------------------------------------------------------------

struct LobCase {
  // Same layout as PefCase, with the expected LOBLine.
  const char* what;
  std::string_view text;
  bool ok;
  LOBLine want;
};

// parseLOB takes the whole line, keyword included, and on success gives cursor "0" and lobCall as
// the text before the colon. It needs ": " followed by the c, e, p, cr, cu and tim pieces and
// ignores later ones. The newer form with type= and bytes= first is read too, even though its type
// value holds a blank.
TEST(LineParsersTest, ParseLOB) {
  // clang-format off
  const LobCase cases[] = {
      // jkstill_js02_ora_26239_XMLDATA.trc
      {"real line", "LOBREAD: c=0,e=655,p=0,cr=0,cu=0,tim=1414518024023984", true,
       {.cursor = "0", .lobCall = "LOBREAD", .e = 655, .tim = 1414518024023984}},
      {"every field", "LOBREAD: c=1,e=2,p=3,cr=4,cu=5,tim=6", true,
       {.cursor = "0", .lobCall = "LOBREAD", .c = 1, .e = 2, .p = 3, .cr = 4, .cu = 5, .tim = 6}},
      {"further pieces ignored", "LOBREAD: c=1,e=2,p=3,cr=4,cu=5,tim=6,extra=7,x", true,
       {.cursor = "0", .lobCall = "LOBREAD", .c = 1, .e = 2, .p = 3, .cr = 4, .cu = 5, .tim = 6}},
      {"32-bit edge", "LOBREAD: c=0,e=0,p=2147483647,cr=-2147483648,cu=0,tim=0", true,
       {.cursor = "0", .lobCall = "LOBREAD", .p = kMax32, .cr = kMin32}},
      {"32-bit past the edge", "LOBREAD: c=0,e=0,p=0,cr=0,cu=2147483648,tim=0", false, {}},
      {"64-bit edge", "LOBREAD: c=-9223372036854775808,e=9223372036854775807,p=0,cr=0,cu=0,tim=0",
       true, {.cursor = "0", .lobCall = "LOBREAD", .c = kMin64, .e = kMax64}},
      {"no blank after the colon", "LOBREAD:c=1,e=2,p=3,cr=4,cu=5,tim=6", false, {}},
      {"no tim", "LOBREAD: c=1,e=2,p=3,cr=4,cu=5", false, {}},
      {"no colon", "LOBREAD c=1,e=2,p=3,cr=4,cu=5,tim=6", false, {}},
      // Newer releases put type= and bytes= before the times (trctools_lobread.trc, 19.16).
      {"newer form with type and bytes",
       "LOBREAD: type=PERSISTENT LOB,bytes=225,c=256,e=255,p=1,cr=1,cu=0,tim=7795634109950", true,
       {.cursor = "0", .lobCall = "LOBREAD", .c = 256, .e = 255, .p = 1, .cr = 1,
        .tim = 7795634109950}},
      {"newer form, a value that does not convert",
       "LOBREAD: type=PERSISTENT LOB,bytes=225,c=x,e=255,p=1,cr=1,cu=0,tim=7795634109950", false, {}},
      {"newer form cut short",
       "LOBREAD: type=PERSISTENT LOB,bytes=225,c=256,e=255,p=1,cr=1,cu=0", false, {}},
      {"empty text", "", false, {}},
  };
  // clang-format on
  ResProf rp;
  // Same pattern as the PEF loop: kNA for failures, a field-by-field comparison otherwise.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LOBLine got = rp.parseLOB(c.text);
    if (!c.ok) {
      EXPECT_EQ(got.cursor, kNA);
      continue;
    }
    EXPECT_EQ(got.cursor, c.want.cursor);
    EXPECT_EQ(got.lobCall, c.want.lobCall);
    // lobCall must point into the input text rather than at a separate copy of the keyword.
    EXPECT_TRUE(within(got.lobCall, c.text));
    EXPECT_EQ(got.c, c.want.c);
    EXPECT_EQ(got.e, c.want.e);
    EXPECT_EQ(got.p, c.want.p);
    EXPECT_EQ(got.cr, c.want.cr);
    EXPECT_EQ(got.cu, c.want.cu);
    EXPECT_EQ(got.tim, c.want.tim);
  }
}

// ---- WAIT ----------------------------------------------------------------------------

struct WaitCase {
  // Same layout as PefCase, with the expected WLine.
  const char* what;
  std::string_view text;
  bool ok;
  WLine want;
};

// The text is split at each '=': the eight-piece form ends with obj# and tim, the six-piece form
// stops after p3, and seven or nine pieces fail, so an event name holding '=' is rejected. ela's
// value must follow exactly one blank. The three parameters stay text ("08", "0x1a", "-0" kept as
// written). In the eight-piece form a value ends at its first blank, so parameter names containing
// blanks still parse; in the six-piece form the rows expect inner blanks kept, as in "a b".
TEST(LineParsersTest, ParseWAIT) {
  // clang-format off
  const WaitCase cases[] = {
      // jkstill_js02_ora_26239_XMLDATA.trc
      {"real 8 pieces",
       "140403126058024: nam='SQL*Net message to client' ela= 3 driver id=1413697536 #bytes=1 p3=0 "
       "obj#=22 tim=1414518020194457",
       true,
       {.cursor = "140403126058024", .nam = "SQL*Net message to client", .ela = 3, .p1 = "1413697536",
        .p2 = "1", .p3 = "0", .obj = 22, .tim = 1414518020194457}},
      // jkstill_js02_ora_28384_XMLDATA-10046.trc: no object
      {"real obj#=-1",
       "139824710164648: nam='SQL*Net message from client' ela= 118 driver id=1413697536 #bytes=1 "
       "p3=0 obj#=-1 tim=1405666826008654",
       true,
       {.cursor = "139824710164648", .nam = "SQL*Net message from client", .ela = 118,
        .p1 = "1413697536", .p2 = "1", .p3 = "0", .obj = -1, .tim = 1405666826008654}},
      // trctools_simple_trace.trc
      {"real read",
       "140641987987624: nam='db file sequential read' ela= 343 file#=414 block#=2090520 blocks=1 "
       "obj#=89440 tim=5793511831255",
       true,
       {.cursor = "140641987987624", .nam = "db file sequential read", .ela = 343, .p1 = "414",
        .p2 = "2090520", .p3 = "1", .obj = 89440, .tim = 5793511831255}},
      // jkstill_js02_ora_26239_XMLDATA.trc: parameter names with blanks
      {"real direct path read",
       "140403126055528: nam='direct path read' ela= 5276 file number=4 first dba=20476 block cnt=1 "
       "obj#=83952 tim=1414518023922382",
       true,
       {.cursor = "140403126055528", .nam = "direct path read", .ela = 5276, .p1 = "4", .p2 = "20476",
        .p3 = "1", .obj = 83952, .tim = 1414518023922382}},
      // jkstill_js122a1_ora_9039_GEN-BINDS.trc: labels p1..p3 in the 8-piece form
      {"real p1 labels with obj# and tim",
       "139987276977864: nam='PGA memory operation' ela= 25 p1=65536 p2=1 p3=0 obj#=-1 tim=127011514043",
       true,
       {.cursor = "139987276977864", .nam = "PGA memory operation", .ela = 25, .p1 = "65536",
        .p2 = "1", .p3 = "0", .obj = -1, .tim = 127011514043}},
      {"parameters are text: 08 stays 08",
       "3: nam='enq: TX - row lock contention' ela= 7 name|mode=08 usn<<16 | slot=0x1a sequence=-0 "
       "obj#=5 tim=6",
       true,
       {.cursor = "3", .nam = "enq: TX - row lock contention", .ela = 7, .p1 = "08", .p2 = "0x1a",
        .p3 = "-0", .obj = 5, .tim = 6}},
      {"6 pieces: old form without obj# and tim",
       "1: nam='db file sequential read' ela= 12345 p1=4 p2=1234 p3=1", true,
       {.cursor = "1", .nam = "db file sequential read", .ela = 12345, .p1 = "4", .p2 = "1234",
        .p3 = "1", .obj = 0, .tim = 0}},
      {"6 pieces: p3 taken whole",
       "1: nam='x' ela= 5 p1=a b p2=c d p3=e f", true,
       {.cursor = "1", .nam = "x", .ela = 5, .p1 = "a b", .p2 = "c d", .p3 = "e f"}},
      {"6 pieces: ela with a leading blank",
       "1: nam='x' ela=  5 p1=1 p2=2 p3=3", false, {}},
      {"7 pieces", "1: nam='x' ela= 3 a=1 b=2 c=3 obj#=4", false, {}},
      {"9 pieces: an event name with '='",
       "1: nam='a=b' ela= 3 a=1 b=2 c=3 obj#=4 tim=5", false, {}},
      {"ela without its blank", "1: nam='x' ela=3 a=1 b=2 c=3 obj#=4 tim=5", false, {}},
      {"ela past 64 bits", "1: nam='x' ela= 9223372036854775808 a=1 b=2 c=3 obj#=4 tim=5", false, {}},
      {"ela at 64 bits", "1: nam='x' ela= 9223372036854775807 a=1 b=2 c=3 obj#=-9223372036854775808 tim=5",
       true,
       {.cursor = "1", .nam = "x", .ela = kMax64, .p1 = "1", .p2 = "2", .p3 = "3", .obj = kMin64,
        .tim = 5}},
      {"tim with a leading blank", "1: nam='x' ela= 3 a=1 b=2 c=3 obj#=4 tim= 5", false, {}},
      {"obj# piece too short", "1: nam='x' ela= 3 a=1 b=2 c=3 obj#=tim=5", false, {}},
      {"cursor piece too short", "nam='x' ela= 3 a=1 b=2 c=3 obj#=4 tim=5", false, {}},
      {"empty text", "", false, {}},
  };
  // clang-format on
  ResProf rp;
  // Failures are checked only through kNA; successes compare every field.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WLine got = rp.parseWAIT(c.text);
    if (!c.ok) {
      EXPECT_EQ(got.cursor, kNA);
      continue;
    }
    EXPECT_EQ(got.cursor, c.want.cursor);
    EXPECT_EQ(got.nam, c.want.nam);
    EXPECT_EQ(got.ela, c.want.ela);
    EXPECT_EQ(got.p1, c.want.p1);
    EXPECT_EQ(got.p2, c.want.p2);
    EXPECT_EQ(got.p3, c.want.p3);
    EXPECT_EQ(got.obj, c.want.obj);
    EXPECT_EQ(got.tim, c.want.tim);
    // Every text field returned must be a view into the input, so the input must outlive the
    // WLine.
    for (auto v : {got.cursor, got.nam, got.p1, got.p2, got.p3}) EXPECT_TRUE(within(v, c.text));
  }
}

// ---- ERROR ---------------------------------------------------------------------------

TEST(LineParsersTest, ParseERROR) {
  // cursor and err are the expected results, compared only when ok is true.
  struct Case {
    const char* what;
    std::string_view text;
    bool ok;
    std::string_view cursor;
    int32_t err;
  };
  // The text is split into words, so leading and repeated blanks are allowed. The first word must
  // be cursor, ':', a three-character label, '=' and a value that fits int32_t; the label itself
  // is not compared ("xyz" works) and words after the first are ignored.
  const Case cases[] = {
      // javautil_dev18b_ora_813.trc
      {"real line", "140176822344192:err=2289 tim=100403171160", true, "140176822344192", 2289},
      {"without tim", "5:err=942", true, "5", 942},
      {"leading and inner blanks", "  5:err=942   tim=1 more", true, "5", 942},
      {"label not compared", "5:xyz=1", true, "5", 1},
      {"32-bit edge", "5:err=2147483647", true, "5", kMax32},
      {"past 32 bits", "5:err=2147483648", false, "", 0},
      {"no colon", "5 err=942", false, "", 0},
      {"empty value", "5:err=", false, "", 0},
      {"too short", "5:err", false, "", 0},
      {"empty text", "", false, "", 0},
      {"blank text", "   ", false, "", 0},
  };
  // One ResProf for every row; failures again show only as kNA.
  ResProf rp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ERRORLine got = rp.parseERROR(c.text);
    if (!c.ok) {
      EXPECT_EQ(got.cursor, kNA);
      continue;
    }
    EXPECT_EQ(got.cursor, c.cursor);
    EXPECT_EQ(got.err, c.err);
  }
}

// ---- STAT ----------------------------------------------------------------------------

struct StatCase {
  // Same layout as PefCase, with the expected STATLine.
  const char* what;
  std::string_view text;
  bool ok;
  STATLine want;
};

// Split at '=', the piece count picks the form: 11 gives form 4, 12 form 5 (adds str), 14 form 7
// (adds cost, size and card), 15 form 8 (all of them), recorded in statVersion. Seven pieces or
// any other count keep the six leading fields, with op cut from the seventh piece and statVersion
// 0. In a known form op drops the leading quote and the trailing " (cr": "'NESTED LOOPS  (cr"
// gives "NESTED LOOPS ". Otherwise only one character goes from each end, so "'X (cr" gives "X
// (c".
TEST(LineParsersTest, ParseSTAT) {
  // clang-format off
  const StatCase cases[] = {
      // jkstill_js02_ora_28384_XMLDATA-10046.trc (11g, 11 pieces)
      {"real form 4",
       "139824707473784 id=1 cnt=1 pid=0 pos=1 obj=448 op='TABLE ACCESS BY INDEX ROWID HIST_HEAD$ (cr=3 "
       "pr=0 pw=0 time=63 us)'",
       true,
       {.cursor = "139824707473784", .id = 1, .cnt = 1, .pid = 0, .pos = 1, .obj = 448,
        .op = "TABLE ACCESS BY INDEX ROWID HIST_HEAD$", .cr = 3, .time = 63, .statVersion = 4}},
      // trcparser_ROUGE_ora_8729.trc: the blank before the parenthesis is doubled
      {"real form 4 with a trailing blank",
       "139984483405168 id=1 cnt=1 pid=0 pos=1 obj=0 op='NESTED LOOPS  (cr=10 pr=0 pw=0 time=82 us)'",
       true,
       {.cursor = "139984483405168", .id = 1, .cnt = 1, .pos = 1, .op = "NESTED LOOPS ", .cr = 10,
        .time = 82, .statVersion = 4}},
      {"form 4 SORT AGGREGATE",
       "9 id=1 cnt=1 pid=0 pos=1 obj=0 op='SORT AGGREGATE (cr=3 pr=2 pw=1 time=63 us)'", true,
       {.cursor = "9", .id = 1, .cnt = 1, .pos = 1, .op = "SORT AGGREGATE", .cr = 3, .pr = 2, .pw = 1,
        .time = 63, .statVersion = 4}},
      // javautil_dev18b_ora_813.trc (12 pieces)
      {"real form 5",
       "140176925801880 id=1 cnt=0 pid=0 pos=1 obj=0 op='CONNECT BY WITH FILTERING (cr=2 pr=0 pw=0 str=1 "
       "time=107 us)'",
       true,
       {.cursor = "140176925801880", .id = 1, .pos = 1, .op = "CONNECT BY WITH FILTERING", .cr = 2,
        .str = 1, .time = 107, .statVersion = 5}},
      // jkstill_js02_ora_26239_XMLDATA.trc (11.2.0.4, 14 pieces)
      {"real form 7",
       "140403126056776 id=2 cnt=2 pid=1 pos=1 obj=0 op='FIXED TABLE FIXED INDEX X$KGLCURSOR_CHILD "
       "(ind:2) (cr=0 pr=0 pw=0 time=127 us cost=0 size=34 card=1)'",
       true,
       {.cursor = "140403126056776", .id = 2, .cnt = 2, .pid = 1, .pos = 1,
        .op = "FIXED TABLE FIXED INDEX X$KGLCURSOR_CHILD (ind:2)", .time = 127, .size = 34, .card = 1,
        .statVersion = 7}},
      {"form 7 every statistic",
       "1 id=3 cnt=4 pid=5 pos=6 obj=7 op='HASH JOIN (cr=8 pr=9 pw=10 time=11 us cost=12 size=13 "
       "card=14)'",
       true,
       {.cursor = "1", .id = 3, .cnt = 4, .pid = 5, .pos = 6, .obj = 7, .op = "HASH JOIN", .cr = 8,
        .pr = 9, .pw = 10, .time = 11, .cost = 12, .size = 13, .card = 14, .statVersion = 7}},
      // jkstill_js122a1_ora_9850.trc (12.2, 15 pieces)
      {"real form 8 (12c)",
       "140472196919200 id=1 cnt=1 pid=0 pos=1 obj=22 op='TABLE ACCESS BY INDEX ROWID USER$ (cr=2 pr=0 "
       "pw=0 str=1 time=60 us cost=1 size=160 card=1)'",
       true,
       {.cursor = "140472196919200", .id = 1, .cnt = 1, .pos = 1, .obj = 22,
        .op = "TABLE ACCESS BY INDEX ROWID USER$", .cr = 2, .str = 1, .time = 60, .cost = 1,
        .size = 160, .card = 1, .statVersion = 8}},
      // trctools_simple_trace.trc (19c, 15 pieces)
      {"real form 8 (19c)",
       "140641987987624 id=1 cnt=14 pid=0 pos=1 obj=89440 op='INDEX RANGE SCAN UGH_IDX (cr=5 pr=1 pw=0 "
       "str=1 time=439 us cost=4 size=246 card=6)'",
       true,
       {.cursor = "140641987987624", .id = 1, .cnt = 14, .pos = 1, .obj = 89440,
        .op = "INDEX RANGE SCAN UGH_IDX", .cr = 5, .pr = 1, .str = 1, .time = 439, .cost = 4,
        .size = 246, .card = 6, .statVersion = 8}},
      // trctools_lobread.trc (19.16): the unit glued to the time
      {"time with its unit glued on",
       "140686382857536 id=1 cnt=1 pid=0 pos=1 obj=105642 op='TABLE ACCESS BY INDEX ROWID CACHE_DATA "
       "(cr=4 pr=0 pw=0 str=1 time=248us cost=3 size=1968 card=1)'",
       true,
       {.cursor = "140686382857536", .id = 1, .cnt = 1, .pos = 1, .obj = 105642,
        .op = "TABLE ACCESS BY INDEX ROWID CACHE_DATA", .cr = 4, .str = 1, .time = 248, .cost = 3,
        .size = 1968, .card = 1, .statVersion = 8}},
      {"a glued unit other than us is still unparsable",
       "1 id=1 cnt=1 pid=0 pos=1 obj=5 op='X (cr=4 pr=0 pw=0 str=1 time=248ms cost=3 size=1 card=1)'",
       false, {}},
      {"form 8 every statistic",
       "1 id=3 cnt=4 pid=5 pos=6 obj=7 op='X (cr=8 pr=9 pw=10 str=11 time=12 us cost=13 size=14 "
       "card=15)'",
       true,
       {.cursor = "1", .id = 3, .cnt = 4, .pid = 5, .pos = 6, .obj = 7, .op = "X", .cr = 8, .pr = 9,
        .pw = 10, .str = 11, .time = 12, .cost = 13, .size = 14, .card = 15, .statVersion = 8}},
      {"7 pieces: operation between the quotes, blanks kept",
       "1 id=2 cnt=3 pid=1 pos=1 obj=5 op='SORT AGGREGATE '", true,
       {.cursor = "1", .id = 2, .cnt = 3, .pid = 1, .pos = 1, .obj = 5, .op = "SORT AGGREGATE ",
        .statVersion = 0}},
      {"13 pieces: an unknown form, no statistics",
       "1 id=2 cnt=3 pid=1 pos=1 obj=5 op='X (cr=1 pr=0 pw=0 str=1 time=2 us card=3)'", true,
       {.cursor = "1", .id = 2, .cnt = 3, .pid = 1, .pos = 1, .obj = 5, .op = "X (c", .statVersion = 0}},
      {"16 pieces: an unknown form",
       "1 id=2 cnt=3 pid=1 pos=1 obj=5 op='X (cr=1 pr=0 pw=0 str=1 time=2 us cost=1 size=2 card=3 "
       "new=4)'",
       true,
       {.cursor = "1", .id = 2, .cnt = 3, .pid = 1, .pos = 1, .obj = 5, .op = "X (c", .statVersion = 0}},
      {"32- and 64-bit edges",
       "1 id=2147483647 cnt=9223372036854775807 pid=-2147483648 pos=0 obj=-9223372036854775808 "
       "op='X (cr=9223372036854775807 pr=0 pw=0 time=1 us)'",
       true,
       {.cursor = "1", .id = kMax32, .cnt = kMax64, .pid = kMin32, .pos = 0, .obj = kMin64, .op = "X",
        .cr = kMax64, .time = 1, .statVersion = 4}},
      {"id past 32 bits",
       "1 id=2147483648 cnt=1 pid=0 pos=1 obj=0 op='X (cr=1 pr=0 pw=0 time=1 us)'", false, {}},
      {"a statistic past 64 bits",
       "1 id=1 cnt=1 pid=0 pos=1 obj=0 op='X (cr=1 pr=0 pw=0 time=9223372036854775808 us)'", false, {}},
      {"a statistic with a leading blank",
       "1 id=1 cnt=1 pid=0 pos=1 obj=0 op='X (cr= 1 pr=0 pw=0 time=1 us)'", false, {}},
      {"card without its quote",
       "1 id=1 cnt=1 pid=0 pos=1 obj=0 op='X (cr=1 pr=0 pw=0 time=1 us cost=1 size=1 card=1)", false,
       {}},
      // trctools_malformed_stat.trc
      {"real malformed line: 6 pieces", "1 (cr=0 pr=0 pw=0 str=1 time=29 us)'", false, {}},
      {"7 pieces with a one-character operation piece", "1 id=1 cnt=1 pid=0 pos=1 obj=0 op='", false,
       {}},
      {"a short cursor piece", "id=1 cnt=1 pid=0 pos=1 obj=0 op='X'", false, {}},
      {"empty text", "", false, {}},
  };
  // clang-format on
  ResProf rp;
  // Each successful row compares every statistic, including those its form does not carry, which
  // must stay at their defaults.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    STATLine got = rp.parseSTAT(c.text);
    if (!c.ok) {
      EXPECT_EQ(got.cursor, kNA);
      continue;
    }
    const STATLine& w = c.want;
    EXPECT_EQ(got.cursor, w.cursor);
    EXPECT_EQ(got.id, w.id);
    EXPECT_EQ(got.cnt, w.cnt);
    EXPECT_EQ(got.pid, w.pid);
    EXPECT_EQ(got.pos, w.pos);
    EXPECT_EQ(got.obj, w.obj);
    EXPECT_EQ(got.op, w.op);
    // op must be a view into the input text rather than a copy.
    EXPECT_TRUE(within(got.op, c.text));
    EXPECT_EQ(got.cr, w.cr);
    EXPECT_EQ(got.pr, w.pr);
    EXPECT_EQ(got.pw, w.pw);
    EXPECT_EQ(got.str, w.str);
    EXPECT_EQ(got.time, w.time);
    EXPECT_EQ(got.cost, w.cost);
    EXPECT_EQ(got.size, w.size);
    EXPECT_EQ(got.card, w.card);
    EXPECT_EQ(got.statVersion, w.statVersion);
  }
}

// ---- PARSING IN CURSOR ---------------------------------------------------------------

struct PicCase {
  // Same layout as PefCase, with the expected PICLine.
  const char* what;
  std::string_view text;
  bool ok;
  PICLine want;
};

// The text is split into words; at least nine are needed (cursor plus eight label=value words), a
// tenth gives sqlid, and later words are ignored. hv stays text; ad and sqlid lose their label and
// quotes, so "ad=''" gives an empty ad. A present sqlid word must hold at least its label and both
// quotes: "sqlid=" has six characters, fewer than the eight removed, and fails. len and dep are
// 32-bit, while uid and lid take 64-bit values.
TEST(LineParsersTest, ParsePIC) {
  // clang-format off
  const PicCase cases[] = {
      // javautil_dev18b_ora_813.trc
      {"real line with sqlid",
       "140176925831160 len=82 dep=1 uid=0 oct=3 lid=0 tim=100402706674 hv=3873422482 ad='68cc3c80' "
       "sqlid='0k8522rmdzg4k'",
       true,
       {.cursor = "140176925831160", .len = 82, .dep = 1, .uid = 0, .oct = 3, .lid = 0,
        .tim = 100402706674, .hv = "3873422482", .ad = "68cc3c80", .sqlid = "0k8522rmdzg4k"}},
      // trcparser_ROUGE_ora_8729.trc
      {"real line, ad '0'",
       "139984483406912 len=39 dep=0 uid=83 oct=42 lid=83 tim=1407602123373661 hv=2250826155 ad='0' "
       "sqlid='ga3k3ck32jsdb'",
       true,
       {.cursor = "139984483406912", .len = 39, .dep = 0, .uid = 83, .oct = 42, .lid = 83,
        .tim = 1407602123373661, .hv = "2250826155", .ad = "0", .sqlid = "ga3k3ck32jsdb"}},
      {"9 words: no sqlid",
       "140176925831160 len=82 dep=1 uid=0 oct=3 lid=0 tim=100402706674 hv=3873422482 ad='68cc3c80'",
       true,
       {.cursor = "140176925831160", .len = 82, .dep = 1, .uid = 0, .oct = 3, .lid = 0,
        .tim = 100402706674, .hv = "3873422482", .ad = "68cc3c80", .sqlid = ""}},
      {"further words ignored, runs of blanks",
       "7  len=1 dep=2 uid=3 oct=4 lid=5 tim=6 hv=77 ad='a' sqlid='s' extra=1 \t", true,
       {.cursor = "7", .len = 1, .dep = 2, .uid = 3, .oct = 4, .lid = 5, .tim = 6, .hv = "77",
        .ad = "a", .sqlid = "s"}},
      {"edges", "7 len=2147483647 dep=-2147483648 uid=9223372036854775807 oct=0 "
                "lid=-9223372036854775808 tim=0 hv=0 ad=''",
       true,
       {.cursor = "7", .len = kMax32, .dep = kMin32, .uid = kMax64, .oct = 0, .lid = kMin64,
        .hv = "0", .ad = "", .sqlid = ""}},
      {"len past 32 bits", "7 len=2147483648 dep=0 uid=0 oct=0 lid=0 tim=0 hv=0 ad=''", false, {}},
      {"8 words", "7 len=1 dep=0 uid=0 oct=0 lid=0 tim=0 hv=0", false, {}},
      // trctools_broken_trace.trc: cut off after "ad"
      {"real cut-off line",
       "140641987987622 len=123 dep=0 uid=127 oct=3 lid=127 tim=5793511830707 hv=41568804 ad", false, {}},
      {"sqlid too short", "7 len=1 dep=0 uid=0 oct=0 lid=0 tim=0 hv=0 ad='' sqlid=", false, {}},
      {"a non-number", "7 len=1 dep=x uid=0 oct=0 lid=0 tim=0 hv=0 ad=''", false, {}},
      {"empty text", "", false, {}},
  };
  // clang-format on
  ResProf rp;
  // Failures are checked through kNA only; successes compare every field.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PICLine got = rp.parsePIC(c.text);
    if (!c.ok) {
      EXPECT_EQ(got.cursor, kNA);
      continue;
    }
    const PICLine& w = c.want;
    EXPECT_EQ(got.cursor, w.cursor);
    EXPECT_EQ(got.len, w.len);
    EXPECT_EQ(got.dep, w.dep);
    EXPECT_EQ(got.uid, w.uid);
    EXPECT_EQ(got.oct, w.oct);
    EXPECT_EQ(got.lid, w.lid);
    EXPECT_EQ(got.tim, w.tim);
    EXPECT_EQ(got.hv, w.hv);
    EXPECT_EQ(got.ad, w.ad);
    EXPECT_EQ(got.sqlid, w.sqlid);
    // cursor, hv, ad and sqlid must all be views into the input; an empty sqlid passes through
    // within's empty case.
    for (auto v : {got.cursor, got.hv, got.ad, got.sqlid}) EXPECT_TRUE(within(v, c.text));
  }
}

// ---- PARSE ERROR ---------------------------------------------------------------------

struct PeCase {
  // Same layout as PefCase, with the expected PELine.
  const char* what;
  std::string_view text;
  bool ok;
  PELine want;
};

// The first word must be cursor, ':' and the len field; seven label=value words are needed in all
// and later words are ignored. len and err must fit int32_t, uid and lid int64_t, and a cut-off
// last word fails the line.
TEST(LineParsersTest, ParsePE) {
  // clang-format off
  const PeCase cases[] = {
      // javautil_dev18b_ora_813.trc
      {"real line", "140729315264320:len=3885 dep=0 uid=105 oct=1 lid=105 tim=100406013140 err=922",
       true,
       {.cursor = "140729315264320", .len = 3885, .dep = 0, .uid = 105, .oct = 1, .lid = 105,
        .tim = 100406013140, .err = 922}},
      {"further words ignored", "1:len=2 dep=3 uid=4 oct=5 lid=6 tim=7 err=8 x=9", true,
       {.cursor = "1", .len = 2, .dep = 3, .uid = 4, .oct = 5, .lid = 6, .tim = 7, .err = 8}},
      {"edges", "1:len=-2147483648 dep=0 uid=-9223372036854775808 oct=0 lid=9223372036854775807 tim=0 "
                "err=2147483647",
       true,
       {.cursor = "1", .len = kMin32, .uid = kMin64, .lid = kMax64, .err = kMax32}},
      {"err past 32 bits", "1:len=2 dep=3 uid=4 oct=5 lid=6 tim=7 err=2147483648", false, {}},
      {"no colon", "1 len=2 dep=3 uid=4 oct=5 lid=6 tim=7 err=8", false, {}},
      {"6 words", "1:len=2 dep=3 uid=4 oct=5 lid=6 tim=7", false, {}},
      // trctools_broken_trace.trc: cut off after "li"
      {"real cut-off line", "140604232973104:len=67 dep=1 uid=112 oct=3 li", false, {}},
      {"empty text", "", false, {}},
  };
  // clang-format on
  ResProf rp;
  // Same pattern as the other loops: kNA for failures, full comparison otherwise.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PELine got = rp.parsePE(c.text);
    if (!c.ok) {
      EXPECT_EQ(got.cursor, kNA);
      continue;
    }
    const PELine& w = c.want;
    EXPECT_EQ(got.cursor, w.cursor);
    EXPECT_EQ(got.len, w.len);
    EXPECT_EQ(got.dep, w.dep);
    EXPECT_EQ(got.uid, w.uid);
    EXPECT_EQ(got.oct, w.oct);
    EXPECT_EQ(got.lid, w.lid);
    EXPECT_EQ(got.tim, w.tim);
    EXPECT_EQ(got.err, w.err);
  }
}

// ---- every parser over the real traces -----------------------------------------------

// Runs the parser of each line kind over every line of the shared traces and returns the
// lines that did not parse, as "file: line".
std::vector<std::string> unparsableRealLines() {
  // The order of this list fixes the order of the reported lines, which the expected vector below
  // must follow.
  const char* files[] = {"javautil_dev18b_ora_813.trc",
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
                         "trctools_two_statements_one_cursor.trc"};
  // Lines are appended in the order met, file by file and line by line.
  std::vector<std::string> bad;
  // One parser serves every file and line, since only its parse results are used here.
  ResProf rp;
  for (const char* f : files) {
    // Binary mode keeps any '\r' at line ends, which is stripped below; a file that fails to open
    // is reported and then yields no lines.
    std::ifstream in(test::sharedTrace(f), std::ios::binary);
    EXPECT_TRUE(in) << f;
    std::string line;
    while (std::getline(in, line)) {
      std::string_view l = line;
      // Only the parsed view loses the CR; line itself keeps it, so a report line taken from line
      // may still contain it.
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      // The prefix has already been matched by starts_with, so only its length is used to take the
      // rest of the line.
      auto rest = [&](std::string_view prefix) { return l.substr(prefix.size()); };
      // Starts empty rather than kNA, so lines of any other kind are never counted as unparsable.
      std::string_view cursor = "";
      // For these four keywords, find('#') + 1 is the prefix length: in "PARSE #" the '#' is at
      // index 6, giving 7. "PARSE ERROR #" does not match "PARSE #" because its seventh character
      // is 'E', so it reaches the last branch.
      if (l.starts_with("PARSE #") || l.starts_with("EXEC #") || l.starts_with("FETCH #") || l.starts_with("UNMAP #"))
        cursor = rp.parsePEF(rest(l.substr(0, l.find('#') + 1))).cursor;
      else if (l.starts_with("SORT UNMAP #")) cursor = rp.parsePEF(rest("SORT UNMAP #")).cursor;
      else if (l.starts_with("LOBREAD:")) cursor = rp.parseLOB(l).cursor;
      else if (l.starts_with("WAIT #")) cursor = rp.parseWAIT(rest("WAIT #")).cursor;
      else if (l.starts_with("ERROR #")) cursor = rp.parseERROR(rest("ERROR #")).cursor;
      else if (l.starts_with("STAT #")) cursor = rp.parseSTAT(rest("STAT #")).cursor;
      else if (l.starts_with("PARSING IN CURSOR #")) cursor = rp.parsePIC(rest("PARSING IN CURSOR #")).cursor;
      else if (l.starts_with("PARSE ERROR #")) cursor = rp.parsePE(rest("PARSE ERROR #")).cursor;
      // Keeps at most the first 40 characters of the raw line, keyword included, which is the form
      // the expected list below uses.
      if (cursor == kNA) bad.push_back(std::string(f) + ": " + line.substr(0, 40));
    }
  }
  return bad;
}

// Any line that starts to fail or stops failing changes the returned vector and fails the
// comparison below, so the list documents every known bad line.
TEST(LineParsersTest, EveryRealLineParsesExceptTheDeliberatelyBrokenOnes) {
  QUANTREL_NEED_SHARED_TRACES();
  // Read from the traces: the broken fixture cuts off or glues four lines, and the
  // malformed one has a STAT line without its fields. The newer forms of the LOB fixture
  // ("time=248us", LOBREAD lines with "type=" and "bytes=" before c=) are read.
  const std::vector<std::string> expected = {
      "trctools_broken_trace.trc: FETCH #140641987987624:c=444,e=444,p=1,c",
      "trctools_broken_trace.trc: EXEC #140641987987625:c=73,e=73,p=0,cr=0",
      "trctools_broken_trace.trc: PARSING IN CURSOR #140641987987622 len=1",
      "trctools_broken_trace.trc: PARSE ERROR #140604232973104:len=67 dep=",
      "trctools_malformed_stat.trc: STAT #1 (cr=0 pr=0 pw=0 str=1 time=29 us",
  };
  // The comparison is order-sensitive: file order from the list above, then line order within each
  // file.
  EXPECT_EQ(unparsableRealLines(), expected);
}

// ---- debug message -------------------------------------------------------------------

TEST(LineParsersTest, DebugModeReportsEachUnparsableLine) {
  // lineNo supplies the number printed in each debug message; it is read at the time of each call.
  ResProf rp;
  rp.lineNo = 42;
  // Captures everything written to stderr until GetCapturedStderr, so the messages can be compared
  // as one string.
  testing::internal::CaptureStderr();
  // Seven '='-pieces make this WAIT line fail, yet nothing may be printed while debug is off.
  rp.parseWAIT("1: nam='x' ela= 3 a=1 b=2 c=3 obj#=4");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // debug off: silent

  // With debug on, each failed parse writes "parse error [lineNo]: " followed by the text and two
  // line ends.
  rp.debug = true;
  testing::internal::CaptureStderr();
  // Only two pieces, so this fails and is reported with the number 42 set earlier.
  rp.parsePEF("1:c=1");
  // Changing lineNo between calls shows that each message takes the value current at its own call.
  rp.lineNo = 43;
  // Empty text fails, and its message shows nothing after the colon.
  rp.parseSTAT("");
  rp.parsePIC("7 len=1 dep=0 uid=0 oct=0 lid=0 tim=0 hv=0 ad=''");  // parsable: no message
  // One message per failed call in call order, and nothing for the parse that succeeded.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "parse error [42]: 1:c=1\n\nparse error [43]: \n\n");
}

// ---- findHV --------------------------------------------------------------------------

TEST(LineParsersTest, FindHVGivesTheInterimKeyUntilTheCursorIsKnown) {
  // For a token with no entry in cursorToHv, findHV returns the symbol of "Cursor #" plus the
  // token and records the token in openCursors.
  ResProf rp;
  // sym turns text into a Sym; the later checks expect equal text to lead to the same key.
  const Sym tok = rp.sym("140176925831160");
  Sym k = rp.findHV(tok);
  EXPECT_EQ(rp.name(k), "Cursor #140176925831160");
  ASSERT_TRUE(rp.openCursors.contains(tok));
  EXPECT_EQ(*rp.openCursors.find(tok), 1);
  // Calling with the token's text instead of its Sym gives the same interim key, so repeated
  // lookups do not create new keys.
  EXPECT_EQ(rp.findHV("140176925831160"), k);  // the same interim key again

  // Once the statement header has recorded the token, its key comes back and nothing is
  // marked open.
  const Sym other = rp.sym("99");
  const Sym hv = rp.sym("3873422482");
  // With cursorToHv holding a key for the token, findHV returns that key directly and leaves
  // openCursors untouched.
  rp.cursorToHv[other] = hv;
  EXPECT_EQ(rp.findHV(other), hv);
  EXPECT_FALSE(rp.openCursors.contains(other));
  // Mapping a token that already received an interim key makes findHV return the recorded key from
  // then on, so the interim key lasts only until the mapping exists.
  rp.cursorToHv[tok] = hv;
  EXPECT_EQ(rp.findHV(tok), hv);
}

}  // namespace
}  // namespace quantrel
