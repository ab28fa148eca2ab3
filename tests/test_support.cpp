/*
 * Test helpers for the quantrel suites: they locate fixture and shared trace files, build and
 * drive ResProf profiles in process, and run the quantrel binary or a headless Chromium as child
 * processes with captured output. Most text helpers are pure functions over report or trace text:
 * they split lines, read tables, links and anchors, pick the first session's lines and sum its
 * waits. runProgram is the single place that forks; runQuantrel and dumpDomInChromium fill an
 * Invocation and go through it. planTexts is one process-wide symbol table that the two-table
 * planRow and rowsIn depend on.
 */
#include "tests/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "app/run_driver.h"

// The process environment, read by runProgram so the child inherits every variable not overridden
// in Invocation::env.
extern char** environ;

namespace quantrel::test {

std::string dataPath(const std::string& name) { return std::string(QUANTREL_TEST_DATA) + "/" + name; }
std::string sharedTrace(const std::string& name) { return std::string(QUANTREL_SHARED_TRACES) + "/" + name; }

bool sharedTracesPresent() {
  std::error_code ec;
  // The error_code overload makes a missing or unreadable folder report false instead of throwing.
  return std::filesystem::is_directory(QUANTREL_SHARED_TRACES, ec);
}

std::string missingSharedTracesMessage() {
  std::error_code ec;
  // If canonicalising fails, the message falls back to the configured path exactly as given.
  const std::filesystem::path folder = std::filesystem::weakly_canonical(QUANTREL_SHARED_TRACES, ec);
  return "the folder of real traces " + (ec ? std::string(QUANTREL_SHARED_TRACES) : folder.string()) +
         " (../shared/traces beside the repository) is missing";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::unique_ptr<ResProf> makeResProf(bool frontEndDefaults) {
  auto rp = std::make_unique<ResProf>();
  if (frontEndDefaults) {
    rp->aggregate = true;
    rp->recognizeIdleEvents = true;
    // Front-end defaults mirror what the interactive front end sets; with false every field keeps
    // its ResProf default.
    rp->threshold = -1000;
    rp->sectionsToDisplay = {"all",        "summary", "flatprofile", "top5",      "callgraph",
                             "histograms", "objstat", "waitstat",    "statements"};
    rp->histogramMode = HistogramMode::Event;
  }
  return rp;
}

std::unique_ptr<ResProf> parseTrace(const std::string& text, bool frontEndDefaults) {
  auto rp = makeResProf(frontEndDefaults);
  rp->parseString(text);
  return rp;
}

void setForm(ResProf& rp, bool htmlForm) {
  rp.outputFormat = htmlForm ? "html" : "text";
  rp.lineBreak = htmlForm ? "<br>" : "";
}

bool StringSink::write(std::string_view bytes) {
  text.append(bytes);
  return true;
}

std::string captureOutput(ResProf& rp, const std::function<void()>& print) {
  StringSink sink;
  // The previous sink is restored after printing so the profile can be reused; outBuf is cleared
  // first so earlier buffered text does not leak into the capture, and pflush pushes what print
  // left in outBuf into the sink.
  OutputSink* saved = rp.outFile;
  rp.outFile = &sink;
  rp.outBuf.clear();
  print();
  rp.pflush();
  rp.outFile = saved;
  return std::move(sink.text);
}

std::string programOutput(const std::vector<std::string>& args) {
  const ProgramRun r = runQuantrel("", args);
  std::string shown = "quantrel";
  for (const std::string& a : args) shown += " '" + a + "'";
  // A non-zero exit records a test failure showing the quoted command line and stderr, but the
  // output is still returned.
  EXPECT_EQ(r.status, 0) << shown << "\n" << r.err;
  return r.out;
}

std::vector<std::string> linkTargets(const std::string& page, size_t from, size_t until) {
  std::vector<std::string> targets;
  const std::string marker = "<a href=\"#";
  // Only link starts before `until` count; a link may end past it. Each target is the text from
  // after "#" up to the next double quote.
  for (size_t at = page.find(marker, from); at != std::string::npos && at < until; at = page.find(marker, at + 1)) {
    size_t start = at + marker.size();
    targets.push_back(page.substr(start, page.find('"', start) - start));
  }
  return targets;
}

std::set<std::string> anchorsOf(const std::string& page) {
  std::set<std::string> names;
  const std::string marker = "<a name=";
  for (size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + 1)) {
    size_t start = at + marker.size();
    // The anchor name is taken raw up to the next '>', so any quotes around it stay in the result.
    names.insert(page.substr(start, page.find('>', start) - start));
  }
  return names;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::vector<std::string> traceLines(const std::string& text) {
  std::vector<std::string> out = splitLines(text);
  for (std::string& line : out)
    if (!line.empty() && line.back() == '\r') line.pop_back();
  return out;
}

std::map<std::string, std::vector<std::string>> textTables(const std::string& section) {
  std::map<std::string, std::vector<std::string>> tables;
  const std::vector<std::string> lines = splitLines(section);
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    // A table heading is a non-empty line preceded by an empty line and underlined by dashes of
    // exactly its length; starting at i = 1 means the first line can never be a heading. Example:
    // "", "Totals", "------", "a", "b", "" gives tables["Totals"] = {"a", "b"}. Rows run until the
    // next empty line, and a repeated heading appends to the same entry.
    if (!lines[i - 1].empty() || lines[i].empty() || lines[i + 1] != std::string(lines[i].size(), '-')) continue;
    std::vector<std::string>& rows = tables[lines[i]];
    for (size_t j = i + 2; j < lines.size() && !lines[j].empty(); ++j) rows.push_back(lines[j]);
  }
  return tables;
}

int64_t countOf(std::string_view text) {
  std::string digits;
  for (char c : text)
    if (c != ',') digits += c;
  // Thousands separators are dropped before parsing, so "1,234" gives 1234; stoll throws if no
  // digits remain.
  return std::stoll(digits);
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quantrel-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so tmpl then holds the created folder's name.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Removal errors are swallowed so a destructor never throws.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& rel, const std::string& content) const {
  const std::string path = *this / rel;
  writeFile(path, content);
  return path;
}

std::vector<std::string> realTraceNames() {
  std::vector<std::string> names;
  // directory_iterator throws when the shared folder is missing; callers check sharedTracesPresent
  // first. Names are sorted so test order is stable.
  for (const auto& e : std::filesystem::directory_iterator(sharedTrace("")))
    if (e.path().extension() == ".trc") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> realAndFixtureTracePaths() {
  std::vector<std::string> files;
  for (const std::string& name : realTraceNames()) files.push_back(sharedTrace(name));
  // Fixture traces follow the shared ones in directory order, unsorted.
  for (const auto& e : std::filesystem::directory_iterator(dataPath("")))
    if (e.path().extension() == ".trc") files.push_back(e.path().string());
  return files;
}

std::vector<StatementText> statementTexts(const std::vector<std::string>& lines) {
  std::vector<StatementText> texts;
  StatementText current;
  bool inText = false;
  for (const std::string& line : lines) {
    // Collects the statement texts between each "PARSING IN CURSOR #" line and its "END OF STMT";
    // a statement left open at the end of input is dropped, and a new PARSING line restarts the
    // current one.
    if (inText && line == "END OF STMT") {
      texts.push_back(std::move(current));
      inText = false;
    } else if (inText) {
      // text joins the lines with '\n' and keeps no trailing newline; lines keeps them separately.
      current.text += (current.text.empty() ? "" : "\n") + line;
      current.lines.push_back(line);
    } else if (line.starts_with("PARSING IN CURSOR #")) {
      current = StatementText{};
      inText = true;
    }
  }
  return texts;
}

// The views point into s, so s must outlive the result; runs of whitespace never give empty words.
std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> w;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) w.push_back(s.substr(i, j - i));
    i = j;
  }
  return w;
}

// Lets GoogleTest print WaitTotals values in failure messages.
void PrintTo(const WaitTotals& t, std::ostream* os) { *os << "{ela " << t.ela << ", count " << t.count << "}"; }

namespace {
// The string must be strictly longer than the prefix, so a line equal to the prefix alone does not
// match.
bool startsWith(std::string_view s, std::string_view p) { return s.size() > p.size() && s.substr(0, p.size()) == p; }
}  // namespace

std::string sessionIdOf(std::string_view line) {
  if (startsWith(line, "*** SESSION ID:")) {
    // 15 is the length of "*** SESSION ID:"; the first word after it, with its first and last
    // characters stripped, is the id.
    auto w = words(line.substr(15));
    if (w.empty() || w[0].size() < 2) return "";
    return std::string(w[0].substr(1, w[0].size() - 2));  // "(12.345)" -> "12.345"
  }
  if (startsWith(line, "*** [ Unix process pid: ")) {
    auto w = words(line);
    // Lines with fewer than seven words give no id; otherwise the sixth word is the id.
    if (w.size() < 7) return "";
    return std::string(w[5]);
  }
  return "";
}

WaitsByEvent firstSessionWaits(const std::string& text) {
  WaitsByEvent out;
  std::string first;
  // Lines before any session marker count as part of the first session; a marker with another id
  // switches reading off until the first id returns.
  bool inSession = true;
  for (const std::string& line : traceLines(text)) {
    const std::string sid = sessionIdOf(line);
    if (!sid.empty()) {
      if (first.empty()) first = sid;
      inSession = sid == first;
      continue;
    }
    if (!inSession || !startsWith(line, "WAIT #")) continue;

    // nam='<event>' ela= <time> ...
    size_t n = line.find(" nam='");
    size_t e = line.find("' ela= ");
    // The event name lies between " nam='" and "' ela= "; e < n + 6 rejects a line where the
    // closing marker comes before the name can start.
    if (n == std::string::npos || e == std::string::npos || e < n + 6) {
      ADD_FAILURE() << "unreadable WAIT line: " << line;
      continue;
    }
    std::string ela = line.substr(e + 7);
    ela = ela.substr(0, ela.find(' '));
    // Example: "WAIT #5: nam='db read' ela= 120 p1=0" adds 120 to out["db read"].ela and 1 to its
    // count; ela is the token up to the next space.
    WaitTotals& t = out[line.substr(n + 6, e - n - 6)];
    t.ela += std::stoll(ela);
    t.count += 1;
  }
  return out;
}

std::vector<std::string> firstSessionLines(const std::string& text) {
  std::vector<std::string> out;
  std::string first;
  bool inSession = true;
  for (std::string& line : traceLines(text)) {
    const std::string sid = sessionIdOf(line);
    if (!sid.empty()) {
      if (first.empty()) first = sid;
      inSession = sid == first;
      continue;
    }
    // Lines are moved out of the temporary vector from traceLines; session marker lines themselves
    // are never kept.
    if (inSession) out.push_back(std::move(line));
  }
  return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // Missing parent folders are created first so callers can name nested paths under a TempDir.
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string printed(ResProf& rp, const std::function<void()>& print) {
  rp.outBuf.clear();
  print();
  // Unlike captureOutput, nothing is flushed to outFile: the text is taken straight from outBuf,
  // which is left empty.
  return std::exchange(rp.outBuf, std::string());
}

std::string contentsOf(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[65536];
  // Reads from the start after flushing and rewinding, so a file the caller has been writing to
  // can be read back whole.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  return out;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

size_t occurrences(std::string_view text, std::string_view part) {
  size_t n = 0;
  // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::vector<std::string> withEachNumberReplaced(const std::string& line, const std::vector<std::string_view>& values) {
  std::vector<std::string> forms;
  for (size_t i = 0; i < line.size();) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < line.size() && std::isdigit(static_cast<unsigned char>(line[j]))) ++j;
    // Each maximal run of digits is replaced, one run at a time, by every value. Example: "a12 b3"
    // with {"x"} gives "ax b3", then "a12 bx".
    for (std::string_view v : values) forms.push_back(line.substr(0, i) + std::string(v) + line.substr(j));
    i = j;
  }
  return forms;
}

WLine waitLine(std::string_view nam, int64_t ela, std::string_view p1, std::string_view p2, std::string_view p3,
               int64_t obj) {
  WLine w;
  // Cursor "5" is fixed; tim is left at its default.
  w.cursor = "5";
  w.nam = nam;
  w.ela = ela;
  w.p1 = p1;
  w.p2 = p2;
  w.p3 = p3;
  w.obj = obj;
  return w;
}

WRecord waitRecord(int64_t ela, int32_t count, int64_t minEla, int64_t maxEla) {
  WRecord w;
  w.ela = ela;
  w.count = count;
  w.minEla = minEla;
  w.maxEla = maxEla;
  return w;
}

SymTable& planTexts() {
  // One table shared by every test in the process; PlanLine::op ids from the one-argument-shorter
  // planRow refer to names stored here.
  static SymTable texts;
  return texts;
}

PlanLine planRow(SymTable& ops, int32_t id, int32_t pid, int64_t obj, std::string_view op, int64_t cnt, int64_t form) {
  PlanLine l;
  l.id = id;
  l.pid = pid;
  l.obj = obj;
  l.op = ops.intern(op);
  l.set(PlanLine::Cnt, cnt);
  // form is narrowed to int8_t, so only small version numbers survive unchanged.
  l.statVersion = static_cast<int8_t>(form);
  return l;
}

PlanLine planRow(int32_t id, int32_t pid, int64_t obj, std::string_view op, int64_t cnt, int64_t form) {
  return planRow(planTexts(), id, pid, obj, op, cnt, form);
}

std::vector<PlanLine> rowsIn(SymTable& ops, std::vector<PlanLine> rows) {
  // Ops made against planTexts are re-interned into ops by name, so the rows' ids become valid in
  // that table.
  for (PlanLine& l : rows) l.op = ops.intern(planTexts().name(l.op));
  return rows;
}

namespace {

// A fresh file for a child's output; its name in `name`.
int scratchFile(std::string& name) {
  // mkstemp both creates and opens the file; the caller owns the descriptor and must unlink the
  // name.
  std::string tmpl = (std::filesystem::temp_directory_path() / "quantrel-test-io-XXXXXX").string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  name = tmpl;
  return fd;
}

}  // namespace

ProgramRun runProgram(const Invocation& inv) {
  // An empty program path runs the quantrel binary.
  const std::string program = inv.program.empty() ? std::string(QUANTREL_BINARY) : inv.program;
  // Everything the child needs is built before the fork: between fork and exec only
  // async-signal-safe calls are allowed, as the tests may run threads.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view var(*e);
    const bool replaced = std::any_of(inv.env.begin(), inv.env.end(), [&](const std::string& set) {
      const size_t eq = set.find('=');
      // An inherited variable is dropped when some override begins with the same "NAME=";
      // overrides without '=' never replace anything but are still appended.
      return eq != std::string::npos && var.starts_with(std::string_view(set).substr(0, eq + 1));
    });
    if (!replaced) env.emplace_back(var);
  }
  env.insert(env.end(), inv.env.begin(), inv.env.end());
  std::vector<char*> argv, envp;
  // argv and envp point into inv.argv and env, which must stay unchanged until execve.
  for (const std::string& a : inv.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string outName, errName;
  const int outFd = scratchFile(outName);
  const int errFd = scratchFile(errName);
  const int inFd = ::open(inv.stdinFile.c_str(), O_RDONLY);
  if (inFd < 0) throw std::runtime_error("cannot open " + inv.stdinFile);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Exit code 126 means chdir failed in the child, 127 that execve failed.
    if (!inv.cwd.empty() && ::chdir(inv.cwd.c_str()) != 0) ::_exit(126);
    ::dup2(inFd, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(inFd);
  ::close(outFd);
  ::close(errFd);
  // The descriptors are closed before a fork failure is reported so none leak.
  if (pid < 0) throw std::runtime_error("fork failed");

  ProgramRun run;
  int st = 0;
  rusage usage{};
  const auto deadline = std::chrono::steady_clock::now() + inv.limit;
  for (;;) {
    // With a positive limit the child is polled every 20 ms and killed with SIGKILL at the
    // deadline; otherwise wait4 blocks until it exits. EINTR just retries.
    const pid_t r = ::wait4(pid, &st, inv.limit.count() > 0 ? WNOHANG : 0, &usage);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) throw std::runtime_error("wait4 failed");
    if (r == 0 && std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      run.timedOut = true;
      while (::wait4(pid, &st, 0, &usage) < 0 && errno == EINTR) continue;
      break;
    }
    if (r == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A killed child reports 128 plus the signal number, as shells do; a timed-out run ends with
  // SIGKILL, giving 137.
  run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  run.maxRssKb = usage.ru_maxrss;
  // Output is read only after the child has been reaped, so both files are complete.
  run.out = readFile(outName);
  run.err = readFile(errName);
  ::unlink(outName.c_str());
  ::unlink(errName.c_str());
  return run;
}

ProgramRun runQuantrel(const std::string& cwd, const std::vector<std::string>& args, const std::string& stdinFile) {
  Invocation inv;
  inv.argv = {QUANTREL_BINARY};
  inv.argv.insert(inv.argv.end(), args.begin(), args.end());
  inv.cwd = cwd;
  inv.stdinFile = stdinFile;
  return runProgram(inv);
}

std::string runDriverInProcess(RunContext& ctx, const std::string& trace, bool& usable) {
  ResProf& rp = *ctx.profile;
  ctx.inputName = trace;
  // A profile that already has input data is not reopened.
  if (!rp.inData) openInputFile(rp, trace);
  StringSink sink;
  rp.outFile = &sink;
  usable = parseNprint(ctx, rp, trace);
  // outFile is reset because the sink dies when this returns; the earlier outFile is not restored.
  rp.outFile = nullptr;
  return std::move(sink.text);
}

std::string fullTextReport(const std::string& tracePath, const std::function<void(ResProf&)>& configure) {
  RunContext ctx;
  ctx.profile = makeResProf();
  ResProf& rp = *ctx.profile;
  setForm(rp, false);
  // maxBinds and the text form are set before configure so a test can override them.
  rp.maxBinds = -1;
  configure(rp);
  bool usable = false;
  std::string text = runDriverInProcess(ctx, tracePath, usable);
  for (size_t at = text.find("Time spent for parsing trace file:"); at != std::string::npos;
       at = text.find("Time spent for parsing trace file:", at + 1))
    text.erase(at, text.find('\n', at) - at);
  return text;
}

std::string findChromium() {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // Names are tried in order, each across the whole PATH, so an earlier name anywhere wins over a
  // later one; an empty PATH entry means the current folder, and "/usr/bin:/bin" is used when PATH
  // is unset.
  for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
    for (size_t start = 0; start <= dirs.size();) {
      const size_t colon = std::min(dirs.find(':', start), dirs.size());
      const std::string dir = dirs.substr(start, colon - start);
      const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      start = colon + 1;
    }
  }
  return "";
}

BrowserRun dumpDomInChromium(const std::string& chromium, const std::string& url, const TempDir& scratch,
                             const std::vector<std::string>& flags) {
  Invocation inv;
  inv.program = chromium;
  inv.argv = {chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"};
  // No first-run pages, background fetches or updates: the page alone is loaded.
  for (const char* quiet :
       {"--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"})
    inv.argv.emplace_back(quiet);
  // Script errors and console messages reach standard error, where the tests look for them.
  inv.argv.insert(inv.argv.end(), {"--enable-logging=stderr", "--v=0", "--user-data-dir=" + scratch / "profile"});
  // Caller flags come after the defaults and before --dump-dom, which must be followed by the URL.
  inv.argv.insert(inv.argv.end(), flags.begin(), flags.end());
  inv.argv.insert(inv.argv.end(), {"--dump-dom", url});
  inv.cwd = scratch.path();
  // The browser keeps what it stores of its own (caches, keys) under the scratch folder.
  inv.env = {"HOME=" + scratch.path()};
  inv.limit = std::chrono::seconds(120);
  const ProgramRun r = runProgram(inv);
  // A timeout throws with the browser's stderr; any other exit status is returned for the test to
  // judge.
  if (r.timedOut) throw std::runtime_error("chromium did not finish in time: " + r.err);
  return BrowserRun{r.status, r.out, r.err};
}

// A text view as where it points and how long it is: two records agree only when their
// texts are the same bytes of the line.
namespace {

// Renders a view as "[offset+length]text" relative to the line, "(empty)" when empty, or flagged
// when it does not lie inside the line, so comparing two descriptions also checks where each view
// points.
std::string where(std::string_view v, std::string_view line) {
  std::ostringstream os;
  if (v.empty()) {
    os << "(empty)";
  } else if (v.data() >= line.data() && v.data() + v.size() <= line.data() + line.size()) {
    os << "[" << (v.data() - line.data()) << "+" << v.size() << "]" << v;
  } else {
    os << "(outside the line)" << v;
  }
  return os.str();
}

// Every field of a record, with its views placed in the line, in one printable text.
}  // namespace

// Fields are printed in a fixed order so two records from one line compare as equal text only when
// every field and view position agrees.
std::string describe(const PEFLine& l, std::string_view t) {
  std::ostringstream os;
  os << where(l.cursor, t) << " c=" << l.c << " e=" << l.e << " p=" << l.p << " cr=" << l.cr << " cu=" << l.cu
     << " mis=" << l.mis << " r=" << l.r << " dep=" << l.dep << " og=" << l.og << " plh=" << l.plh << " tim=" << l.tim;
  return os.str();
}
std::string describe(const WLine& l, std::string_view t) {
  std::ostringstream os;
  os << where(l.cursor, t) << " nam=" << where(l.nam, t) << " ela=" << l.ela << " p1=" << where(l.p1, t)
     << " p2=" << where(l.p2, t) << " p3=" << where(l.p3, t) << " obj=" << l.obj << " tim=" << l.tim;
  return os.str();
}
std::string describe(const STATLine& l, std::string_view t) {
  std::ostringstream os;
  os << where(l.cursor, t) << " id=" << l.id << " cnt=" << l.cnt << " pid=" << l.pid << " pos=" << l.pos
     << " obj=" << l.obj << " op=" << where(l.op, t) << " cr=" << l.cr << " pr=" << l.pr << " pw=" << l.pw
     << " str=" << l.str << " time=" << l.time << " cost=" << l.cost << " size=" << l.size << " card=" << l.card
     << " v=" << l.statVersion;
  return os.str();
}
std::string describe(const PICLine& l, std::string_view t) {
  std::ostringstream os;
  os << where(l.cursor, t) << " len=" << l.len << " dep=" << l.dep << " uid=" << l.uid << " oct=" << l.oct
     << " lid=" << l.lid << " tim=" << l.tim << " hv=" << where(l.hv, t) << " ad=" << where(l.ad, t)
     << " sqlid=" << where(l.sqlid, t);
  return os.str();
}

}  // namespace quantrel::test
