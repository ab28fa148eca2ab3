// Helpers shared by the tests: paths of fixtures and real traces, parsing a trace text,
// scratch folders, reading what a report wrote, records built by hand, running the program
// (or the driver in this process) and a headless browser. A helper that a second test file
// needs moves here rather than being written again.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/resprof.h"
#include "app/options.h"
#include "report/output_sink.h"

namespace quantrel::test {

// Whether this build runs under a sanitizer, whose shadow memory multiplies a process's
// resident size: bounds on memory hold only without one.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

std::string dataPath(const std::string& name);     // tests/data/<name>
std::string sharedTrace(const std::string& name);  // ../shared/traces/<name>

// The real traces live in ../shared/traces/ beside the repository, not in it. A test that
// reads them starts with QUANTREL_NEED_SHARED_TRACES(): without the folder (a fresh clone
// alone) it is skipped with a message that names the folder. CI fails when the folder is
// missing, so that it never skips them.
bool sharedTracesPresent();
std::string missingSharedTracesMessage();
#define QUANTREL_NEED_SHARED_TRACES()                                                                             \
  do {                                                                                                            \
    if (!::quantrel::test::sharedTracesPresent()) GTEST_SKIP() << ::quantrel::test::missingSharedTracesMessage(); \
  } while (0)
std::string readFile(const std::string& path);
// A fresh object with the front end's defaults for the analysis (aggregate on, idle events
// recognised, all sections, histograms on), unless `frontEndDefaults` is false.
std::unique_ptr<ResProf> makeResProf(bool frontEndDefaults = true);
// Parses the given trace text into a fresh object (front end defaults), returns it.
std::unique_ptr<ResProf> parseTrace(const std::string& text, bool frontEndDefaults = true);

// The report form of `rp`: HTML (with its "<br>" line break) or text.
void setForm(ResProf& rp, bool htmlForm);

// An output sink that keeps everything written to it, in order.
struct StringSink : OutputSink {
  std::string text;
  bool write(std::string_view bytes) override;
  bool flush() override { return true; }
};

// Everything that `print` writes through rp's output, flushed or left in the buffer, in
// order; rp's output sink is put back afterwards.
std::string captureOutput(ResProf& rp, const std::function<void()>& print);

// The standard output of the program run with `args` (standard input from /dev/null);
// fails the calling test when it does not exit with status 0.
std::string programOutput(const std::vector<std::string>& args);

// The "#..." link targets of a page between `from` and the first `until` after it.
std::vector<std::string> linkTargets(const std::string& page, size_t from, size_t until);
// The names of the "<a name=...>" anchors of a page.
std::set<std::string> anchorsOf(const std::string& page);

// The lines of `text` without their line ends (a last line without one counts too).
std::vector<std::string> splitLines(const std::string& text);
// The lines of a trace text as the reader takes them: splitLines, with a carriage return
// before a line end dropped too.
std::vector<std::string> traceLines(const std::string& text);
// The session that a session line names ("12.345" for "*** SESSION ID:(12.345) ..." and
// for "*** [ Unix process pid: ..." lines), or "" for any other line.
std::string sessionIdOf(std::string_view line);

// The element tables of a text section: each element title (an empty line, the title, a
// rule of as many '-') to the lines after the rule, up to the empty line that ends it.
std::map<std::string, std::vector<std::string>> textTables(const std::string& section);
// A count as the report prints it, thousands separators included ("1,234" gives 1234).
int64_t countOf(std::string_view text);

// A fresh directory for one test, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // The path of `rel` inside the directory.
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  // Writes `content` to `rel` inside the directory (its folders made as needed); its path.
  std::string file(const std::string& rel, const std::string& content = "") const;

 private:
  std::string path_;
};

// The names of the real traces (*.trc) in ../shared/traces/, sorted.
std::vector<std::string> realTraceNames();
// The paths of the real traces, then of the fixture traces (*.trc) in tests/data/.
std::vector<std::string> realAndFixtureTracePaths();
// A statement text of a trace: the lines between a "PARSING IN CURSOR #" header and its
// "END OF STMT", and those lines joined by line feeds.
struct StatementText {
  std::string text;
  std::vector<std::string> lines;
};
// The statement texts of `lines` (a trace split by splitLines), in their order; a text
// without its "END OF STMT" is left out.
std::vector<StatementText> statementTexts(const std::vector<std::string>& lines);
// The runs of non-white-space characters of `s`.
std::vector<std::string_view> words(std::string_view s);

// The sum of the ela= values and the number of WAIT lines of one event.
struct WaitTotals {
  int64_t ela = 0;
  int64_t count = 0;
  bool operator==(const WaitTotals& o) const { return ela == o.ela && count == o.count; }
};
void PrintTo(const WaitTotals& t, std::ostream* os);
using WaitsByEvent = std::map<std::string, WaitTotals>;

// The WAIT lines of the session that the reader analyses when no session is chosen, read
// from the trace text itself: the lines before any session line and those of the first
// session that a session line names (again whenever a later session line names it).
WaitsByEvent firstSessionWaits(const std::string& traceText);

// The lines of that same session (without line ends), in trace order.
std::vector<std::string> firstSessionLines(const std::string& traceText);

// ---- files -------------------------------------------------------------------------------

// Writes `bytes` to `path`, replacing it, and makes its folders as needed; throws when it
// cannot.
void writeFile(const std::string& path, const std::string& bytes);

// ---- reading what a report wrote ----------------------------------------------------------

// What `print` leaves in rp's output buffer, which it finds empty and leaves empty (what a
// section flushes on its way goes to rp's output file, not into the text returned).
std::string printed(ResProf& rp, const std::function<void()>& print);
// Everything written to `f` so far, read from its start.
std::string contentsOf(std::FILE* f);
bool contains(std::string_view text, std::string_view part);
// How often `part` stands in `text`, overlapping places included.
size_t occurrences(std::string_view text, std::string_view part);

// ---- line records ------------------------------------------------------------------------

// Every field of a line record, with each text view placed in the line `t` it should point
// into ("[offset+length]text", or "(outside the line)"), in one printable text: two
// records describe alike only when their texts are the same bytes of the line.
std::string describe(const PEFLine& l, std::string_view t);
std::string describe(const WLine& l, std::string_view t);
std::string describe(const STATLine& l, std::string_view t);
std::string describe(const PICLine& l, std::string_view t);

// ---- damaged lines ------------------------------------------------------------------------

// `line` once for each run of digits in it and each of `values`, that run replaced by the
// value: runs from left to right, values in the order given.
std::vector<std::string> withEachNumberReplaced(const std::string& line, const std::vector<std::string_view>& values);

// ---- records and lines built by hand --------------------------------------------------------

// A WAIT line of cursor 5.
WLine waitLine(std::string_view nam, int64_t ela, std::string_view p1 = "0", std::string_view p2 = "0",
               std::string_view p3 = "0", int64_t obj = 0);
// A wait record with the given sum, count and extremes.
WRecord waitRecord(int64_t ela, int32_t count, int64_t minEla, int64_t maxEla);
// A plan row of the given shape, with row count `cnt` and the STAT line form `form` (0: the
// operation is printed as it is), its operation numbered in `ops`, the pool of the analysis
// object that will hold it; without a pool, in one pool that every test shares.
PlanLine planRow(SymTable& ops, int32_t id, int32_t pid, int64_t obj, std::string_view op, int64_t cnt = 1,
                 int64_t form = 7);
PlanLine planRow(int32_t id, int32_t pid, int64_t obj, std::string_view op, int64_t cnt = 1, int64_t form = 7);
SymTable& planTexts();
// Rows made in the shared pool, numbered anew in `ops`.
std::vector<PlanLine> rowsIn(SymTable& ops, std::vector<PlanLine> rows);

// ---- running programs ---------------------------------------------------------------------

// One run of a program to its end.
struct Invocation {
  std::string program;            // the file executed; empty: the built quantrel
  std::vector<std::string> argv;  // element 0 is the name the program sees
  std::string cwd;                // empty: the test's own
  std::string stdinFile = "/dev/null";
  std::vector<std::string> env;   // NAME=value set on top of the test's environment
  std::chrono::seconds limit{0};  // killed when it runs longer (0: no limit)
};
struct ProgramRun {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  bool timedOut = false;
  std::string out;
  std::string err;
  long maxRssKb = 0;  // the child's peak resident memory
};
// Runs the program with its standard output and error in files read back afterwards.
ProgramRun runProgram(const Invocation& inv);
// The built quantrel, by its absolute path, run with `args` in `cwd`.
ProgramRun runQuantrel(const std::string& cwd, const std::vector<std::string>& args,
                       const std::string& stdinFile = "/dev/null");

// Runs the driver in this process as a command-line run would, over `trace` with the
// options that ctx.profile holds: opens the trace (unless the test has handed ctx.profile
// its lines already), and parseNprint writes the report to a string sink; its answer in
// `usable`, and the report returned. ctx.profile has no output sink afterwards.
std::string runDriverInProcess(RunContext& ctx, const std::string& trace, bool& usable);
// The whole text report of the trace at `tracePath`, every section and all binds, after
// `configure` has set what else a test varies (the lines too: a source it puts in inData
// is read instead of the file); the parse time (the clock's) left out.
std::string fullTextReport(const std::string& tracePath, const std::function<void(ResProf&)>& configure);

// ---- a browser ----------------------------------------------------------------------------

// The path of an installed chromium, or "" (tests that need one are skipped without it).
std::string findChromium();
struct BrowserRun {
  int status = -1;
  std::string dom;  // the page after its scripts ran
  std::string log;  // the browser's messages (script errors and console output among them)
};
// Loads `url` in headless `chromium` with a throw-away profile in `scratch` and the
// browser's own network features off; `flags` are added to the usual ones. Throws when the
// browser does not finish within two minutes.
BrowserRun dumpDomInChromium(const std::string& chromium, const std::string& url, const TempDir& scratch,
                             const std::vector<std::string>& flags = {});

}  // namespace quantrel::test
