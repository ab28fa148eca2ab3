// The hand-written keyword breaks and line-end squeezing of the statement-text layout: the
// cases that decide them (word boundaries, case, the white space inside the pairs, runs),
// and their agreement with the regular expressions they replace on every statement text of
// the shared traces and fixtures and on random ASCII texts.
#include "report/statement_layout.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/substitution.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

const Substitution& keywordExpression() {
  static const Substitution s{
      R"(\b(select|from|where|union[ \t\n\x0b\f\r]+all|group[ \t\n\x0b\f\r]+by|order[ \t\n\x0b\f\r]+by)\b)",
      PCRE2_CASELESS | PCRE2_UCP, "\n$0"};
  return s;
}

std::string byExpression(const Substitution& s, std::string_view text) {
  std::string out;
  EXPECT_TRUE(s.apply(text, out));
  return out;
}

std::string keywordsByHand(std::string_view line) {
  std::string out = "left over";
  breakSqlKeywords(line, out);
  return out;
}

std::string crlfByHand(std::string_view text) {
  std::string out = "left over";
  squeezeCrlfRuns(text, out);
  return out;
}

std::string lfByHand(std::string_view text) {
  std::string out = "left over";
  squeezeLfRuns(text, out);
  return out;
}

// Both forms of all three steps on one ASCII text.
void expectSameAsExpressions(std::string_view text) {
  static const Substitution crlf{R"((\r\n){2,})", 0, "\r\n"};
  static const Substitution lf{R"(\n{2,})", 0, "\n"};
  ASSERT_EQ(keywordsByHand(text), byExpression(keywordExpression(), text)) << testing::PrintToString(std::string(text));
  ASSERT_EQ(crlfByHand(text), byExpression(crlf, text)) << testing::PrintToString(std::string(text));
  ASSERT_EQ(lfByHand(text), byExpression(lf, text)) << testing::PrintToString(std::string(text));
}

TEST(StatementLayoutTest, KeywordBreaks) {
  struct Case {
    const char* line;
    const char* broken;
  };
  const Case cases[] = {
      {"select a from t where x = 1", "\nselect a \nfrom t \nwhere x = 1"},
      {"SeLeCt 1 FROM dual", "\nSeLeCt 1 \nFROM dual"},
      // Only whole words: not inside identifiers, digits and '_' being word characters.
      {"selected fromage _from from_ from1 1from wherever", "selected fromage _from from_ from1 1from wherever"},
      // Any non-word character stands before or after a keyword.
      {"(select*from(t))", "(\nselect*\nfrom(t))"},
      {"x.from;where", "x.\nfrom;\nwhere"},
      // The pairs take any run of white space between their words, and are kept as written.
      {"a union all b UNION\t\v\f\rALL c", "a \nunion all b \nUNION\t\v\f\rALL c"},
      {"group by x order  by y", "\ngroup by x \norder  by y"},
      {"union allx group byx order", "union allx group byx order"},
      {"unionall groupby", "unionall groupby"},
      {"union", "union"},
      {"", ""},
      {"select", "\nselect"},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(keywordsByHand(tc.line), tc.broken) << tc.line;
    expectSameAsExpressions(tc.line);
  }
}

TEST(StatementLayoutTest, LineEndRuns) {
  struct Case {
    const char* text;
    const char* crlf;
    const char* lf;
  };
  const Case cases[] = {
      {"a\r\n\r\n\r\nb", "a\r\nb", "a\r\n\r\n\r\nb"},
      {"a\r\nb", "a\r\nb", "a\r\nb"},
      {"a\n\n\nb\n", "a\n\n\nb\n", "a\nb\n"},
      {"\r\r\n\n\r\n\r\n\r", "\r\r\n\n\r\n\r", "\r\r\n\r\n\r\n\r"},
      {"\n\n", "\n\n", "\n"},
      {"", "", ""},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(crlfByHand(tc.text), tc.crlf) << testing::PrintToString(std::string(tc.text));
    EXPECT_EQ(lfByHand(tc.text), tc.lf) << testing::PrintToString(std::string(tc.text));
    expectSameAsExpressions(tc.text);
  }
}

TEST(StatementLayoutTest, AsciiText) {
  EXPECT_TRUE(isAsciiText(""));
  EXPECT_TRUE(isAsciiText(std::string("a\0\x7f", 3)));
  EXPECT_FALSE(isAsciiText("caf\xc3\xa9"));
  EXPECT_FALSE(isAsciiText("\x80"));
}

// Every ASCII statement text of the shared traces and fixtures, as a whole and line by line.
TEST(StatementLayoutTest, AgreesWithTheExpressionsOnEveryTraceText) {
  QUANTREL_NEED_SHARED_TRACES();
  size_t texts = 0;
  for (const std::string& file : test::realAndFixtureTracePaths()) {
    for (const test::StatementText& st : test::statementTexts(test::splitLines(test::readFile(file)))) {
      for (const std::string& line : st.lines)
        if (isAsciiText(line)) expectSameAsExpressions(line);
      if (isAsciiText(st.text)) {
        expectSameAsExpressions(st.text);
        ++texts;
      }
    }
  }
  EXPECT_GT(texts, 0u);
}

// Random ASCII texts over the pieces that decide a match: the keywords in both cases, their
// prefixes, word and non-word characters, every kind of white space and line ends.
TEST(StatementLayoutTest, AgreesWithTheExpressionsOnRandomTexts) {
  const std::vector<std::string> atoms = {"select", "SELECT",
                                          "from",   "From",
                                          "where",  "union",
                                          "UNION",  "all",
                                          "group",  "order",
                                          "by",     "BY",
                                          "sel",    "fro",
                                          "a",      "Z",
                                          "_",      "1",
                                          "x1",     " ",
                                          "\t",     "\v",
                                          "\f",     "\r",
                                          "\n",     "\r\n",
                                          "(",      ",",
                                          ".",      "=",
                                          "'",      "&",
                                          ";",      std::string(1, '\0')};
  std::mt19937 rng(46);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int len = static_cast<int>(rng() % 20);
    for (int i = 0; i < len; ++i) text += atoms[rng() % atoms.size()];
    expectSameAsExpressions(text);
  }
}

}  // namespace
}  // namespace quantrel
