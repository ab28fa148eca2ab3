// The whole program over small traces, looking at the page it writes: outside text never
// becomes markup, the flat profile's links lead to anchors that the page carries, and
// arguments after the output name change nothing. Run from a temporary directory that
// holds no configuration file; expected texts are worked out from the fixture traces.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace quantrel {
namespace {

namespace fs = std::filesystem;

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "quantrel-audit-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// The program by its absolute path, in `cwd`, with standard input from /dev/null.
RunResult runQuantrel(const std::string& cwd, const std::vector<std::string>& args) {
  const std::string outName = cwd + "/.stdout", errName = cwd + "/.stderr";
  int outFd = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int errFd = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int inFd = ::open("/dev/null", O_RDONLY);
  if (outFd < 0 || errFd < 0 || inFd < 0) throw std::runtime_error("cannot open the standard streams");
  std::vector<std::string> all{QUANTREL_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(inFd, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    ::execv(QUANTREL_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(outFd);
  ::close(errFd);
  ::close(inFd);
  if (pid < 0) throw std::runtime_error("fork failed");
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0) {
  }
  RunResult r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = test::readFile(outName);
  r.err = test::readFile(errName);
  fs::remove(outName);
  fs::remove(errName);
  return r;
}

bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// The link targets of the flat profile's rows (between its title and the end of its table).
std::vector<std::string> flatProfileTargets(const std::string& page) {
  size_t from = page.find("<a name=flatprofile>Session Flat Profile</a>");
  if (from == std::string::npos) return {};
  return test::linkTargets(page, from, page.find("</table>", from));
}

using test::anchorsOf;

// audit_hostile_text.trc carries markup, quotes and '&' in the instance and node names, in
// an SQL text and in a wait event name; the trace file's own name carries them too.
TEST(AuditHostileText, NoOutsideTextBecomesMarkupInTheWholePage) {
  ScratchDir dir;
  const std::string traceName = "<i>f&q\"a'.trc";
  fs::copy_file(test::dataPath("audit_hostile_text.trc"), dir / traceName);
  RunResult r = runQuantrel(dir.path(), {traceName, "out.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string page = test::readFile(dir / "out.html");

  EXPECT_FALSE(contains(page, "<script")) << page;
  EXPECT_FALSE(contains(page, "<i>")) << page;
  EXPECT_FALSE(contains(page, "</script")) << page;
  // Every '&' of the page starts an entity: none of the trace's own '&' is left bare.
  for (size_t at = page.find('&'); at != std::string::npos; at = page.find('&', at + 1)) {
    const std::string rest = page.substr(at, 6);
    EXPECT_TRUE(rest.starts_with("&lt;") || rest.starts_with("&gt;") || rest.starts_with("&amp;") ||
                rest.starts_with("&quot;") || rest.starts_with("&#39;") || rest.starts_with("&nbsp;"))
        << page.substr(at > 40 ? at - 40 : 0, 80);
  }

  // The page title is the file name as element text.
  EXPECT_TRUE(contains(page, "<title> &lt;i&gt;f&amp;q\"a'.trc / Quantrel</title>\n"));
  // Header values of the trace in the summary.
  EXPECT_TRUE(contains(page, "Instance Name: in&lt;i&gt;st&amp;'<br>\n"));
  EXPECT_TRUE(contains(page, "Node Name: n&lt;i&gt;ode&amp;\"<br>\n"));
  // The event's row: the anchor form turns every byte that could break the link into
  // '_' ('/' stays), the name is escaped element text.
  EXPECT_TRUE(contains(page,
                       "<a href=\"#_script_alert__ev_t___/script_\">&lt;script&gt;alert(\"ev&amp;t\")&lt;/script&gt;"
                       "</a> <td> "))
      << page;
  // The SQL text, escaped wherever it is shown.
  EXPECT_TRUE(contains(page, "select '&lt;script&gt;alert(\"x&amp;y\")&lt;/script&gt;' from dual")) << page;
}

// flat_lob.trc holds LOB calls: their row leads to the statement block of "Cursor #0".
TEST(AuditFlatProfileLinks, TheLobRowLeadsToTheBlockOfCursorZero) {
  ScratchDir dir;
  fs::copy_file(test::dataPath("flat_lob.trc"), dir / "l.trc");
  RunResult r = runQuantrel(dir.path(), {"l.trc", "l.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = test::readFile(dir / "l.html");
  std::vector<std::string> targets = flatProfileTargets(page);
  ASSERT_FALSE(targets.empty()) << page;
  EXPECT_NE(std::find(targets.begin(), targets.end(), "Cursor__0"), targets.end());
  EXPECT_EQ(anchorsOf(page).count("Cursor__0"), 1u) << page;
}

// Every row of the flat profile links to an anchor that the same page carries (the event
// rows to the tables of the top 5 section).
TEST(AuditFlatProfileLinks, EveryRowLeadsToAnAnchorOfThePage) {
  ScratchDir dir;
  fs::copy_file(test::dataPath("flat_lob.trc"), dir / "l.trc");
  RunResult r = runQuantrel(dir.path(), {"l.trc", "l.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = test::readFile(dir / "l.html");
  const std::set<std::string> anchors = anchorsOf(page);
  for (const std::string& target : flatProfileTargets(page)) EXPECT_EQ(anchors.count(target), 1u) << target;
}

// cg_section.trc has recursive statements, a root whose caller is missing and waits-free
// calls: every link of its page lands on an anchor of the page (the report shortcuts on
// the section titles, the flat profile on the top 5 tables), and every statement of the
// call graph links to the statement's own block in the statements section.
TEST(AuditCallGraphLinks, EveryLinkOfThePageLandsOnAnAnchorAndCallGraphLinksOnStatementBlocks) {
  ScratchDir dir;
  fs::copy_file(test::dataPath("cg_section.trc"), dir / "cg.trc");
  RunResult r = runQuantrel(dir.path(), {"cg.trc", "cg.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = test::readFile(dir / "cg.html");
  const std::set<std::string> anchors = anchorsOf(page);
  const std::vector<std::string> all = test::linkTargets(page, 0, page.size());
  EXPECT_NE(std::find(all.begin(), all.end(), "callgraph"), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "histograms"), all.end());
  for (const std::string& target : all) EXPECT_EQ(anchors.count(target), 1u) << target;

  const size_t graph = page.find("<a name=callgraph>Session Call Graph</a>");
  const size_t histograms = page.find("<a name=histograms>Events Histograms</a>");
  const size_t statements = page.find("<a name=statements>SQL Statements</a>");
  ASSERT_NE(graph, std::string::npos);
  ASSERT_LT(graph, histograms);
  ASSERT_LT(histograms, statements);
  const std::vector<std::string> graphLinks = test::linkTargets(page, graph, histograms);
  EXPECT_EQ(graphLinks, (std::vector<std::string>{"100", "200", "300", "400", "500", "600"}));
  for (const std::string& target : graphLinks) EXPECT_GT(page.find("<a name=" + target + "> </a>"), statements);
}

// report_tables_hostile.trc carries markup in a plan row's operation (which also names
// object 9), in an event name and in the parameters that key the latch, read and datafile
// tables: each is escaped where the plans, the object tables and the wait tables show it.
TEST(AuditHostileText, PlansObjectsAndWaitTablesEscapeTheTracesText) {
  ScratchDir dir;
  RunResult r = runQuantrel(dir.path(), {test::dataPath("report_tables_hostile.trc"), dir / "out.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = test::readFile(dir / "out.html");
  EXPECT_FALSE(contains(page, "<i>")) << page;
  EXPECT_FALSE(contains(page, "</i>")) << page;
  const char* escaped[] = {
      // the plan row
      "<td style='text-align:left; white-space:pre'>TABLE ACCESS FULL &lt;i&gt;T&lt;/i&gt; (cr=1 ",
      // the object named by it, and the event, in the session and the statement tables
      "<tr><td class=leftaligned colspan=7>TABLE &lt;i&gt;T&lt;/i&gt; [9]</tr>",
      "<tr><td class=leftaligned>&nbsp;&nbsp;&nbsp;&nbsp;&lt;i&gt;read&lt;/i&gt;<td>",
      // the latch number and the datafile number, and the blocks per read with its '&'
      "<tr><td>&lt;i&gt;<td>100.0%<td>0.0002s<td>",
      "<tr><td>&lt;i&gt;<td>100.0%<td>0.0003s<td>",
      "<tr><td>&lt;i&gt;&amp;&lt;i&gt;<td>100.0%<td>0.0003s<td>",
  };
  for (const char* e : escaped) {
    size_t n = 0;
    for (size_t at = page.find(e); at != std::string::npos; at = page.find(e, at + 1)) ++n;
    // Session and statement tables each show the object rows and the wait keys once; the
    // plan is shown once.
    EXPECT_EQ(n, std::string_view(e).starts_with("<td style") ? 1u : 2u) << e;
  }
}

// Every link of a report with every section it prints leads to an anchor of the same page:
// on the fixtures of the plans, object and wait tables, and on every real trace (a trace
// without usable data gives the error page, which must hold no dead link either). Traces
// without calls have no call graph section, and no shortcut to it.
TEST(AuditLinks, EveryLinkLandsOnAnAnchorOfThePage) {
  std::vector<std::string> traces = {test::dataPath("wait_object_tables.trc"), test::dataPath("plans_forms.trc"),
                                     test::dataPath("report_tables_hostile.trc")};
  for (const std::string& name : test::realTraceNames()) traces.push_back(test::sharedTrace(name));
  for (const std::string& trace : traces) {
    SCOPED_TRACE(trace);
    ScratchDir dir;
    RunResult r = runQuantrel(dir.path(), {trace, dir / "out.html"});
    ASSERT_TRUE(r.status == 0 || r.status == 1) << r.err;
    const std::string page = test::readFile(dir / "out.html");
    EXPECT_TRUE(contains(page, "</html>")) << page;
    const std::set<std::string> anchors = anchorsOf(page);
    const std::vector<std::string> targets = test::linkTargets(page, 0, std::string::npos);
    for (const std::string& target : targets) EXPECT_EQ(anchors.count(target), 1u) << target;
  }
}

// Arguments after the output name are ignored; "-" as the output is standard output.
TEST(AuditOutputName, ArgumentsAfterTheOutputNameChangeNothing) {
  ScratchDir dir;
  fs::copy_file(test::dataPath("flat_profile.trc"), dir / "t.trc");
  RunResult plain = runQuantrel(dir.path(), {"-t", "t.trc", "-"});
  RunResult extra = runQuantrel(dir.path(), {"-t", "t.trc", "-", "more.txt", "and-more"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(extra.status, 0) << extra.err;
  EXPECT_EQ(extra.err, "");
  EXPECT_FALSE(plain.out.empty());
  EXPECT_EQ(extra.out, plain.out);
  EXPECT_FALSE(fs::exists(dir / "more.txt"));
  EXPECT_FALSE(fs::exists(dir / "and-more"));
}

}  // namespace
}  // namespace quantrel
