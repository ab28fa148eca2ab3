// The hand-written normalisation of statement texts for the aggregate option: its results on
// the cases that decide it (numbers and word boundaries, quoted texts, blank runs, invalid
// UTF-8), and its agreement with the three regular expressions it replaces on every line of
// the shared traces and fixtures and on random texts made of the characters that matter.
#include "analysis/sql_normalizer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/resprof.h"
#include "analysis/substitution.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

// The three replacements by PCRE2, in order; the line unchanged when one fails.
std::string oracleLine(std::string_view line) {
  static const Substitution rs[3] = {
      {R"(\s{2,})", 0, " "}, {R"(\b[-+]?[0-9]*\.?[0-9]+\b)", 0, "@"}, {R"('[^']+')", 0, "#"}};
  std::string a, b, c;
  if (rs[0].apply(line, a) && rs[1].apply(a, b) && rs[2].apply(b, c)) return c;
  return std::string(line);
}

std::string oracleText(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    out += oracleLine(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    out += '\n';
    start = nl + 1;
  }
  return out;
}

std::string normalized(std::string_view text) {
  std::string out = "left over";
  normalizeSqlText(text, out);
  return out;
}

TEST(SqlNormalizerTest, ReplacesNumbersQuotesAndBlankRunsAsTheExpressionsDo) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      // Numbers: a sign counts only after a word character (the boundary lies before it).
      {"x = -3.5 and y = .25", "x = -@ and y = .@"},
      {"a-1", "a@"},
      {"1-2", "@@"},
      {"a+.5", "a@"},
      {"a.5", "a@"},
      {"v1 = 10", "v1 = @"},
      {"x1 1x _1 1_", "x1 1x _1 1_"},
      {"1.5 1. 1.x", "@ @. @.x"},
      {"1.2.3", "@@"},
      {"12ab", "12ab"},
      {"t.c1=3", "t.c1=@"},
      {"-", "-"},
      {"a-", "a-"},
      {"+.", "+."},
      {"9", "@"},
      // Non-ASCII letters are no word characters: they make a boundary.
      {"\xc3\xa9"
       "12",
       "\xc3\xa9@"},
      // Quoted texts, after the numbers: a number inside quotes goes with them.
      {"in ('a', 'b c')", "in (#, #)"},
      {"name = 'x 12'", "name = #"},
      {"empty = ''", "empty = ''"},
      {"'''a'", "''#"},
      {"''''", "''''"},
      {"open = 'abc 1", "open = 'abc @"},
      {"'a'1", "#@"},
      {"'a'-1", "#-@"},
      // Blank runs of any white space become one blank; a single one stays what it is.
      {"select *   from t where id = 42", "select * from t where id = @"},
      {"a\t \tb", "a b"},
      {"a\tb\rc", "a\tb\rc"},
      {"a\v\fb  ", "a b "},
      {"", ""},
      // Each line on its own; the line breaks stay.
      {"a  \n  b", "a \n b"},
      {"'x\ny'", "'x\ny'"},
      {"\n\n", "\n\n"},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(normalized(tc.in), tc.out) << tc.in;
    EXPECT_EQ(oracleText(tc.in), tc.out) << "the expressions disagree with the table: " << tc.in;
  }
}

TEST(SqlNormalizerTest, LineThatIsNotUtf8IsKeptAsItIs) {
  const std::string bad = "select  '\xff'  from   t where x = 1";
  EXPECT_EQ(normalized(bad), bad);
  // Only the bad line is kept: the others of the text are normalised.
  EXPECT_EQ(normalized("a  = 1\n" + bad + "\nb = 'c'"), "a = @\n" + bad + "\nb = #");
  ResProf rp;
  EXPECT_EQ(rp.normalizeLine(bad), bad);
}

TEST(SqlNormalizerTest, Utf8Validity) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"plain ascii text, long enough for a word step", true},
      {"\xc3\xa9", true},               // U+00E9
      {"\xe2\x82\xac", true},           // U+20AC
      {"\xf0\x9f\x98\x80", true},       // U+1F600
      {"\xf4\x8f\xbf\xbf", true},       // U+10FFFF
      {"\xef\xbf\xbe", true},           // U+FFFE: a noncharacter, still well-formed
      {std::string("a\0b", 3), true},   // NUL is a character
      {"\xc0\xaf", false},              // overlong
      {"\xc1\xbf", false},              // overlong
      {"\xe0\x9f\xbf", false},          // overlong
      {"\xf0\x8f\xbf\xbf", false},      // overlong
      {"\xed\xa0\x80", false},          // surrogate
      {"\xf4\x90\x80\x80", false},      // beyond U+10FFFF
      {"\xf5\x80\x80\x80", false},      // no such lead byte
      {"\xf8\x88\x80\x80\x80", false},  // five bytes
      {"\x80", false},                  // a lone continuation byte
      {"abcdefgh\xc3", false},          // cut short at the end
      {"\xe2\x82", false},              // cut short
      {"\xe2\x28\xa1", false},          // bad continuation
      {"\xf0\x9f\x98\x28", false},      // bad last continuation
      {"12345678\xff"
       "12345678",
       false},
  };
  for (const Case& tc : cases) EXPECT_EQ(isValidUtf8(tc.bytes), tc.valid) << testing::PrintToString(tc.bytes);
}

// Every line of the shared traces and fixtures, each on its own and the statement texts as
// wholes: the hand-written pass gives what the expressions give.
TEST(SqlNormalizerTest, AgreesWithTheExpressionsOnEveryTraceLine) {
  QUANTREL_NEED_SHARED_TRACES();
  size_t texts = 0;
  for (const std::string& file : test::realAndFixtureTracePaths()) {
    const std::vector<std::string> lines = test::splitLines(test::readFile(file));
    for (const std::string& line : lines) ASSERT_EQ(normalized(line), oracleLine(line)) << file << ": " << line;
    for (const test::StatementText& st : test::statementTexts(lines)) {
      ASSERT_EQ(normalized(st.text), oracleText(st.text)) << file << ": " << st.text;
      ++texts;
    }
  }
  EXPECT_GT(texts, 0u);
}

// Random texts over the characters that decide a match: digits, signs, points, quotes,
// word and non-word characters, every kind of white space, multi-byte and invalid bytes.
TEST(SqlNormalizerTest, AgreesWithTheExpressionsOnRandomTexts) {
  const std::vector<std::string> atoms = {"0",
                                          "7",
                                          "12",
                                          ".",
                                          "-",
                                          "+",
                                          "'",
                                          "''",
                                          " ",
                                          "  ",
                                          "\t",
                                          "\r",
                                          "\v",
                                          "\f",
                                          "\n",
                                          "a",
                                          "Z",
                                          "_",
                                          "x1",
                                          ":b1",
                                          "(",
                                          ",",
                                          "=",
                                          "#",
                                          "@",
                                          "\xc3\xa9",
                                          "\xe2\x82\xac",
                                          "\xff",
                                          "\xc3",
                                          "\x80",
                                          std::string(1, '\0')};
  std::mt19937 rng(19);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int len = static_cast<int>(rng() % 24);
    for (int i = 0; i < len; ++i) text += atoms[rng() % atoms.size()];
    ASSERT_EQ(normalized(text), oracleText(text)) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace quantrel
