// The run driver: output and input of one run, the parse (per session with
// --sessionid=all), the report's sections in their fixed order, and the one error handler
// of a run. It never overwrites the trace with the report, and it creates no output before
// the input is open.
#include "app/run_driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/local_lines.h"
#include "app/output_sinks.h"
#include "app/remote_client.h"

namespace quantrel {

namespace {

// The file a local trace is read from, by device and inode: the trace file (through any
// link), or standard input when it is a regular file ("quantrel - t.trc < t.trc"). None
// for a remote trace or an input that is no file on disk.
struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> traceFileId(const RunContext& ctx) {
  if (!ctx.profile->remoteHost.empty()) return std::nullopt;
  struct stat st;
  if (ctx.inputName == "-") {
    if (::fstat(STDIN_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  } else if (::stat(ctx.inputName.c_str(), &st) != 0) {
    return std::nullopt;
  }
  return FileId{st.st_dev, st.st_ino};
}

std::optional<FileId> pathFileId(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// The report's sections in their fixed order. Each section prints through its one call
// here; a section whose printer is not built yet prints nothing.
void printSections(const RunContext& ctx, ResProf& p) {
  auto shown = [&p](const char* keyword) { return p.sectionsToDisplay.count(keyword) != 0; };
  const bool allSessions = ctx.sessionIdText == "all";
  if (shown("summary")) {
    p.printSummary(allSessions);
  }
  if (shown("flatprofile")) {
    p.printFlatProfile();
  }
  if (shown("top5")) {
    p.printTop5PerEvent();
  }
  if (shown("callgraph")) {
    p.printCallGraph();
  }
  if (shown("histograms")) {
    p.printHistograms();
  }
  if (shown("objstat")) {
    p.getObjNamesFromStatLines();
    p.printObjStat();
  }
  if (shown("waitstat")) {
    // The five column titles are 20 characters each.
    p.printSomeStat(p.readStat, "Session Read Statistics", "Blocks Read per Call");
    p.printSomeStat(p.datafileStat, "Session Read Datafiles Statistics", "Datafile #          ");
    p.printSomeStat(p.latchStat, "Session Latch Statistics", "Latch #             ");
    p.printSomeStat(p.enqueueStat, "Session Enqueue Statistics", "Enqueue Type Mode   ");
    p.printSomeStat(p.pxStat, "Session Parallel Execution Statistics", "Sender              ");
  }
  if (shown("statements")) {
    p.printStatements();
  }
}

// The one error handler of a run: an alert in the page in the HTTP mode, else a line on
// standard error; in a command-line run the report lines not yet flushed are dropped.
void reportError(ResProf& profile, std::string_view message, int32_t lineNo) {
  std::string msg(message);
  if (profile.serverMode) {
    // In the HTTP mode the page shows a waiting notice while the trace is parsed.
    profile.hideWaitNotice();
    profile.printExceptionAlert(msg, lineNo);
    profile.printFooter();
    profile.pflush();
  } else {
    if (lineNo != 0) std::fprintf(stderr, "EXCEPTION: %s (at trc-line %d) %s\n", msg.c_str(), lineNo, "");
    else std::fprintf(stderr, "EXCEPTION: %s %s\n", msg.c_str(), "");
    profile.discardUnflushed();
  }
}

}  // namespace

std::string_view baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void openOutputFile(RunContext& ctx) {
  ResProf& p = *ctx.profile;
  const bool outputNamed = ctx.args.size() > 2;
  ctx.outputName = outputNamed ? ctx.args[2] : std::string("-");
  const std::optional<FileId> trace = traceFileId(ctx);
  // Never write the report over the trace: the same name, or another path to the same
  // local file, gets an extension. A trace read from standard input without an output name
  // thus gives "-.html"; "-" given as the output name asks for standard output, which
  // cannot be the trace.
  bool overTrace = ctx.outputName == ctx.inputName && !(outputNamed && ctx.outputName == "-");
  if (!overTrace && trace && ctx.outputName != "-") overTrace = pathFileId(ctx.outputName) == trace;
  if (overTrace) {
    if (p.outputFormat == "text") ctx.outputName += ".txt";
    else if (p.outputFormat == "html") ctx.outputName += ".html";
    else ctx.outputName += ".out";
  }
  if (ctx.outputName == "-") {
    ctx.output = std::make_unique<FileSink>(stdout);
    p.outFile = ctx.output.get();
    return;
  }
  const std::string cannotOpen = ctx.outputName + " cannot be opened for writing";
  // The name with its extension may still be the trace (a link to it): the file is opened
  // without truncating it, and emptied only once it is known to be another file.
  int fd;
  do {
    fd = ::open(ctx.outputName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw std::runtime_error(cannotOpen);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    throw std::runtime_error(cannotOpen);
  }
  if (trace && FileId{st.st_dev, st.st_ino} == *trace) {
    ::close(fd);
    throw std::runtime_error(cannotOpen + ": it is the trace file " +
                             (ctx.inputName == "-" ? std::string("read on standard input") : ctx.inputName));
  }
  // Only a regular file has a length to cut; a device or a pipe is written as it is.
  if (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    throw std::runtime_error(cannotOpen);
  }
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    ::close(fd);
    throw std::runtime_error(cannotOpen);
  }
  ctx.output = std::make_unique<FileSink>(f, true);
  p.outFile = ctx.output.get();
}

void openInputFile(ResProf& profile, const std::string& name) {
  if (!profile.remoteHost.empty()) {
    InDataOptions limits;
    limits.deadline = profile.ioDeadline;  // in the HTTP mode, the request's deadline
    auto in = std::make_unique<InData>("socket", profile.remoteHost, profile.remotePort, limits);
    in->writeStr("GET " + name);
    // A reply whose first line begins with "ERROR:" is the server's refusal, not a trace
    // (which would otherwise be read as one without usable data).
    if (in->peek(6) == "ERROR:") {
      const std::optional<std::string_view> first = in->getLine();
      throw TraceServerError(std::string(first && first->size() > 6 ? first->substr(6) : std::string_view{}));
    }
    profile.inData = std::move(in);
    return;
  }
  if (name == "-") {
    profile.inData = std::make_unique<LocalLines>(LocalLines::openStdin());
    return;
  }
  // A directory opens like a file but cannot be read as a trace.
  struct stat st;
  if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw std::runtime_error(name + " is a directory");
  // The HTTP mode reads regular files only: the name it serves was listed as one, but may
  // have been switched since (a FIFO would hold the request in its open for good). A
  // command-line run reads whatever the name opens as, a FIFO included, as cat would.
  profile.inData =
      std::make_unique<LocalLines>(profile.serverMode ? LocalLines::openRegularFile(name) : LocalLines::openFile(name));
}

bool parseNprint(RunContext& ctx, ResProf& profile, const std::string& name) {
  // The object whose pass is running: an error is reported with the line number of the
  // pass it happened in. A further session's object lives outside the handler's scope so
  // that its line number can still be read there.
  const ResProf* parsing = &profile;
  std::unique_ptr<ResProf> other;
  try {
    profile.parse10046(name);

    if (ctx.sessionIdText == "all") {
      // Copy first: the set must not change under the loop.
      std::vector<std::string> others(profile.otherSessionIds.begin(), profile.otherSessionIds.end());
      for (const std::string& sid : others) {
        other = std::make_unique<ResProf>();
        other->syncOptions(profile);
        other->sessionIdFilter = sid;
        other->ioDeadline = profile.ioDeadline;  // an HTTP request's deadline holds for every pass
        parsing = other.get();
        openInputFile(*other, name);
        other->parse10046(name);
        parsing = &profile;
        profile.joinResProfData(*other);
        other.reset();
      }
    }

    if (profile.serverMode) {
      profile.hideWaitNotice();
      profile.pflush();
    }

    std::string_view base = baseName(name);
    if (!profile.checkTraceDataValidness(base)) return false;
    profile.printHeader(base);
    printSections(ctx, profile);
    profile.printFooter();
    profile.pflush();
  } catch (const std::exception& e) {
    reportError(profile, e.what(), parsing->lineNo);
    return false;
  } catch (...) {
    reportError(profile, "unknown error", parsing->lineNo);
    return false;
  }
  return true;
}

}  // namespace quantrel
