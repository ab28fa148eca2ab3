// Locating and reading the configuration file: default options, one argument per line,
// put in front of the command-line arguments so that the command line overrides them.
// A file that cannot be read is ignored without a word; one past the size limits is an
// error, so that a wrong name (/dev/zero, a pipe that never ends) cannot exhaust memory.
// For a program started by a bare name the default file is the one beside the executable,
// never one in the current directory: a stray file there must not add options or redirect
// the report.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "analysis/text_scan.h"
#include "app/options.h"
#include "app/system_text.h"

namespace quantrel {

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The directory of the running program as the system reports it; empty when unknown.
std::string realProgramDir() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
  std::string path(buf, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string currentDir() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return {};
  return buf;
}

// The whole file; false when it cannot be opened or a read fails (a directory, say).
// Stops after one byte past the size limit: /dev/zero or an endless pipe must not fill
// the memory.
bool readWhole(const std::string& path, std::string& content) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  bool ok = true;
  while (content.size() <= kMaxConfigFileBytes) {
    const size_t want = std::min(sizeof buf, kMaxConfigFileBytes + 1 - content.size());
    ssize_t n = ::read(fd, buf, want);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    content.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok;
}

std::string joinPath(const std::string& dir, std::string_view name) {
  std::string p = dir;
  if (p.empty() || p.back() != '/') p += '/';
  p += name;
  return p;
}

}  // namespace

std::optional<std::string> getConfigFile(const std::vector<std::string>& args, const std::string& cwd,
                                         const std::string& exeDir) {
  // A file named on the command line: "-c FILE" or "--config=FILE"; the first one decides.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (trim(a) == "-c" && i + 1 < args.size()) return args[i + 1];
    size_t eq = a.find('=');
    if (eq != std::string::npos) {
      std::string_view before = std::string_view(a).substr(0, eq);
      constexpr std::string_view kOpt = "--config";
      if (before.size() >= kOpt.size() && before.find(kOpt) == before.size() - kOpt.size()) return a.substr(eq + 1);
    }
  }

  if (args.empty()) return std::nullopt;
  const std::string& prog = args[0];
  size_t slash = prog.rfind('/');
  std::string candidate;
  if (slash == std::string::npos) {
    // Started through PATH: look beside the executable itself.
    if (exeDir.empty()) return std::nullopt;
    candidate = joinPath(exeDir, kConfigFileName);
  } else {
    std::string dir = prog.substr(0, slash);
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    if (prog.front() == '/') {
      candidate = joinPath(dir.empty() ? std::string("/") : dir, kConfigFileName);
    } else {
      if (cwd.empty()) return std::nullopt;
      candidate = joinPath(joinPath(cwd, dir), kConfigFileName);
    }
  }
  if (!exists(candidate)) return std::nullopt;
  return candidate;
}

std::optional<std::string> getConfigFile(const RunContext& ctx) {
  return getConfigFile(ctx.args, currentDir(), realProgramDir());
}

void processConfigFile(RunContext& ctx, const std::string& path) {
  std::string content;
  if (!readWhole(path, content)) return;
  if (content.size() > kMaxConfigFileBytes)
    throw ConfigFileError("configuration file " + path + " is longer than " + byteSizeText(kMaxConfigFileBytes));

  std::vector<std::string> args;
  if (!ctx.args.empty()) args.push_back(ctx.args[0]);
  std::string_view rest = content;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    if ((nl == std::string_view::npos ? rest.size() : nl) > kMaxConfigLineBytes)
      throw ConfigFileError("configuration file " + path + " has a line longer than " +
                            byteSizeText(kMaxConfigLineBytes));
    std::string_view line = trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    args.emplace_back(line);
  }
  for (size_t i = 1; i < ctx.args.size(); ++i) args.push_back(ctx.args[i]);
  ctx.args = std::move(args);
}

}  // namespace quantrel
