// Helpers shared by the tests: paths of fixtures and real traces, parsing a trace text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/resprof.h"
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

std::string dataPath(const std::string& name);       // tests/data/<name>
std::string sharedTrace(const std::string& name);    // ../shared/traces/<name>

// The real traces live in ../shared/traces/ beside the repository, not in it. A test that
// reads them starts with QUANTREL_NEED_SHARED_TRACES(): without the folder (a fresh clone
// alone) it is skipped with a message that names the folder. CI fails when the folder is
// missing, so that it never skips them.
bool sharedTracesPresent();
std::string missingSharedTracesMessage();
#define QUANTREL_NEED_SHARED_TRACES()                                             \
  do {                                                                           \
    if (!::quantrel::test::sharedTracesPresent())                                \
      GTEST_SKIP() << ::quantrel::test::missingSharedTracesMessage();            \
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

 private:
  std::string path_;
};

// The names of the real traces (*.trc) in ../shared/traces/, sorted.
std::vector<std::string> realTraceNames();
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

}  // namespace quantrel::test
