// bench_reader: times the trace reader over one file, each measurement on its own pass over
// the file (a regular file is read ahead on a thread of its own, as the program reads it):
//   memchr    read(2) in 1 MiB blocks and a bare memchr line split (the floor to compare with)
//   split     the line split of LocalLines
//   parsers   the split plus the line-kind parsers, chosen by the line prefix in the order
//             the trace reader tries them, without processing the records
//   analysis  the whole analysis: ResProf::parse10046 with the front end's defaults
//   kinds     the whole analysis line by line, with the time of each line (CPU time-stamp
//             counter) summed by line kind and scaled to the CPU time of the run
//   shape     not a timing: what the trace holds (the mix of line kinds, bytes per line,
//             statement headers and distinct hash values) and what the analysis made of it
//             (statements after the aggregate fold, plans, bind lists, events)
// Each prints "<name>: X MB/s" (MB = 2^20 bytes, wall-clock time), the rate by CPU time and
// details, and at the end the peak resident set size of the process.
//
// Usage: bench_reader [--only memchr|split|parsers|analysis|kinds|shape] FILE
#include <fcntl.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/resprof.h"
#include "app/local_lines.h"

using quantrel::LocalLines;
using quantrel::ResProf;

namespace {

constexpr double kMB = 1024.0 * 1024.0;

double cpuSeconds(int who = RUSAGE_SELF) {
  rusage ru{};
  getrusage(who, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

long peakRssKb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;  // kilobytes on Linux
}

class Timer {
 public:
  Timer() : wall0_(std::chrono::steady_clock::now()), cpu0_(cpuSeconds()) {}
  double wall() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0_).count(); }
  double cpu() const { return cpuSeconds() - cpu0_; }

 private:
  std::chrono::steady_clock::time_point wall0_;
  double cpu0_;
};

void report(const char* name, uint64_t bytes, const Timer& t, const std::string& details) {
  double wall = t.wall(), cpu = t.cpu();
  double mb = static_cast<double>(bytes) / kMB;
  // CPU time says more than wall time on a machine that others are using.
  std::printf("%s: %.0f MB/s (cpu %.0f MB/s; %.1f MB in %.3f s, cpu %.3f s%s%s)\n", name, wall > 0 ? mb / wall : 0.0,
              cpu > 0 ? mb / cpu : 0.0, mb, wall, cpu, details.empty() ? "" : "; ", details.c_str());
  std::fflush(stdout);
}

// ---- memchr: the floor --------------------------------------------------------------

void benchMemchr(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    std::printf("memchr: failed: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return;
  }
  Timer t;
  std::vector<char> buf(size_t{1} << 20);
  uint64_t lines = 0, bytes = 0;
  size_t keep = 0;  // bytes of an unfinished line carried to the front of the buffer
  for (;;) {
    ssize_t n = ::read(fd, buf.data() + keep, buf.size() - keep);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::printf("memchr: failed: read error: %s\n", std::strerror(errno));
      ::close(fd);
      return;
    }
    if (n == 0) break;
    bytes += static_cast<uint64_t>(n);
    const char* p = buf.data();
    const char* end = buf.data() + keep + static_cast<size_t>(n);
    while (const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) {
      ++lines;
      p = nl + 1;
    }
    size_t from = static_cast<size_t>(p - buf.data());
    keep = static_cast<size_t>(end - p);
    if (keep == buf.size()) buf.resize(buf.size() * 2);  // a line longer than the buffer
    std::memmove(buf.data(), buf.data() + from, keep);
  }
  if (keep > 0) ++lines;
  ::close(fd);
  report("memchr", bytes, t, std::to_string(lines) + " lines");
}

// ---- split: LocalLines --------------------------------------------------------------

void benchSplit(const std::string& path, uint64_t fileSize) {
  try {
    Timer t;
    LocalLines in = LocalLines::openFile(path);
    uint64_t lines = 0, bytes = 0;
    std::string_view line;
    while (in.next(line)) {
      ++lines;
      bytes += line.size() + 1;
    }
    in.close();
    std::string details = std::to_string(lines) + " lines";
    // The last line may lack its '\n'; anything else means lines were lost.
    if (bytes != fileSize && bytes != fileSize + 1)
      details += "; WARNING: the lines hold " + std::to_string(bytes) + " of " + std::to_string(fileSize) + " bytes";
    report("split", fileSize, t, details);
  } catch (const std::exception& e) {
    std::printf("split: failed: %s\n", e.what());
  }
}

// ---- parsers: split plus the line-kind parsers --------------------------------------

struct KindCounts {
  uint64_t lines = 0, call = 0, wait = 0, stat = 0, pic = 0, parseError = 0, error = 0, lob = 0, bind = 0, other = 0,
           unparsable = 0;
  int64_t sink = 0;  // keeps the parsed values alive
};

// A prefix compare the compiler unrolls (the literal's size is a constant); a call to
// memcmp costs more than the few bytes it compares.
template <size_t N>
inline bool samePrefix(const char* s, const char (&p)[N]) {
  for (size_t i = 0; i < N - 1; ++i)
    if (s[i] != p[i]) return false;
  return true;
}
// "Begins with P": longer than P and starts with it.
template <size_t N>
inline bool begins(std::string_view line, const char (&p)[N]) {
  return line.size() > N - 1 && samePrefix(line.data(), p);
}
template <size_t N>
inline bool startsAtLeast(std::string_view line, const char (&p)[N], size_t minLen) {
  return line.size() >= minLen && line.size() >= N - 1 && samePrefix(line.data(), p);
}

// Whether the line holds " avl=" anywhere. 'v' is rare in trace lines, blanks are not, so
// the scan jumps from 'v' to 'v'.
inline bool hasAvl(std::string_view line) {
  if (line.size() < 5) return false;
  const char* b = line.data();
  const char* last = b + line.size() - 2;  // a 'v' needs two characters after it
  for (const char* s = b + 2; s < last;) {
    const char* v = static_cast<const char*>(std::memchr(s, 'v', static_cast<size_t>(last - s)));
    if (!v) return false;
    if (v[-2] == ' ' && v[-1] == 'a' && v[1] == 'l' && v[2] == '=') return true;
    s = v + 1;
  }
  return false;
}

// The recognition of the trace reader (with bind capture on), calling the parser of each
// line kind that has one. The tests are made in the reader's order; switching on the first
// character only skips tests that cannot match. Block states are left out: they only
// decide what a text or bind line is, which costs the same tests.
void classify(ResProf& rp, std::string_view line, KindCounts& k) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  ++k.lines;
  if (line.empty()) {
    ++k.other;
    return;
  }
  auto pef = [&](size_t skip) {
    quantrel::PEFLine l = rp.parsePEF(line.substr(skip));
    ++k.call;
    if (l.cursor == quantrel::kNA) ++k.unparsable;
    k.sink += l.tim + l.e;
  };
  // The kinds tried before the " avl=" search: prefixes with distinct first characters.
  switch (line[0]) {
    case 'P':
      if (begins(line, "PARSE #")) return pef(7);
      break;
    case 'E':
      if (begins(line, "EXEC #")) return pef(6);
      break;
    case 'U':
      if (begins(line, "UNMAP #")) return pef(7);
      break;
    case 'S':
      if (begins(line, "SORT UNMAP #")) return pef(12);
      break;
    case 'R':
      if (begins(line, "RPC EXEC:") || startsAtLeast(line, "RPC BINDS:", 10)) {
        ++k.other;
        return;
      }
      break;
    case 'F':
      if (begins(line, "FETCH #")) return pef(7);
      break;
    case 'L':
      if (begins(line, "LOBREAD:")) {
        quantrel::LOBLine l = rp.parseLOB(line);
        ++k.lob;
        if (l.cursor == quantrel::kNA) ++k.unparsable;
        k.sink += l.tim;
        return;
      }
      break;
    case 'W':
      if (begins(line, "WAIT #")) {
        quantrel::WLine w = rp.parseWAIT(line.substr(6));
        ++k.wait;
        if (w.cursor == quantrel::kNA) ++k.unparsable;
        k.sink += w.ela + static_cast<int64_t>(w.nam.size());
        return;
      }
      break;
    case 'B':
      if (begins(line, "BINDS #")) {
        ++k.bind;
        return;
      }
      break;
    case ' ':
      if (begins(line, " bind ") || begins(line, " Bind#") || line == "  No oacdef for this bind." ||
          begins(line, "  oacdty=")) {
        ++k.bind;
        return;
      }
      break;
    default: break;
  }
  // The " avl=" search, then the kinds the reader tries after it, in its order.
  if (hasAvl(line) || startsAtLeast(line, "   value=", 9) || startsAtLeast(line, "  value=", 8)) {
    ++k.bind;
  } else if (begins(line, "XCTEND ")) {
    ++k.other;
  } else if (begins(line, "ERROR #")) {
    quantrel::ERRORLine e = rp.parseERROR(line.substr(7));
    ++k.error;
    if (e.cursor == quantrel::kNA) ++k.unparsable;
    k.sink += e.err;
  } else if (startsAtLeast(line, "STAT #", 8)) {
    quantrel::STATLine s = rp.parseSTAT(line.substr(6));
    ++k.stat;
    if (s.cursor == quantrel::kNA) ++k.unparsable;
    k.sink += s.cnt + s.id;
  } else if (begins(line, "PARSE ERROR #")) {
    quantrel::PELine p = rp.parsePE(line.substr(13));
    ++k.parseError;
    if (p.cursor == quantrel::kNA) ++k.unparsable;
    k.sink += p.err;
  } else if (begins(line, "PARSING IN CURSOR #")) {
    quantrel::PICLine p = rp.parsePIC(line.substr(19));
    ++k.pic;
    if (p.cursor == quantrel::kNA) ++k.unparsable;
    k.sink += p.tim + static_cast<int64_t>(p.hv.size());
  } else {
    ++k.other;  // texts, header and session lines, CLOSE lines
  }
}

void benchParsers(const std::string& path, uint64_t fileSize) {
  try {
    ResProf rp;
    KindCounts k;
    Timer t;
    LocalLines in = LocalLines::openFile(path);
    std::string_view line;
    while (in.next(line)) classify(rp, line, k);
    in.close();
    char details[512];
    std::snprintf(details, sizeof details,
                  "%llu lines: %llu calls, %llu waits, %llu stat, %llu pic, %llu binds, %llu errors, "
                  "%llu parse errors, %llu lob, %llu other; unparsable %llu; sink %lld",
                  static_cast<unsigned long long>(k.lines), static_cast<unsigned long long>(k.call),
                  static_cast<unsigned long long>(k.wait), static_cast<unsigned long long>(k.stat),
                  static_cast<unsigned long long>(k.pic), static_cast<unsigned long long>(k.bind),
                  static_cast<unsigned long long>(k.error), static_cast<unsigned long long>(k.parseError),
                  static_cast<unsigned long long>(k.lob), static_cast<unsigned long long>(k.other),
                  static_cast<unsigned long long>(k.unparsable), static_cast<long long>(k.sink));
    report("parsers", fileSize, t, details);
  } catch (const std::exception& e) {
    std::printf("parsers: failed: %s\n", e.what());
  }
}

// The front end's defaults for a command-line run (HTML report).
void setDefaults(ResProf& rp) {
  rp.aggregate = true;
  rp.recognizeIdleEvents = true;
  rp.sectionsToDisplay = {"all",        "summary", "flatprofile", "top5",      "callgraph",
                          "histograms", "objstat", "waitstat",    "statements"};
  rp.histogramMode = quantrel::HistogramMode::Event;
}

// ---- analysis: the whole parse ------------------------------------------------------

void benchAnalysis(const std::string& path, uint64_t fileSize) {
  auto rp = std::make_unique<ResProf>();
  setDefaults(*rp);
  try {
    Timer t;
    rp->inData = std::make_unique<LocalLines>(LocalLines::openFile(path));
    rp->parse10046(path);
    char details[512];
    std::snprintf(details, sizeof details,
                  "%d lines, %d processed, %d skipped, %zu bad; %zu statements, %zu bind sets, "
                  "%zu interned texts",
                  rp->lineNo, rp->linesProcessed, rp->skippedLines, rp->badLineNumbers.size(), rp->statements.size(),
                  rp->bindSets.size(), rp->syms.size());
    report("analysis", fileSize, t, details);
  } catch (const std::exception& e) {
    std::printf("analysis: failed at line %d: %s\n", rp->lineNo, e.what());
  }
}

// ---- kinds: the analysis timed per line kind ----------------------------------------

// A cheap clock for timing single lines: the time-stamp counter where there is one.
inline uint64_t ticksNow() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

// One function per line kind, never inlined, that hands the line to the reader: under
// callgrind each one's inclusive cost is the instructions that its kind takes.
template <int K>
__attribute__((noinline)) void handleKind(ResProf& rp, std::string_view line) {
  rp.handleLine(line);
}
template <int... K>
constexpr auto kindHandlers(std::integer_sequence<int, K...>) {
  return std::array<void (*)(ResProf&, std::string_view), sizeof...(K)>{&handleKind<K>...};
}

void benchKinds(const std::string& path, uint64_t fileSize) {
  enum {
    kWait,
    kStat,
    kFetch,
    kExec,
    kParse,
    kHeader,
    kEnd,
    kText,
    kClose,
    kBinds,
    kBindLine,
    kXctend,
    kEmpty,
    kOther,
    kFinal,
    kN
  };
  static const char* const names[kN] = {
      "WAIT",  "STAT",       "FETCH",  "EXEC",  "PARSE", "statement header", "END OF STMT", "statement text", "CLOSE",
      "BINDS", "bind lines", "XCTEND", "empty", "other", "end of trace"};
  uint64_t ticks[kN] = {}, count[kN] = {};
  static constexpr auto handlers = kindHandlers(std::make_integer_sequence<int, kN>());
  auto rp = std::make_unique<ResProf>();
  setDefaults(*rp);
  try {
    Timer t;
    const double threadCpu0 = cpuSeconds(RUSAGE_THREAD);
    LocalLines in = LocalLines::openFile(path);
    rp->beginParse();
    uint64_t t0 = ticksNow();
    // In runs, as the reader takes them, with the records of their lines parsed ahead.
    quantrel::LineRun run;
    auto timeLine = [&](std::string_view line) {
      int k;
      if (rp->rd.inStmtText && !line.starts_with("WAIT #")) k = line == "END OF STMT" ? kEnd : kText;
      else if (line.empty()) k = kEmpty;
      else if (line.starts_with("WAIT #")) k = kWait;
      else if (line.starts_with("STAT #")) k = kStat;
      else if (line.starts_with("FETCH #")) k = kFetch;
      else if (line.starts_with("EXEC #")) k = kExec;
      else if (line.starts_with("PARSE #")) k = kParse;
      else if (line.starts_with("PARSING IN CURSOR #")) k = kHeader;
      else if (line.starts_with("CLOSE #")) k = kClose;
      else if (line.starts_with("BINDS #")) k = kBinds;
      else if (line.starts_with(" Bind#") || line.starts_with("  oacdty=") || line.starts_with("  oacflg=") ||
               line.starts_with("  kxsbbbfp=") || line.starts_with("  value="))
        k = kBindLine;
      else if (line.starts_with("XCTEND ")) k = kXctend;
      else k = kOther;
      handlers[static_cast<size_t>(k)](*rp, line);
      uint64_t t1 = ticksNow();
      ticks[k] += t1 - t0;
      ++count[k];
      t0 = t1;
    };
    while (in.nextRun(run)) {
      rp->preparedLines.reset(run.prepared);
      quantrel::forEachLine(run, timeLine);
    }
    rp->preparedLines.reset(nullptr);
    in.close();
    rp->doFinalCalculations();
    ticks[kFinal] += ticksNow() - t0;
    count[kFinal] = 1;
    // Scaled to this thread's CPU time: on a busy machine the wall-clock time also counts
    // the time the process waited for a core, and the process's CPU time also counts the
    // reader thread's, which the lines timed here do not wait for.
    double wall = t.wall(), cpu = cpuSeconds(RUSAGE_THREAD) - threadCpu0;
    uint64_t total = 0, lines = 0;
    for (int k = 0; k < kN; ++k) total += ticks[k];
    for (int k = 0; k < kFinal; ++k) lines += count[k];
    std::printf(
        "kinds: %.0f MB/s (cpu %.0f MB/s); the analysis thread's cpu %.3f s for %llu lines, %.1f ns per line; "
        "each kind's time below is its share of the time-stamp counter scaled to that CPU time (classifying "
        "and timing included)\n",
        static_cast<double>(fileSize) / kMB / wall, static_cast<double>(fileSize) / kMB / cpu, cpu,
        static_cast<unsigned long long>(lines), cpu * 1e9 / static_cast<double>(lines));
    for (int k = 0; k < kN; ++k) {
      if (count[k] == 0) continue;
      double secs = cpu * static_cast<double>(ticks[k]) / static_cast<double>(total);
      std::printf("kinds:   %-16s %10llu lines %6.1f%% of lines %8.0f ns per line %7.3f s (%4.1f%%)\n", names[k],
                  static_cast<unsigned long long>(count[k]),
                  100.0 * static_cast<double>(count[k]) / static_cast<double>(lines),
                  secs * 1e9 / static_cast<double>(count[k]), secs, 100.0 * secs / cpu);
    }
  } catch (const std::exception& e) {
    std::printf("kinds: failed at line %d: %s\n", rp->lineNo, e.what());
  }
}

// ---- shape: what the trace holds ----------------------------------------------------

void benchShape(const std::string& path) {
  // Line kinds by their prefix; bind lines are the lines of a BINDS block after its header.
  static const char* const kinds[] = {"WAIT #",      "STAT #",  "FETCH #", "EXEC #",  "PARSE #", "PARSING IN CURSOR #",
                                      "END OF STMT", "CLOSE #", "BINDS #", "XCTEND ", "ERROR #", "*** "};
  constexpr size_t nk = std::size(kinds);
  uint64_t count[nk + 3] = {};  // + bind lines, empty lines, other (texts, header)
  uint64_t lines = 0, bytes = 0;
  std::unordered_set<std::string> hvs, values;
  try {
    LocalLines in = LocalLines::openFile(path);
    std::string_view line;
    while (in.next(line)) {
      ++lines;
      bytes += line.size() + 1;
      size_t k = 0;
      while (k < nk && !line.starts_with(kinds[k])) ++k;
      if (k == nk) {
        if (line.empty()) k = nk + 1;
        else if (line.starts_with(" Bind#") || line.starts_with("  oacdty=") || line.starts_with("  oacflg=") ||
                 line.starts_with("  kxsbbbfp=") || line.starts_with("  value="))
          k = nk;
        else k = nk + 2;
      }
      ++count[k];
      if (k == 5) {
        size_t at = line.find(" hv=");
        if (at != std::string_view::npos) hvs.emplace(line.substr(at + 4, line.find(' ', at + 4) - at - 4));
      } else if (k == nk && line.starts_with("  value=")) {
        values.emplace(line.substr(8));
      }
    }
    in.close();
  } catch (const std::exception& e) {
    std::printf("shape: failed: %s\n", e.what());
    return;
  }
  auto pct = [lines](uint64_t n) { return lines ? 100.0 * static_cast<double>(n) / static_cast<double>(lines) : 0.0; };
  std::printf("shape: %llu lines, %.1f bytes per line\n", static_cast<unsigned long long>(lines),
              lines ? static_cast<double>(bytes) / static_cast<double>(lines) : 0.0);
  std::printf("shape: line kinds:");
  static const char* const names[] = {"WAIT",   "STAT",        "FETCH",      "EXEC",  "PARSE",
                                      "header", "END OF STMT", "CLOSE",      "BINDS", "XCTEND",
                                      "ERROR",  "***",         "bind lines", "empty", "other"};
  for (size_t k = 0; k < nk + 3; ++k) std::printf("%s %s %.1f%%", k ? "," : "", names[k], pct(count[k]));
  std::printf("\n");
  std::printf("shape: %llu statement headers, %zu distinct hash values; %llu bind blocks, %zu distinct bind values\n",
              static_cast<unsigned long long>(count[5]), hvs.size(), static_cast<unsigned long long>(count[8]),
              values.size());
  std::fflush(stdout);

  auto rp = std::make_unique<ResProf>();
  setDefaults(*rp);
  try {
    rp->inData = std::make_unique<LocalLines>(LocalLines::openFile(path));
    rp->parse10046(path);
  } catch (const std::exception& e) {
    std::printf("shape: the analysis failed at line %d: %s\n", rp->lineNo, e.what());
    return;
  }
  size_t folded = 0;
  rp->similarStmts.forEach([&](quantrel::Sym, const std::vector<quantrel::Sym>& v) { folded += v.size(); });
  size_t plans = 0, maxPlans = 0, keysWithPlans = 0, keysMany = 0;
  rp->plans.forEach([&](quantrel::Sym, const std::vector<quantrel::PlanRecord>& v) {
    plans += v.size();
    maxPlans = std::max(maxPlans, v.size());
    ++keysWithPlans;
    if (v.size() >= 10) ++keysMany;
  });
  size_t pairs = 0;
  int64_t stored = 0;
  rp->stmtBindSets.forEach([&](quantrel::Sym, const auto& m) {
    pairs += m.size();
    for (const auto& [id, d] : m) stored += d.count;
  });
  std::printf(
      "shape: analysis: %zu statement keys with a text after the fold (%zu parses folded into them, "
      "%zu keys in the statement map)\n",
      rp->stmtText.size(), folded, rp->statements.size());
  std::printf("shape: analysis: %zu plans of %zu keys, at most %zu for one key, %zu keys with 10 or more\n", plans,
              keysWithPlans, maxPlans, keysMany);
  std::printf("shape: analysis: %lld bind lists stored, %zu distinct lists, %zu distinct (statement, list) pairs\n",
              static_cast<long long>(stored), rp->bindSets.size(), pairs);
  std::printf("shape: analysis: %zu wait events, %zu interned texts\n", rp->eventNameById.size(), rp->syms.size());
}

void usage() {
  std::fputs("usage: bench_reader [--only memchr|split|parsers|analysis|kinds|shape] FILE\n", stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string only, path;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
      if (only != "memchr" && only != "split" && only != "parsers" && only != "analysis" && only != "kinds" &&
          only != "shape")
        usage();
    } else if (!a.empty() && a[0] != '-' && path.empty()) {
      path = argv[i];
    } else {
      usage();
    }
  }
  if (path.empty()) usage();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "bench_reader: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (only.empty() || only == "memchr") benchMemchr(path);
  if (only.empty() || only == "split") benchSplit(path, size);
  if (only.empty() || only == "parsers") benchParsers(path, size);
  if (only.empty() || only == "analysis") benchAnalysis(path, size);
  if (only == "kinds") benchKinds(path, size);
  if (only == "shape") {
    benchShape(path);
    return 0;
  }
  std::printf("peak RSS: %ld MB\n", (peakRssKb() + 512) / 1024);
  return 0;
}
