// The output buffer (pr, prl, pflush through an output sink: a file or a connection), HTML
// escaping, the anchor form and the shared layout pieces.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "analysis/resprof.h"
#include "app/output_sinks.h"
#include "report/html.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

using test::contentsOf;

class FileOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    sink = std::make_unique<FileSink>(file);
    rp.outFile = sink.get();
  }
  void TearDown() override {
    if (file) std::fclose(file);
  }
  ResProf rp;
  std::FILE* file = nullptr;
  std::unique_ptr<FileSink> sink;
};

TEST_F(FileOutputTest, NothingIsWrittenBeforeTheFlush) {
  rp.pr("line");
  EXPECT_EQ(contentsOf(file), "");
  rp.pflush();
  EXPECT_EQ(contentsOf(file), "line\n");
}

TEST_F(FileOutputTest, PiecesComeOutInOrder) {
  const struct {
    const char* name;
    void (*write)(ResProf&);
    const char* expected;
  } cases[] = {
      {"empty flush", [](ResProf&) {}, ""},
      {"pr of empty text", [](ResProf& r) { r.pr(""); }, "\n"},
      {"prl of empty text", [](ResProf& r) { r.prl(""); }, ""},
      {"prl a, prl b, pr c",
       [](ResProf& r) {
         r.prl("a");
         r.prl("b");
         r.pr("c");
       },
       "abc\n"},
      {"pr with inner line feeds",
       [](ResProf& r) {
         r.pr("x\ny");
         r.pr("z");
       },
       "x\ny\nz\n"},
  };
  for (const auto& c : cases) {
    ResProf r;
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    FileSink caseSink(f);
    r.outFile = &caseSink;
    c.write(r);
    r.pflush();
    EXPECT_EQ(contentsOf(f), c.expected) << c.name;
    EXPECT_TRUE(r.outBuf.empty()) << c.name;
    std::fclose(f);
  }
}

TEST_F(FileOutputTest, FlushEmptiesTheBuffer) {
  rp.pr("once");
  rp.pflush();
  rp.pflush();
  EXPECT_EQ(contentsOf(file), "once\n");
}

TEST_F(FileOutputTest, APieceWithANulByteIsWrittenWhole) {
  rp.pr(std::string_view("a\0b", 3));
  rp.pflush();
  EXPECT_EQ(contentsOf(file), std::string("a\0b\n", 4));
}

TEST(OutputFailureTest, AFailedWriteIsRememberedAndDropsTheRest) {
  ResProf rp;
  std::FILE* ro = std::fopen("/dev/null", "r");
  ASSERT_NE(ro, nullptr);
  FileSink sink(ro);
  rp.outFile = &sink;
  rp.pr("lost");
  rp.pflush();
  EXPECT_TRUE(rp.outFailed);
  rp.pr("more");
  EXPECT_TRUE(rp.outBuf.empty());
  std::fclose(ro);
}

TEST(OutputFailureTest, WithoutASinkTheFirstFlushFailsAndDropsTheRest) {
  ResProf rp;  // the front end has handed over no destination
  rp.pr("lost");
  EXPECT_FALSE(rp.outFailed);  // nothing is written before a flush
  rp.pflush();
  EXPECT_TRUE(rp.outFailed);
  EXPECT_TRUE(rp.outBuf.empty());
  rp.pr("more");
  EXPECT_TRUE(rp.outBuf.empty());
}

// A long report goes to the sink while it is printed, not only at the flushes the report
// asks for: the buffer never holds much more than its bound, and the bytes the sink gets
// are exactly those printed, in order.
TEST(OutputBoundTest, ALongReportReachesTheSinkWhilePrinted) {
  ResProf rp;
  test::StringSink sink;
  rp.outFile = &sink;
  std::string expected;
  size_t largestBuffer = 0;
  for (int i = 0; i < 40000; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), '.');
    if (i % 3 == 0) {
      rp.prl(line);
      expected += line;
    } else {
      rp.pr(line);
      expected += line + "\n";
    }
    largestBuffer = std::max(largestBuffer, rp.outBuf.size());
  }
  EXPECT_LT(largestBuffer, ResProf::kOutFlushBound);
  EXPECT_FALSE(sink.text.empty());  // written before any flush was asked for
  rp.pflush();
  EXPECT_EQ(sink.text, expected);
  EXPECT_FALSE(rp.outFailed);
}

TEST(OutputBoundTest, APieceLargerThanTheBoundIsWrittenWhole) {
  ResProf rp;
  test::StringSink sink;
  rp.outFile = &sink;
  rp.prl("head ");
  const std::string big(ResProf::kOutFlushBound + 10, 'b');
  rp.pr(big);
  EXPECT_EQ(sink.text, "head " + big + "\n");
  EXPECT_TRUE(rp.outBuf.empty());
}

TEST(OutputBoundTest, WithoutASinkEverythingStaysBuffered) {
  // No destination yet: nothing may be lost to an early flush.
  ResProf rp;
  const std::string big(ResProf::kOutFlushBound, 'b');
  rp.pr(big);
  rp.pr("tail");
  EXPECT_FALSE(rp.outFailed);
  EXPECT_EQ(rp.outBuf, big + "\ntail\n");
}

TEST(OutputBoundTest, AWriteThatFailsAtTheBoundDropsTheRest) {
  ResProf rp;
  std::FILE* ro = std::fopen("/dev/null", "r");
  ASSERT_NE(ro, nullptr);
  FileSink sink(ro);
  rp.outFile = &sink;
  rp.pr(std::string(ResProf::kOutFlushBound, 'x'));
  EXPECT_TRUE(rp.outFailed);
  rp.pr("more");
  EXPECT_TRUE(rp.outBuf.empty());
  std::fclose(ro);
}

class ConnectionOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    rp.serverMode = true;
    connection = std::make_unique<ConnectionSink>(sv[0]);
    rp.outFile = connection.get();
    file = std::tmpfile();
    fileSink = std::make_unique<FileSink>(file);
  }
  void TearDown() override {
    if (sv[0] >= 0) ::close(sv[0]);
    if (sv[1] >= 0) ::close(sv[1]);
    std::fclose(file);
  }
  // What the client has received so far, without waiting.
  std::string received() {
    std::string out;
    char buf[65536];
    for (;;) {
      ssize_t n = ::recv(sv[1], buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  ResProf rp;
  int sv[2] = {-1, -1};
  std::FILE* file = nullptr;
  std::unique_ptr<ConnectionSink> connection;
  std::unique_ptr<FileSink> fileSink;
};

TEST_F(ConnectionOutputTest, TheConnectionGetsEveryByteAndTheFileNone) {
  rp.prl("HTTP/1.0 200 OK\r\n\r\n");
  rp.pr("body");
  rp.pflush();
  EXPECT_EQ(received(), "HTTP/1.0 200 OK\r\n\r\nbody\n");
  EXPECT_EQ(contentsOf(file), "");
  EXPECT_FALSE(rp.outFailed);
}

TEST_F(ConnectionOutputTest, AFileSinkSendsNothing) {
  rp.serverMode = false;
  rp.outFile = fileSink.get();
  rp.pr("to the file");
  rp.pflush();
  EXPECT_EQ(received(), "");
  EXPECT_EQ(contentsOf(file), "to the file\n");
}

TEST_F(ConnectionOutputTest, EveryByteOfALargeResponseArrives) {
  // Far more than a socket buffer holds: the sender must keep going until all is out.
  // The client reads from the start: a buffer past its bound is sent while printing.
  std::string piece(1 << 20, 'x');
  size_t expected = 8 * (piece.size() + 1);
  size_t got = 0;
  std::thread reader([&] {
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(sv[1], buf, sizeof buf, 0)) > 0) got += static_cast<size_t>(n);
  });
  for (int i = 0; i < 8; ++i) rp.pr(piece);
  rp.pflush();
  ::shutdown(sv[0], SHUT_WR);
  reader.join();
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(rp.outFailed);
}

TEST_F(ConnectionOutputTest, AClosedClientNeitherKillsTheProcessNorGetsMoreOutput) {
  ::close(sv[1]);
  sv[1] = -1;
  rp.pr("nobody listens");
  rp.pflush();  // would raise SIGPIPE without MSG_NOSIGNAL
  EXPECT_TRUE(rp.outFailed);
  rp.pr("dropped");
  EXPECT_TRUE(rp.outBuf.empty());
  rp.pflush();
  EXPECT_EQ(contentsOf(file), "");
}

TEST(HtmlEscapeTest, ElementTextAndAttributeValues) {
  const struct {
    const char* in;
    const char* element;
    const char* attribute;
  } cases[] = {
      {"", "", ""},
      {"db file sequential read", "db file sequential read", "db file sequential read"},
      {"a<b>c", "a&lt;b&gt;c", "a&lt;b&gt;c"},
      {"x & y", "x &amp; y", "x &amp; y"},
      {"&lt;", "&amp;lt;", "&amp;lt;"},  // no double meaning: the text is shown as typed
      {"say \"hi\" 'there'", "say \"hi\" 'there'", "say &quot;hi&quot; &#39;there&#39;"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert('x')&lt;/script&gt;",
       "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(html::escape(c.in), c.element) << c.in;
    EXPECT_EQ(html::escapeAttr(c.in), c.attribute) << c.in;
  }
  std::string out = "pre:";
  html::appendEscaped(out, "<");
  html::appendEscapedAttr(out, "'");
  EXPECT_EQ(out, "pre:&lt;&#39;");
}

// Longer texts are scanned sixteen bytes at a time: a byte to replace is found wherever it
// stands, at a block's first or last byte or in the tail, and other bytes (NUL and bytes of
// 0x80 and above too) pass unchanged.
TEST(HtmlEscapeTest, EveryPositionInLongerTexts) {
  const struct {
    char c;
    const char* element;
    const char* attribute;
    const char* quoted;
  } specials[] = {
      {'&', "&amp;", "&amp;", "&amp;"},    {'<', "&lt;", "&lt;", "&lt;"}, {'>', "&gt;", "&gt;", "&gt;"},
      {'"', "\"", "&quot;", "&quot;"},     {'\'', "'", "&#39;", "'"},     {'\0', nullptr, nullptr, nullptr},
      {'\xe9', nullptr, nullptr, nullptr},
  };
  for (const auto& sp : specials) {
    for (size_t len : {16u, 17u, 31u, 32u, 33u, 47u}) {
      for (size_t at = 0; at < len; ++at) {
        const std::string filler = "select x from t where y = :b1 and z = 42 or w in (1,2)";
        std::string in = filler.substr(0, len);
        in[at] = sp.c;
        const std::string before = in.substr(0, at);
        const std::string after = in.substr(at + 1);
        const std::string same(1, sp.c);
        auto expected = [&](const char* entity) { return before + (entity ? std::string(entity) : same) + after; };
        EXPECT_EQ(html::escape(in), expected(sp.element)) << len << " " << at;
        EXPECT_EQ(html::escapeAttr(in), expected(sp.attribute)) << len << " " << at;
        std::string quoted = "pre";
        html::appendEscapedQuoted(quoted, in);
        EXPECT_EQ(quoted, "pre" + expected(sp.quoted)) << len << " " << at;
      }
    }
  }
}

// A text escaped a piece at a time gives the bytes of the text escaped at once, whatever
// falls on a piece boundary: a byte to replace just before, on or after it, a line end, a
// NUL, a multi-byte character cut in two. Each piece is the escape of its own input bytes.
TEST(HtmlEscapeTest, InPiecesGivesTheWholeEscape) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"nothing to replace", "select x from t where y = :b1"},
      {"every byte replaced", "<&><&><&><&><&>"},
      {"replaced bytes among others", std::string("a<b&c>d\n<\r\n&x\0>\xc3\xa9<", 17)},
      {"longer than a scan block", std::string(40, 'w') + "<" + std::string(40, '&') + ">" + std::string(40, 'z')},
  };
  for (const auto& c : cases) {
    const std::string whole = html::escape(c.text);
    for (size_t piece : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 16u, 17u, 1000u}) {
      std::string joined;
      size_t pieces = 0;
      size_t at = 0;
      html::escapeInPieces(c.text, piece, [&](std::string_view p) {
        const size_t bytes = std::min(std::max<size_t>(piece, 1), c.text.size() - at);
        EXPECT_EQ(p, html::escape(std::string_view(c.text).substr(at, bytes))) << c.name << " " << piece;
        at += bytes;
        joined += p;
        ++pieces;
      });
      EXPECT_EQ(joined, whole) << c.name << " " << piece;
      EXPECT_EQ(at, c.text.size()) << c.name << " " << piece;
      if (c.text.empty()) {
        EXPECT_EQ(pieces, 0u) << piece;
      }
    }
  }
}

TEST(HtmlAnchorTest, AnchorForm) {
  const std::pair<std::string, const char*> cases[] = {
      {"Cursor #0", "Cursor__0"},
      {"PARSE calls [CPU]", "PARSE_calls__CPU_"},
      {"db file sequential read", "db_file_sequential_read"},
      {"enq: TX - row lock contention", "enq__TX___row_lock_contention"},
      {"SQL*Net message from client", "SQL_Net_message_from_client"},
      {"rpc/000001", "rpc/000001"},
      {"0/000003", "0/000003"},
      {"f(a,b)", "f_a_b_"},
      {"3425736489", "3425736489"},
      // bytes that could end an unquoted attribute or break a URL fragment
      {"a\"b'c<d>e&f=g`h", "a_b_c_d_e_f_g_h"},
      {"tab\tlf\ncr\rdel\x7f", "tab_lf_cr_del_"},
      {std::string("nul\0x", 5), "nul_x"},
      {"caf\xc3\xa9", "caf__"},
      {"", ""},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(html::anchor(name), expected) << name;
}

TEST(HtmlAlertTest, Frames) {
  EXPECT_EQ(html::textAlert("\nWARNING: x\n"), std::string(50, '*') + "\nWARNING: x\n" + std::string(50, '*'));
  EXPECT_EQ(html::htmlAlert("WARNING: x<br>y"), "<div class=alert>WARNING: x<br>y</div>");
  EXPECT_EQ(html::repeat('=', 3), "===");
}

// Layout helpers, printed into the buffer and read back from it.
struct LayoutTest : ::testing::Test {
  std::string printed(bool htmlForm, void (*write)(ResProf&)) {
    ResProf rp;
    test::setForm(rp, htmlForm);
    write(rp);
    return rp.outBuf;
  }
};

TEST_F(LayoutTest, SectionTitles) {
  EXPECT_EQ(printed(true, [](ResProf& r) { r.printSectionTitle("SQL Statements"); }),
            "<div class=sectionTitle>SQL Statements</div>\n");
  EXPECT_EQ(printed(true, [](ResProf& r) { r.printSectionTitle("Session Call Graph", "callgraph"); }),
            "<div class=sectionTitle><a name=callgraph>Session Call Graph</a></div>\n");
  EXPECT_EQ(printed(false, [](ResProf& r) { r.printSectionTitle("Session Call Graph", "callgraph"); }),
            "\n\nSession Call Graph\n" + std::string(50, '=') + "\n");
}

TEST_F(LayoutTest, ElementTitles) {
  EXPECT_EQ(printed(true, [](ResProf& r) { r.printElementTitle("Statement Flat Profile", true); }),
            "<div class=elementTitle>Statement Flat Profile</div>\n");
  EXPECT_EQ(printed(false, [](ResProf& r) { r.printElementTitle("Statement Flat Profile", true); }),
            "\nStatement Flat Profile\n----------------------\n");
  EXPECT_EQ(printed(false, [](ResProf& r) { r.printElementTitle("Plan"); }), "Plan\n----\n");
  EXPECT_EQ(printed(true, [](ResProf& r) { r.printElementTitle("PARSE calls [CPU]", true, "PARSE calls [CPU]"); }),
            "<div class=elementTitle><a name=PARSE_calls__CPU_>PARSE calls [CPU]</a></div>\n");
}

TEST_F(LayoutTest, HostileEventNameInATitleStaysText) {
  std::string out = printed(true, [](ResProf& r) {
    std::string ev = "x<script>alert(\"1\")</script> & \" onmouseover=alert(2) '";
    r.printElementTitle(ev, true, ev);
  });
  EXPECT_EQ(out.find("<script"), std::string::npos) << out;
  EXPECT_NE(out.find("&lt;script&gt;"), std::string::npos) << out;
  EXPECT_NE(out.find("&amp;"), std::string::npos) << out;
  // The unquoted anchor ends at its own '>' and holds nothing that could end it early.
  size_t at = out.find("<a name=");
  ASSERT_NE(at, std::string::npos);
  std::string anchorText = out.substr(at + 8, out.find('>', at) - at - 8);
  EXPECT_EQ(anchorText.find_first_of("\"' =<>&`"), std::string::npos) << anchorText;
  EXPECT_EQ(anchorText, html::anchor("x<script>alert(\"1\")</script> & \" onmouseover=alert(2) '"));
  // the text form prints the name as it is
  std::string text = printed(false, [](ResProf& r) { r.printElementTitle("<x>&", true, "<x>&"); });
  EXPECT_EQ(text, "\n<x>&\n----\n");
}

TEST_F(LayoutTest, StatementSeparator) {
  EXPECT_EQ(printed(true, [](ResProf& r) { r.printStatementSeparator(); }), "<br>\n");
  EXPECT_EQ(printed(false, [](ResProf& r) { r.printStatementSeparator(); }), "\n" + std::string(80, '*') + "\n");
}

TEST_F(LayoutTest, OnlyExactlyLowerCaseHtmlSelectsHtml) {
  for (const char* form : {"text", "HTML", "Html", "", "html "}) {
    ResProf r;
    r.outputFormat = form;
    r.printSectionTitle("T");
    EXPECT_EQ(r.outBuf, "\n\nT\n" + std::string(50, '=') + "\n") << form;
  }
}

}  // namespace
}  // namespace quantrel
