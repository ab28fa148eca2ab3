// The one-pass readers of the usual line forms against the piece readers that define what
// every line means: the usual forms are read in one pass with the values written in them,
// and for every line (real ones, and each usual line cut, widened or with one byte
// changed) the parser gives exactly the record the piece reader gives, down to where each
// text view points.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "analysis/line_parsers.h"
#include "analysis/resprof.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

enum class Kind { PEF, WAIT, STAT, PIC };

// The record the parser gives and the one the piece reader gives, described; equal when
// the parser is right. The view is handed over as it is (no copy), so that places compare.
std::pair<std::string, std::string> bothReadings(ResProf& rp, Kind k, std::string_view t) {
  switch (k) {
    case Kind::PEF: return {test::describe(rp.parsePEF(t), t), test::describe(line_pieces::parsePEF(rp, t), t)};
    case Kind::WAIT: return {test::describe(rp.parseWAIT(t), t), test::describe(line_pieces::parseWAIT(rp, t), t)};
    case Kind::STAT: return {test::describe(rp.parseSTAT(t), t), test::describe(line_pieces::parseSTAT(rp, t), t)};
    case Kind::PIC: return {test::describe(rp.parsePIC(t), t), test::describe(line_pieces::parsePIC(rp, t), t)};
  }
  return {};
}

// Whether the one-pass reader takes the text.
bool onePassTakes(Kind k, std::string_view t) {
  switch (k) {
    case Kind::PEF: {
      PEFLine l;
      return line_one_pass::parsePEF(t, l);
    }
    case Kind::WAIT: {
      WLine l;
      return line_one_pass::parseWAIT(t, l);
    }
    case Kind::STAT: {
      STATLine l;
      return line_one_pass::parseSTAT(t, l);
    }
    case Kind::PIC: {
      PICLine l;
      return line_one_pass::parsePIC(t, l);
    }
  }
  return false;
}

// ---- the usual forms, read in one pass -------------------------------------------------

TEST(OnePassLineTest, ReadsTheUsualCallLineForms) {
  struct Case {
    std::string_view text;
    PEFLine want;
  };
  const Case cases[] = {
      {"140687640847163:c=36,e=37,p=1,cr=2,cu=3,mis=4,r=5,dep=6,og=1,plh=2599476578,tim=5794258631291",
       {"140687640847163", 36, 37, 1, 2, 3, 4, 5, 6, 1, 2599476578LL, 5794258631291LL}},
      {"7:c=0,e=12,p=0,cr=0,cu=0,mis=0,r=0,dep=1,og=4,tim=1234", {"7", 0, 12, 0, 0, 0, 0, 0, 1, 4, 0, 1234}},
      // The 32-bit fields at their limit, the 64-bit ones with 18 digits.
      {"1:c=999999999999999999,e=1,p=2147483647,cr=0,cu=0,mis=0,r=0,dep=0,og=0,tim=123456789012345678",
       {"1", 999999999999999999LL, 1, 2147483647, 0, 0, 0, 0, 0, 0, 0, 123456789012345678LL}},
  };
  for (const Case& c : cases) {
    PEFLine got;
    ASSERT_TRUE(line_one_pass::parsePEF(c.text, got)) << c.text;
    // Described against no line: the texts compare by content.
    EXPECT_EQ(test::describe(got, {}), test::describe(c.want, {})) << c.text;
  }
}

TEST(OnePassLineTest, ReadsTheUsualWaitLine) {
  const std::string_view t =
      "140687640847163: nam='db file sequential read' ela= 3672 file#=12 block#=207528 blocks=1 obj#=81456 "
      "tim=5794258635832";
  WLine got;
  ASSERT_TRUE(line_one_pass::parseWAIT(t, got));
  EXPECT_EQ(got.cursor, "140687640847163");
  EXPECT_EQ(got.nam, "db file sequential read");
  EXPECT_EQ(got.ela, 3672);
  EXPECT_EQ(got.p1, "12");
  EXPECT_EQ(got.p2, "207528");
  EXPECT_EQ(got.p3, "1");
  EXPECT_EQ(got.obj, 81456);
  EXPECT_EQ(got.tim, 5794258635832LL);

  // Labels with blanks, and no object.
  const std::string_view t2 =
      "0: nam='SQL*Net message from client' ela= 25450 driver id=1413697536 #bytes=1 p3=0 obj#=-1 "
      "tim=5794258629974";
  ASSERT_TRUE(line_one_pass::parseWAIT(t2, got));
  EXPECT_EQ(got.cursor, "0");
  EXPECT_EQ(got.nam, "SQL*Net message from client");
  EXPECT_EQ(got.ela, 25450);
  EXPECT_EQ(got.p1, "1413697536");
  EXPECT_EQ(got.p2, "1");
  EXPECT_EQ(got.p3, "0");
  EXPECT_EQ(got.obj, -1);
  EXPECT_EQ(got.tim, 5794258629974LL);
}

TEST(OnePassLineTest, ReadsEachStatLineForm) {
  struct Case {
    std::string_view text;
    int64_t version;
    int64_t str, cost, size, card;
  };
  const Case cases[] = {
      {"140 id=3 cnt=10 pid=2 pos=1 obj=81456 op='INDEX RANGE SCAN T_IX (cr=7 pr=8 pw=9 time=250 us)'", 4, 0, 0, 0, 0},
      {"140 id=3 cnt=10 pid=2 pos=1 obj=81456 op='INDEX RANGE SCAN T_IX (cr=7 pr=8 pw=9 str=11 time=250 us)'", 5, 11, 0,
       0, 0},
      {"140 id=3 cnt=10 pid=2 pos=1 obj=81456 op='INDEX RANGE SCAN T_IX (cr=7 pr=8 pw=9 time=250 us cost=3 "
       "size=40 card=5)'",
       7, 0, 3, 40, 5},
      {"140 id=3 cnt=10 pid=2 pos=1 obj=81456 op='INDEX RANGE SCAN T_IX (cr=7 pr=8 pw=9 str=11 time=250 us "
       "cost=3 size=40 card=5)'",
       8, 11, 3, 40, 5},
  };
  for (const Case& c : cases) {
    STATLine got;
    ASSERT_TRUE(line_one_pass::parseSTAT(c.text, got)) << c.text;
    EXPECT_EQ(got.cursor, "140");
    EXPECT_EQ(got.id, 3);
    EXPECT_EQ(got.cnt, 10);
    EXPECT_EQ(got.pid, 2);
    EXPECT_EQ(got.pos, 1);
    EXPECT_EQ(got.obj, 81456);
    EXPECT_EQ(got.op, "INDEX RANGE SCAN T_IX");
    EXPECT_EQ(got.cr, 7);
    EXPECT_EQ(got.pr, 8);
    EXPECT_EQ(got.pw, 9);
    EXPECT_EQ(got.time, 250);
    EXPECT_EQ(got.statVersion, c.version) << c.text;
    EXPECT_EQ(got.str, c.str) << c.text;
    EXPECT_EQ(got.cost, c.cost) << c.text;
    EXPECT_EQ(got.size, c.size) << c.text;
    EXPECT_EQ(got.card, c.card) << c.text;
  }
}

TEST(OnePassLineTest, ReadsTheStatementHeaderWithAndWithoutSqlId) {
  const std::string_view t =
      "140687640847163 len=52 dep=1 uid=105 oct=3 lid=106 tim=5794258631200 hv=1729838442 ad='6b0fbc20' "
      "sqlid='0rq3dn5mjbtva'";
  PICLine got;
  ASSERT_TRUE(line_one_pass::parsePIC(t, got));
  EXPECT_EQ(got.cursor, "140687640847163");
  EXPECT_EQ(got.len, 52);
  EXPECT_EQ(got.dep, 1);
  EXPECT_EQ(got.uid, 105);
  EXPECT_EQ(got.oct, 3);
  EXPECT_EQ(got.lid, 106);
  EXPECT_EQ(got.tim, 5794258631200LL);
  EXPECT_EQ(got.hv, "1729838442");
  EXPECT_EQ(got.ad, "6b0fbc20");
  EXPECT_EQ(got.sqlid, "0rq3dn5mjbtva");

  const std::string_view old = "1 len=8 dep=0 uid=5 oct=3 lid=5 tim=100 hv=42 ad='ab'";
  PICLine o;
  ASSERT_TRUE(line_one_pass::parsePIC(old, o));
  EXPECT_EQ(o.hv, "42");
  EXPECT_EQ(o.ad, "ab");
  EXPECT_EQ(o.sqlid, "");
}

// Lines the one-pass readers leave to the piece readers: signs they do not read, numbers
// past 18 digits or past a 32-bit field, forms with other labels or more fields.
TEST(OnePassLineTest, LeavesUnusualLinesToThePieceReaders) {
  struct Case {
    Kind kind;
    std::string_view text;
  };
  const Case cases[] = {
      {Kind::PEF, "1:c=+1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=0,tim=1"},
      {Kind::PEF, "1:c=1,e=1,p=2147483648,cr=0,cu=0,mis=0,r=0,dep=0,og=0,tim=1"},
      {Kind::PEF, "1:c=1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=0,tim=1234567890123456789"},
      {Kind::PEF, "1:c=1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=0,plh=1,tim=1,extra=2"},
      {Kind::PEF, "1:c=1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=0,plh=5"},
      {Kind::PEF, "1,2:c=1,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=0,tim=1"},
      {Kind::WAIT, "1: nam='x' ela= 1 p1=1 p2=2 p3=3"},
      {Kind::WAIT, "1: nam='a=b' ela= 1 x=1 y=2 z=3 obj#=4 tim=5"},
      {Kind::WAIT, "1: nam='x' ela=1 x=1 y=2 z=3 obj#=4 tim=5"},
      {Kind::WAIT, "1: nam='x' ela= 1 x=1 y=2 z=3 obj#=+4 tim=5"},
      {Kind::STAT, "1 id=1 cnt=1 pid=0 pos=1 obj=0 op='X (cr=1 pr=0 pw=0 time=248us)'"},
      {Kind::STAT, "1 id=1 cnt=1 pid=0 pos=1 obj=0 op='A=B (cr=1 pr=0 pw=0 time=2 us)'"},
      {Kind::STAT, "1 id=2147483648 cnt=1 pid=0 pos=1 obj=0 op='X (cr=1 pr=0 pw=0 time=2 us)'"},
      {Kind::PIC, "1  len=8 dep=0 uid=5 oct=3 lid=5 tim=100 hv=42 ad='ab'"},
      {Kind::PIC, "1\tlen=8 dep=0 uid=5 oct=3 lid=5 tim=100 hv=42 ad='ab'"},
      {Kind::PIC, "1 len=8 dep=0 uid=5 oct=3 lid=5 tim=100 hv=42 ad='ab' sqlid='x' more"},
      {Kind::PIC, "1 len=8 dep=0 uid=5 oct=3 lid=5 tim=100 hv=42 ad='ab' "},
  };
  ResProf rp;
  for (const Case& c : cases) {
    EXPECT_FALSE(onePassTakes(c.kind, c.text)) << c.text;
    const auto [got, want] = bothReadings(rp, c.kind, c.text);
    EXPECT_EQ(got, want) << c.text;
  }
}

// ---- agreement with the piece readers ----------------------------------------------------

// Every line cut short, with one byte dropped, changed or added (from bytes that separate
// or end fields, signs, digits and letters), and with its numbers widened.
std::vector<std::string> variantsOf(std::string_view line) {
  static constexpr std::string_view kBytes = "= ,:'-+\t)(x09#";
  std::vector<std::string> out;
  const std::string s(line);
  for (size_t i = 0; i <= s.size(); ++i) {
    out.push_back(s.substr(0, i));
    if (i < s.size()) out.push_back(s.substr(0, i) + s.substr(i + 1));
    for (char c : kBytes) {
      if (i < s.size() && s[i] != c) {
        std::string changed = s;
        changed[i] = c;
        out.push_back(changed);
      }
      out.push_back(s.substr(0, i) + c + s.substr(i));
    }
  }
  // Each digit run widened to 10, 18 and 19 digits, and to the 32-bit edges.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9' || (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9')) continue;
    size_t j = i;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    for (std::string_view n : {"2147483647", "2147483648", "999999999999999999", "1000000000000000000",
                               "000000000000000000007", "-2147483648", "-0"})
      out.push_back(s.substr(0, i) + std::string(n) + s.substr(j));
  }
  return out;
}

TEST(OnePassLineTest, AgreesWithThePieceReadersOnEveryVariantOfTheUsualLines) {
  struct Case {
    Kind kind;
    std::string_view text;
    bool usual = true;  // read in one pass as it stands
  };
  const Case cases[] = {
      {Kind::PEF, "140687640847163:c=36,e=37,p=1,cr=2,cu=3,mis=4,r=5,dep=6,og=1,plh=2599476578,tim=5794258631291"},
      {Kind::PEF, "7:c=0,e=12,p=0,cr=0,cu=0,mis=0,r=0,dep=1,og=4,tim=1234"},
      {Kind::WAIT,
       "140687640847163: nam='db file sequential read' ela= 3672 file#=12 block#=207528 blocks=1 obj#=81456 "
       "tim=5794258635832"},
      {Kind::WAIT, "0: nam='SQL*Net message to client' ela= 2 driver id=1413697536 #bytes=1 p3=0 obj#=-1 tim=57"},
      {Kind::WAIT, "5: nam='x' ela= 1 p1=1 p2=2 p3=3", false},
      {Kind::STAT, "140 id=3 cnt=10 pid=2 pos=1 obj=81456 op='INDEX RANGE SCAN T_IX (cr=7 pr=8 pw=9 time=250 us)'"},
      {Kind::STAT, "140 id=3 cnt=10 pid=2 pos=1 obj=8 op='SORT (cr=7 pr=8 pw=9 str=11 time=250 us)'"},
      {Kind::STAT, "1 id=3 cnt=10 pid=2 pos=1 obj=8 op='HASH JOIN (cr=7 pr=8 pw=9 time=250 us cost=3 size=40 card=5)'"},
      {Kind::STAT, "1 id=3 cnt=1 pid=2 pos=1 obj=-1 op='T (cr=7 pr=8 pw=9 str=1 time=25 us cost=3 size=40 card=5)'"},
      {Kind::PIC,
       "140687640847163 len=52 dep=1 uid=105 oct=3 lid=106 tim=5794258631200 hv=1729838442 ad='6b0fbc20' "
       "sqlid='0rq3dn5mjbtva'"},
      {Kind::PIC, "1 len=8 dep=0 uid=5 oct=3 lid=5 tim=100 hv=42 ad='ab'"},
  };
  ResProf rp;
  for (const Case& c : cases) {
    ASSERT_EQ(onePassTakes(c.kind, c.text), c.usual) << c.text;
    for (const std::string& v : variantsOf(c.text)) {
      const auto [got, want] = bothReadings(rp, c.kind, v);
      ASSERT_EQ(got, want) << "line: " << v;
    }
  }
}

// The WAIT reader searches sixteen bytes at a time and the last few one by one: every
// field is moved across each place in a block and into the tail, by the lengths of the
// cursor, the event name and the parameter values, and the line must still read the same.
TEST(OnePassLineTest, ReadsWaitLinesWithTheFieldsAtEveryPlaceInABlock) {
  ResProf rp;
  for (size_t cursorLen = 1; cursorLen <= 17; ++cursorLen) {
    for (size_t namLen = 1; namLen <= 33; ++namLen) {
      for (size_t valueLen = 1; valueLen <= 17; valueLen += 4) {
        const std::string cursor(cursorLen, '7');
        const std::string nam(namLen, 'n');
        const std::string value(valueLen, '4');
        const std::string line = cursor + ": nam='" + nam + "' ela= 12 a b=" + value + " c=" + value + " d e=" + value +
                                 " obj#=-1 tim=" + value;
        WLine l;
        ASSERT_TRUE(line_one_pass::parseWAIT(line, l)) << line;
        EXPECT_EQ(l.cursor, cursor);
        EXPECT_EQ(l.nam, nam);
        EXPECT_EQ(l.ela, 12);
        EXPECT_EQ(l.p1, value);
        EXPECT_EQ(l.p2, value);
        EXPECT_EQ(l.p3, value);
        EXPECT_EQ(l.obj, -1);
        EXPECT_EQ(std::to_string(l.tim), value);
        const auto [got, want] = bothReadings(rp, Kind::WAIT, line);
        ASSERT_EQ(got, want) << "line: " << line;
      }
    }
  }
}

// The words of a statement header (its cursor, hash value, address and SQL id) end at the
// next white space, searched sixteen bytes at a time: each word at every length across a
// block and into the tail, with a byte below the blank that is no white space at every
// place in it, and a tab or line break where the blank would be.
TEST(OnePassLineTest, ReadsStatementHeaderWordsOfEveryLength) {
  ResProf rp;
  for (size_t len = 1; len <= 34; ++len) {
    const std::string w(len, '4');
    const std::string lines[] = {
        w + " len=8 dep=0 uid=5 oct=3 lid=5 tim=100 hv=42 ad='ab' sqlid='x'",
        "1 len=8 dep=0 uid=5 oct=3 lid=5 tim=100 hv=" + w + " ad='ab' sqlid='x'",
        "1 len=8 dep=0 uid=5 oct=3 lid=5 tim=100 hv=42 ad='" + w + "' sqlid='x'",
        "1 len=8 dep=0 uid=5 oct=3 lid=5 tim=100 hv=42 ad='ab' sqlid='" + w + "'",
        "1 len=8 dep=0 uid=5 oct=3 lid=5 tim=100 hv=42 ad='" + w + "'",
    };
    for (const std::string& line : lines) {
      PICLine l;
      ASSERT_TRUE(line_one_pass::parsePIC(line, l)) << line;
      EXPECT_TRUE(l.cursor == w || l.hv == w || l.ad == w || l.sqlid == w) << line;
      auto [got, want] = bothReadings(rp, Kind::PIC, line);
      ASSERT_EQ(got, want) << "line: " << line;
      for (size_t at = 0; at < line.size(); ++at) {
        for (char c : {'\x01', '\x08', '\x0e', '\x1f', '\t', '\n', '\r', ' '}) {
          std::string changed = line;
          changed[at] = c;
          std::tie(got, want) = bothReadings(rp, Kind::PIC, changed);
          ASSERT_EQ(got, want) << "line: " << changed;
        }
      }
    }
  }
}

// The time stamp at the end of a WAIT line is read in two words when it has nine to
// sixteen digits, with the bytes before it standing in as leading zeros: every length, and
// a stray byte at every place of it or just before it, must read as the piece reader reads
// the line (the obj# before it likewise, one word at a time).
TEST(OnePassLineTest, ReadsTheWaitTimeAndObjectOfEveryLength) {
  ResProf rp;
  const std::string head = "7: nam='db file sequential read' ela= 12 file#=1 block#=2 blocks=1 obj#=";
  for (size_t objLen = 1; objLen <= 20; ++objLen) {
    for (size_t timLen = 0; timLen <= 20; ++timLen) {
      const std::string obj = std::string(objLen - 1, '9') + "3";
      const std::string tim = timLen == 0 ? "" : "1" + std::string(timLen - 1, '0');
      for (const char* sign : {"", "-"}) {
        const std::string line = head + sign + obj + " tim=" + tim;
        const bool usual = objLen <= 18 && timLen >= 1 && timLen <= 18;
        ASSERT_EQ(onePassTakes(Kind::WAIT, line), usual) << line;
        if (usual && objLen <= 17 && timLen <= 17) {
          WLine l;
          ASSERT_TRUE(line_one_pass::parseWAIT(line, l));
          EXPECT_EQ(std::to_string(l.obj), std::string(sign) + obj) << line;
          EXPECT_EQ(std::to_string(l.tim), tim) << line;
        }
        // One byte of the time, or the '=' or blank before it, changed.
        for (size_t at = line.size() - tim.size() - 2; at < line.size(); ++at) {
          for (char c : {'x', '/', ':', ' ', '-'}) {
            std::string bad = line;
            bad[at] = c;
            const auto [got, want] = bothReadings(rp, Kind::WAIT, bad);
            ASSERT_EQ(got, want) << "line: " << bad;
          }
        }
      }
    }
  }
}

// A parameter's value ends at the next blank or '=', and the next value starts after the
// next '=': the '=' may lie within the sixteen bytes after the value or further on (long
// labels, labels with blanks), and a long value may have no blank nearby at all.
TEST(OnePassLineTest, ReadsWaitParametersWhateverTheLabelLength) {
  ResProf rp;
  for (size_t labelLen = 1; labelLen <= 24; ++labelLen) {
    for (const char* value : {"1", "413697536", "12345678901234567890"}) {
      for (const char* inLabel : {"", "x y "}) {
        const std::string label = inLabel + std::string(labelLen, 'b');
        const std::string line = "3: nam='enq: TX - contention' ela= 5 " + label + "=" + value + " " + label + "=" +
                                 value + " " + label + "=" + value + " obj#=0 tim=1234567890123";
        WLine l;
        ASSERT_TRUE(line_one_pass::parseWAIT(line, l)) << line;
        EXPECT_EQ(l.p1, value) << line;
        EXPECT_EQ(l.p2, value) << line;
        EXPECT_EQ(l.p3, value) << line;
        EXPECT_EQ(l.obj, 0) << line;
        EXPECT_EQ(l.tim, 1234567890123) << line;
        const auto [got, want] = bothReadings(rp, Kind::WAIT, line);
        ASSERT_EQ(got, want) << "line: " << line;
      }
    }
  }
}

// The kind of a trace line that has a one-pass reader, and the text after its keyword.
bool kindOf(std::string_view l, Kind& k, std::string_view& rest) {
  struct Prefix {
    std::string_view text;
    Kind kind;
  };
  static constexpr Prefix kPrefixes[] = {
      {"PARSE #", Kind::PEF},      {"EXEC #", Kind::PEF},  {"FETCH #", Kind::PEF}, {"UNMAP #", Kind::PEF},
      {"SORT UNMAP #", Kind::PEF}, {"WAIT #", Kind::WAIT}, {"STAT #", Kind::STAT}, {"PARSING IN CURSOR #", Kind::PIC}};
  for (const Prefix& p : kPrefixes) {
    if (l.starts_with(p.text)) {
      k = p.kind;
      rest = l.substr(p.text.size());
      return true;
    }
  }
  return false;
}

TEST(OnePassLineTest, AgreesWithThePieceReadersOnEveryRealLine) {
  QUANTREL_NEED_SHARED_TRACES();
  const std::vector<std::string> paths = test::realAndFixtureTracePaths();
  ResProf rp;
  size_t taken = 0, lines = 0;
  for (const std::string& path : paths) {
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::string line;
    while (std::getline(in, line)) {
      std::string_view l = line;
      if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
      Kind k;
      std::string_view rest;
      if (!kindOf(l, k, rest)) continue;
      ++lines;
      taken += onePassTakes(k, rest);
      const auto [got, want] = bothReadings(rp, k, rest);
      ASSERT_EQ(got, want) << path << ": " << line;
    }
  }
  // Read from the traces: nearly all their call, wait, STAT and header lines are in the
  // usual forms; the rest are older forms and the deliberately broken lines.
  EXPECT_GT(taken * 10, lines * 9) << taken << " of " << lines;
}

}  // namespace
}  // namespace quantrel
