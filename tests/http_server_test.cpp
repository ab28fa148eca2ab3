// The HTTP mode. The listing helpers and the request routes are tested in the process; the
// server itself runs as the built program (quantrel -s -p PORT) in a temporary directory of
// fixture traces, with TZ=UTC, and is talked to over 127.0.0.1 with plain socket clients,
// several at once (and, where it is installed, a headless chromium). The cases that need
// limits lower than the program's run the server in the test process. Every wait is
// bounded; every server is stopped at the end of its test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/resprof.h"
#include "app/http_server.h"
#include "app/options.h"
#include "tests/test_support.h"
#include "tests/vondrel_standin.h"

extern char** environ;

namespace quantrel {
namespace {

namespace fs = std::filesystem;
using test::VondrelStandin;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The response header of a page, and of a refusal with its status.
const std::string kHeader =
    "HTTP/1.0 200 OK\r\nServer: quantrel v4.2.1 beta\r\n"
    "Content-type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n";
std::string refusalHeader(const std::string& status) {
  return "HTTP/1.0 " + status + "\r\nServer: quantrel v4.2.1 beta\r\n" +
         (status.starts_with("405") ? "Allow: GET\r\n" : "") +
         "Content-type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n";
}

// Times of the fixtures, in seconds since 1970 (the servers run with TZ=UTC).
constexpr int64_t k2020_05_01_1000 = 1588327200;
constexpr int64_t k2021_01_02_0930 = 1609579800;
constexpr int64_t k2019_12_31_2359 = 1577836740;
constexpr int64_t k2022_03_04_0506 = 1646370360;

using test::contains;
using test::readFile;
using test::TempDir;
using test::writeFile;

void setMtime(const std::string& path, int64_t seconds) {
  timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(seconds);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  if (::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("cannot set the time of " + path);
}

void copyFixture(const std::string& from, const std::string& to, int64_t mtime) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  setMtime(to, mtime);
}

// Sets TZ for the test process and restores it afterwards.
class TzGuard {
 public:
  explicit TzGuard(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~TzGuard() {
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// ---- a socket client ----------------------------------------------------------------------

// A connection to the server; with `receiveWindow` set, the receive buffer asked for.
int connectTo(uint16_t port, int receiveWindow = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  if (receiveWindow > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveWindow, sizeof receiveWindow);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    throw std::runtime_error("connect failed");
  }
  return fd;
}

void sendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    sent += static_cast<size_t>(n);
  }
}

// Everything the peer sends until it closes; throws when the limit passes first.
std::string receiveAll(int fd, std::chrono::milliseconds limit = 30s) {
  const auto deadline = Clock::now() + limit;
  std::string out;
  char buf[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) throw std::runtime_error("no end of the response in time; got: " + out.substr(0, 200));
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("receive failed after: " + out.substr(0, 200));
    return out;
  }
}

// One request, the whole response.
std::string request(uint16_t port, const std::string& bytes, std::chrono::milliseconds limit = 30s) {
  int fd = connectTo(port);
  try {
    sendAll(fd, bytes);
    std::string r = receiveAll(fd, limit);
    ::close(fd);
    return r;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

// A connection whose receive window is as small as the kernel allows: a sender fills it
// at once and then waits.
int connectWithSmallWindow(uint16_t port) { return connectTo(port, 1); }

// A trace of `count` statements with distinct texts (letters, so that aggregation keeps
// them apart), each parsed, executed and fetched once: its report is large.
std::string manyStatementsTrace(int count) {
  std::string t =
      "Trace file /u01/trace/big_ora_1.trc\nOracle Database 19c Enterprise Edition Release 19.0.0.0.0 - Production\n"
      "Version 19.3.0.0.0\n\n*** SESSION ID:(1.2) 2024-01-01T00:00:00.000000+00:00\n\n";
  int64_t tim = 1000000;
  for (int i = 0; i < count; ++i) {
    std::string name;
    for (int v = i; name.size() < 4; v /= 26) name.push_back(static_cast<char>('a' + v % 26));
    const std::string text = "select * from table_" + name + " where column_" + name + " is not null";
    const std::string cursor = "#" + std::to_string(i + 1);
    t += "=====================\nPARSING IN CURSOR " + cursor + " len=" + std::to_string(text.size()) +
         " dep=0 uid=5 oct=3 lid=5 tim=" + std::to_string(tim) + " hv=" + std::to_string(1000 + i) +
         " ad='a' sqlid='s'\n" + text + "\nEND OF STMT\n";
    for (const char* call : {"PARSE", "EXEC", "FETCH"}) {
      tim += 100;
      t += std::string(call) + " " + cursor + ":c=10,e=" + std::to_string(20 + i % 50) +
           ",p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,plh=0,tim=" + std::to_string(tim) + "\n";
    }
    t += "WAIT " + cursor + ": nam='db file sequential read' ela= " + std::to_string(5 + i % 7) +
         " file#=1 block#=2 blocks=1 obj#=3 tim=" + std::to_string(tim + 10) + "\n";
  }
  return t;
}

std::string get(uint16_t port, const std::string& target) {
  return request(port, "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
}

// The body after the exact header; fails the test when the header is not the first thing.
std::string bodyOf(const std::string& response) {
  EXPECT_TRUE(response.starts_with(kHeader)) << response.substr(0, 300);
  return response.starts_with(kHeader) ? response.substr(kHeader.size()) : std::string();
}

uint16_t freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind failed");
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A file of /proc/<pid>/ (empty when the process is gone).
std::string procFile(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The peak resident memory of process `pid` so far, in KiB (0 when unknown).
long peakMemoryKb(pid_t pid) {
  std::istringstream in(procFile(pid, "status"));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  return 0;
}

// Waits (bounded) until `done` holds; false when the limit passed.
template <class F>
bool waitFor(F done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// Stops a loop that a test runs on a thread of its own and waits for it, also when the
// test ends early.
struct StopAndJoin {
  std::atomic<bool>& stop;
  std::thread& thread;
  ~StopAndJoin() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

// Runs `argv` (argv[0] is the file executed) in `cwd` with the given environment,
// standard output and error into files; returns the child's id.
pid_t spawn(const std::vector<std::string>& args, const std::string& cwd, const std::vector<std::string>& env,
            const std::string& outPath, const std::string& errPath) {
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (in < 0 || out < 0 || err < 0) throw std::runtime_error("cannot open the child's files");
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec: the tests may run threads.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in);
  ::close(out);
  ::close(err);
  if (pid < 0) throw std::runtime_error("fork failed");
  return pid;
}

// The environment of this process with TZ set to UTC.
std::vector<std::string> utcEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with("TZ=")) env.emplace_back(*e);
  env.emplace_back("TZ=UTC");
  return env;
}

// `quantrel -s -p PORT [extra...]` in `cwd`, with TZ=UTC; killed by the destructor.
class Server {
 public:
  Server(const std::string& cwd, const std::vector<std::string>& extra = {}) : logs_() {
    // A free port may be taken again between the look-up and the bind: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = freePort();
      std::vector<std::string> args{QUANTREL_BINARY, "-s", "-p", std::to_string(port_)};
      args.insert(args.end(), extra.begin(), extra.end());
      pid_ = spawn(args, cwd, utcEnvironment(), logs_ / "out", logs_ / "err");
      const std::string banner = "Listening on port " + std::to_string(port_) + "\n";
      if (waitFor([&] { return contains(stderrText(), banner) || !alive(); }, 10s) && alive()) return;
      stop();
      if (!contains(stderrText(), "Address already in use")) break;
    }
    throw std::runtime_error("the server did not start: " + stderrText());
  }
  ~Server() {
    stop();
    // A build with a sanitizer reports on the server's standard error.
    const std::string err = stderrText();
    EXPECT_FALSE(contains(err, "ThreadSanitizer") || contains(err, "AddressSanitizer") ||
                 contains(err, "runtime error:"))
        << err;
  }

  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string stderrText() const { return readFile(logs_ / "err"); }
  bool alive() {
    if (pid_ <= 0) return false;
    int st;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }

 private:
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int st;
      while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {}
      pid_ = -1;
    }
  }
  TempDir logs_;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// The part of the list page from its table to its end, for a directory whose rows are `rows`.
std::string listTable(const std::vector<std::string>& rows) {
  std::string t =
      "<table width=100%>\n<tr>\n  <td width=50%>\n    <div class='bgdiv1'>\n"
      "    <h3>Select trace file to analyze</h3>\n    <table class=fsel>\n"
      "    <tr><th>file name<th>file size<th>file time</tr>\n";
  for (const std::string& r : rows) t += "    " + r + "\n";
  t += "    </table>\n    </div>\n  <td width=50%><div></div>\n</tr>\n";
  for (int i = 0; i < 3; ++i) t += "<tr><td colspan=2>&nbsp;</tr>\n";
  t += "<tr>\n  <td colspan=2>\n    <div class=\"copyright\">Generated by <a href=\"" +
       std::string(ResProf::kProductPage) +
       "\">Quantrel</a> v4.2.1 beta\n    </div>\n</tr>\n</table>\n</body>\n</html>\n";
  return t;
}

// ==== the listing helpers ================================================================

TEST(HttpListing, SizeTextsSwitchUnitsAboveTenOfEach) {
  const int64_t KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024;
  struct Case {
    int64_t size;
    const char* text;
  } cases[] = {
      // clang-format off
      {0, "0 b"},
      {10240, "10240 b"},           // 10 KiB exactly stays in bytes
      {10241, "10 K"},
      {20479, "19 K"},              // the quotient is truncated, not rounded
      {10 * MiB, "10,240 K"},       // 10 MiB exactly stays in K, with a separator
      {10 * MiB + 1, "10 M"},
      {10 * GiB, "10,240 M"},
      {10 * GiB + 1, "10 G"},
      {100 * GiB, "100 G"},
      {20000 * GiB, "20,000 G"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(ppsize(c.size), c.text) << c.size;
}

TEST(HttpListing, DatesAreLocalCalendarTime) {
  {
    TzGuard utc("UTC");
    EXPECT_EQ(ppdate(k2020_05_01_1000), "2020/05/01 10:00");
    EXPECT_EQ(ppdate(k2021_01_02_0930 + 59), "2021/01/02 09:30");  // seconds are cut off
    EXPECT_EQ(ppdate(0), "1970/01/01 00:00");
    EXPECT_EQ(ppdate(-60), "1969/12/31 23:59");
  }
  {
    // Central European summer time is two hours ahead of UTC on 1 May.
    TzGuard cest("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(ppdate(k2020_05_01_1000), "2020/05/01 12:00");
    EXPECT_EQ(ppdate(k2019_12_31_2359), "2020/01/01 00:59");
  }
}

TEST(HttpListing, ATimeWithoutLocalCalendarFormIsAnError) {
  TzGuard utc("UTC");
  for (int64_t absurd : {INT64_MAX, INT64_MIN, int64_t{99999999999999999}})
    EXPECT_THROW(ppdate(absurd), std::runtime_error) << absurd;
}

TEST(HttpListing, PercentEncodingKeepsOnlyUnreservedBytes) {
  struct Case {
    std::string plain, encoded;
  } cases[] = {
      {"ora_123.trc", "ora_123.trc"},
      {"a b#c&d?e.trc", "a%20b%23c%26d%3Fe.trc"},
      {"x+y%z\"<>.trc", "x%2By%25z%22%3C%3E.trc"},
      {"~-._", "~-._"},
      {std::string("\xe9t\x01", 3), "%E9t%01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percentEncode(c.plain), c.encoded) << c.plain;
    EXPECT_EQ(percentDecode(c.encoded), c.plain) << c.encoded;
  }
}

TEST(HttpListing, PercentDecoding) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  } cases[] = {
      {"%2e%2E%2fx.trc", "../x.trc"},  // either case of hex digits
      {"a+b.trc", "a+b.trc"},          // '+' is a plus here, not a blank
      {"plain", "plain"},
      {"", ""},
      {"%", std::nullopt},
      {"a%2", std::nullopt},
      {"a%zz.trc", std::nullopt},
      {"a%2g", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(percentDecode(c.in), c.out) << c.in;
  EXPECT_EQ(percentDecode("a%00b"), std::string("a\0b", 3));
}

TEST(HttpListing, LocalRowsAreRegularTrcFilesNewestFirst) {
  TempDir d;
  writeFile(d / "a.trc", "aaaa");
  setMtime(d / "a.trc", k2020_05_01_1000);
  writeFile(d / "b.trc", std::string(10241, 'b'));
  setMtime(d / "b.trc", k2021_01_02_0930);
  writeFile(d / "c.TRC", "c");  // the extension is compared exactly
  setMtime(d / "c.TRC", k2022_03_04_0506);
  writeFile(d / "notes.txt", "n");
  writeFile(d / "x.trc.bak", "n");
  fs::create_directory(d / "dir.trc");          // not a regular file
  fs::create_symlink("a.trc", d / "link.trc");  // a link counts as what it points to
  setMtime(d / "a.trc", k2020_05_01_1000);
  fs::create_symlink("missing", d / "dangling.trc");
  writeFile(d / "q&\"<x>.trc", std::string(12, 'q'));
  setMtime(d / "q&\"<x>.trc", k2019_12_31_2359);
  writeFile(d / "same1.trc", "1");
  setMtime(d / "same1.trc", k2019_12_31_2359);

  TzGuard utc("UTC");
  auto p = test::makeResProf();
  const std::vector<std::string> rows = getFilesInDir(*p, d.path());
  const std::vector<std::string> expected = {
      "<tr><td><a href=\"/?f=b.trc\">b.trc</a> <td>10 K<td>2021/01/02 09:30</tr>",
      "<tr><td><a href=\"/?f=a.trc\">a.trc</a> <td>4 b<td>2020/05/01 10:00</tr>",
      "<tr><td><a href=\"/?f=link.trc\">link.trc</a> <td>4 b<td>2020/05/01 10:00</tr>",
      "<tr><td><a href=\"/?f=q%26%22%3Cx%3E.trc\">q&amp;&quot;&lt;x&gt;.trc</a> <td>12 b<td>2019/12/31 23:59</tr>",
      "<tr><td><a href=\"/?f=same1.trc\">same1.trc</a> <td>1 b<td>2019/12/31 23:59</tr>",
  };
  EXPECT_EQ(rows, expected);
}

TEST(HttpListing, FileNamesUseTheFourHtmlEntitiesOnly) {
  // '&', '<', '>' and the double quote become entities in the link text; an apostrophe
  // and every other byte stay as they are. In the link the name is percent-encoded first.
  struct Case {
    std::string name, row;
  } cases[] = {
      {"it's.trc", "<tr><td><a href=\"/?f=it%27s.trc\">it's.trc</a> <td>1 b<td>2020/05/01 10:00</tr>"},
      {"a\"b.trc", "<tr><td><a href=\"/?f=a%22b.trc\">a&quot;b.trc</a> <td>1 b<td>2020/05/01 10:00</tr>"},
      {"x=`y`.trc", "<tr><td><a href=\"/?f=x%3D%60y%60.trc\">x=`y`.trc</a> <td>1 b<td>2020/05/01 10:00</tr>"},
  };
  TzGuard utc("UTC");
  auto p = test::makeResProf();
  for (const Case& c : cases) {
    TempDir d;
    writeFile(d / c.name, "1");
    setMtime(d / c.name, k2020_05_01_1000);
    EXPECT_EQ(getFilesInDir(*p, d.path()), std::vector<std::string>{c.row}) << c.name;
  }
}

TEST(HttpListing, YearsAtTheEdgeOfLocalTimeArePrintedWhole) {
  // The last and the first second that local time can express: the years 2^31 - 1 + 1900
  // and -2^31 + 1900, which do not fit an int once 1900 is added.
  TzGuard utc("UTC");
  EXPECT_EQ(ppdate(int64_t{67768036191676799}), "2147485547/12/31 23:59");
  EXPECT_EQ(ppdate(int64_t{-67768040609740800}), "-2147481748/01/01 00:00");
  EXPECT_THROW(ppdate(int64_t{67768036191676800}), std::runtime_error);
  EXPECT_THROW(ppdate(int64_t{-67768040609740801}), std::runtime_error);
}

TEST(HttpListing, AnUnreadableDirectoryIsAnError) {
  TempDir d;
  auto p = test::makeResProf();
  EXPECT_THROW(getFilesInDir(*p, d / "no-such-dir"), std::runtime_error);
  writeFile(d / "file", "x");
  EXPECT_THROW(getFilesInDir(*p, d / "file"), std::runtime_error);
}

// ==== the request line ======================================================================

TEST(HttpRouting, RequestLinesToPagesAndRefusals) {
  using Kind = HttpRoute::Kind;
  struct Case {
    std::string line;
    Kind kind;
    std::string nameOrWhat;  // the file name of a report, what a refusal refused
    int status;              // of a refusal
  };
  const Case cases[] = {
      // clang-format off
      {"GET / HTTP/1.0", Kind::List, "", 0},
      {"GET / HTTP/1.1", Kind::List, "", 0},
      {"GET /", Kind::List, "", 0},  // no version: still the list page
      {"GET /?f=a.trc HTTP/1.0", Kind::Report, "a.trc", 0},
      {"GET /?f=a%20b%2Fc.trc HTTP/1.0", Kind::Report, "a b/c.trc", 0},  // decoded, then looked up
      {"GET /?f=a.trc&x=1 HTTP/1.0", Kind::Report, "a.trc&x=1", 0},   // the name runs to the blank
      {"GET /?f= HTTP/1.0", Kind::Report, "", 0},
      {"GET /?f=%zz HTTP/1.0", Kind::Refused, "broken escape in the file name \"%zz\"", 400},
      {"GET /?F=a.trc HTTP/1.0", Kind::Refused, "no page \"/?F=a.trc\"", 404},
      {"GET //etc/passwd HTTP/1.0", Kind::Refused, "no page \"//etc/passwd\"", 404},
      {"DELETE / HTTP/1.0", Kind::Refused, "method \"DELETE\" (only GET is served)", 405},
      {"", Kind::Refused, "malformed request \"\"", 400},
      {"GET", Kind::Refused, "malformed request \"GET\"", 400},
      {"GET / HTTPS/1.0", Kind::Refused, "malformed request \"GET / HTTPS/1.0\"", 400},
      {"GE(T / HTTP/1.0", Kind::Refused, "malformed request \"GE(T / HTTP/1.0\"", 400},
      {"GET\t/ HTTP/1.0", Kind::Refused, "malformed request \"GET\t/ HTTP/1.0\"", 400},
      {"GET / HTTP/1.0 ", Kind::Refused, "malformed request \"GET / HTTP/1.0 \"", 400},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const HttpRoute r = routeRequest(c.line);
    EXPECT_EQ(static_cast<int>(r.kind), static_cast<int>(c.kind));
    if (c.kind == Kind::Report) {
      EXPECT_EQ(r.name, c.nameOrWhat);
    }
    if (c.kind == Kind::Refused) {
      EXPECT_EQ(r.what, c.nameOrWhat);
      EXPECT_EQ(r.status, c.status);
    }
  }
  EXPECT_EQ(statusText(400), "400 Bad Request");
  EXPECT_EQ(statusText(404), "404 Not Found");
  EXPECT_EQ(statusText(405), "405 Method Not Allowed");
}

// ==== the server ===========================================================================

class HttpServer : public ::testing::Test {
 protected:
  void addTrace(const std::string& fixture, const std::string& as, int64_t mtime) {
    copyFixture(test::dataPath(fixture), dir / as, mtime);
  }
  TempDir dir;
};

TEST_F(HttpServer, BannerThenTheListPageWithHeaderFirst) {
  addTrace("flat_profile.trc", "a.trc", k2020_05_01_1000);
  writeFile(dir / "b.trc", std::string(10241, 'x'));
  setMtime(dir / "b.trc", k2021_01_02_0930);
  writeFile(dir / "c.TRC", "c");
  writeFile(dir / "tom & jerry.trc", "12345");
  setMtime(dir / "tom & jerry.trc", k2019_12_31_2359);
  Server s(dir.path());

  EXPECT_EQ(s.stderrText(), "Starting Quantrel v4.2.1 beta in httpd mode\nListening on port " +
                                std::to_string(s.port()) + "\nPress Control-C to exit...\n\n");

  const std::string body = bodyOf(get(s.port(), "/"));
  EXPECT_TRUE(body.starts_with("<!DOCTYPE html>\n<html>\n<head>\n")) << body.substr(0, 100);
  EXPECT_TRUE(contains(body, "<title> select file / Quantrel</title>\n"));
  const size_t table = body.find("<table width=100%>");
  ASSERT_NE(table, std::string::npos) << body;
  // clang-format off
  EXPECT_EQ(body.substr(table),
            listTable({
                "<tr><td><a href=\"/?f=b.trc\">b.trc</a> <td>10 K<td>2021/01/02 09:30</tr>",
                "<tr><td><a href=\"/?f=a.trc\">a.trc</a> <td>1438 b<td>2020/05/01 10:00</tr>",
                "<tr><td><a href=\"/?f=tom%20%26%20jerry.trc\">tom &amp; jerry.trc</a> <td>5 b<td>2019/12/31 23:59</tr>",
            }));
  // clang-format on
  // The head ends right before the table.
  EXPECT_TRUE(body.substr(0, table).ends_with("</style>\n</head>\n<body>\n"));
}

TEST_F(HttpServer, ADirectoryWithoutTracesGivesTheHeadAlone) {
  writeFile(dir / "readme.txt", "no traces here");
  Server s(dir.path());
  const std::string body = bodyOf(get(s.port(), "/"));
  EXPECT_TRUE(body.starts_with("<!DOCTYPE html>\n"));
  EXPECT_TRUE(body.ends_with("</style>\n</head>\n<body>\n")) << body.substr(body.size() > 200 ? body.size() - 200 : 0);
  EXPECT_FALSE(contains(body, "<table"));
}

TEST_F(HttpServer, AReportPageShowsThenHidesThePleaseWaitNotice) {
  addTrace("flat_profile.trc", "flat_profile.trc", k2020_05_01_1000);
  Server s(dir.path());
  const std::string body = bodyOf(get(s.port(), "/?f=flat_profile.trc"));

  const std::string open = "<script language=JavaScript type=\"text/javascript\">\n";
  const std::string write =
      open +
      "    document.write('<div id=\"pleasewait\">Please wait... Processing trace file...</div>');\n</script>\n\n";
  const std::string show =
      open + "    document.getElementById(\"pleasewait\").style.visibility = \"visible\";\n</script>\n\n";
  const std::string hide =
      open + "    document.getElementById(\"pleasewait\").style.visibility = \"hidden\";\n</script>\n";
  // Head (titled by the file name), notice, shown, hidden, then the report and its footer.
  const size_t title = body.find("<title> flat_profile.trc / Quantrel</title>\n");
  const size_t headEnd = body.find("</head>\n<body>\n");
  ASSERT_NE(title, std::string::npos) << body.substr(0, 2000);
  ASSERT_NE(headEnd, std::string::npos);
  EXPECT_EQ(body.substr(headEnd + 15, write.size() + show.size() + hide.size()), write + show + hide);
  const size_t summary = body.find("Session Summary");
  const size_t flat = body.find("<a name=flatprofile>Session Flat Profile</a>");
  EXPECT_NE(summary, std::string::npos);
  EXPECT_NE(flat, std::string::npos);
  EXPECT_GT(summary, headEnd);
  EXPECT_TRUE(contains(body, "Instance Name: flatdb<br>"));  // from the trace's header lines
  EXPECT_TRUE(body.ends_with("</body>\n</html>\n"));
  // One head only: the report did not print a second one.
  EXPECT_EQ(body.find("<!DOCTYPE html>", 1), std::string::npos);
}

TEST_F(HttpServer, AListedNameWithBlankHashAndAmpersandCanBeOpened) {
  const std::string name = "run #1 & co?.trc";
  addTrace("flat_profile.trc", name, k2020_05_01_1000);
  Server s(dir.path());
  const std::string list = bodyOf(get(s.port(), "/"));
  const std::string link = "<a href=\"/?f=run%20%231%20%26%20co%3F.trc\">run #1 &amp; co?.trc</a>";
  ASSERT_TRUE(contains(list, link)) << list;

  const std::string body = bodyOf(get(s.port(), "/?f=run%20%231%20%26%20co%3F.trc"));
  EXPECT_TRUE(contains(body, "<title> run #1 &amp; co?.trc / Quantrel</title>")) << body.substr(0, 1500);
  EXPECT_TRUE(contains(body, "Session Flat Profile"));
  EXPECT_TRUE(body.ends_with("</body>\n</html>\n"));
}

TEST_F(HttpServer, RefusedRequestsGetTheirStatusAndAOneLinePage) {
  addTrace("flat_profile.trc", "a.trc", k2020_05_01_1000);
  addTrace("flat_profile.trc", "c.TRC", k2020_05_01_1000);
  fs::create_directory(dir / "sub");
  addTrace("flat_profile.trc", "sub/y.trc", k2020_05_01_1000);
  fs::create_directory(dir / "d.trc");
  // A trace beside the served directory, reachable by "../".
  const std::string sibling = fs::path(dir.path()).filename().string() + "-x.trc";
  copyFixture(test::dataPath("flat_profile.trc"), dir.path() + "-x.trc", k2020_05_01_1000);
  struct RemoveAtEnd {
    std::string path;
    ~RemoveAtEnd() { ::unlink(path.c_str()); }
  } removeSibling{dir.path() + "-x.trc"};
  Server s(dir.path());

  struct Case {
    std::string request;
    std::string status;
    std::string what;  // as the page shows it, escaped
  };
  const std::string notOffered = " is offered here";
  const std::vector<Case> cases = {
      // Names that the list page does not offer: never looked up.
      {"GET /?f=../" + sibling + " HTTP/1.0", "404 Not Found", "no trace file \"../" + sibling + "\"" + notOffered},
      {"GET /?f=..%2F" + sibling + " HTTP/1.0", "404 Not Found", "no trace file \"../" + sibling + "\"" + notOffered},
      {"GET /?f=/etc/passwd HTTP/1.0", "404 Not Found", "no trace file \"/etc/passwd\"" + notOffered},
      {"GET /?f=c.TRC HTTP/1.0", "404 Not Found", "no trace file \"c.TRC\"" + notOffered},  // not a ".trc" name
      {"GET /?f=A.trc HTTP/1.0", "404 Not Found", "no trace file \"A.trc\"" + notOffered},  // compared exactly
      {"GET /?f=./a.trc HTTP/1.0", "404 Not Found", "no trace file \"./a.trc\"" + notOffered},
      {"GET /?f=sub/y.trc HTTP/1.0", "404 Not Found", "no trace file \"sub/y.trc\"" + notOffered},
      {"GET /?f=d.trc HTTP/1.0", "404 Not Found", "no trace file \"d.trc\"" + notOffered},  // a directory
      {"GET /?f=missing.trc HTTP/1.0", "404 Not Found", "no trace file \"missing.trc\"" + notOffered},
      {"GET /?f= HTTP/1.0", "404 Not Found", "no trace file \"\"" + notOffered},
      {"GET /?f=%3Cb%3E.trc HTTP/1.0", "404 Not Found", "no trace file \"&lt;b&gt;.trc\"" + notOffered},
      // Pages that do not exist.
      {"GET /favicon.ico HTTP/1.0", "404 Not Found", "no page \"/favicon.ico\""},
      {"GET /index.html HTTP/1.0", "404 Not Found", "no page \"/index.html\""},
      {"GET /?x=<y> HTTP/1.0", "404 Not Found", "no page \"/?x=&lt;y&gt;\""},
      // Methods other than GET.
      {"POST / HTTP/1.0", "405 Method Not Allowed", "method \"POST\" (only GET is served)"},
      {"HEAD /?f=a.trc HTTP/1.0", "405 Method Not Allowed", "method \"HEAD\" (only GET is served)"},
      {"get / HTTP/1.0", "405 Method Not Allowed", "method \"get\" (only GET is served)"},
      // Malformed requests.
      {"GET /?f=a.trc% HTTP/1.0", "400 Bad Request", "broken escape in the file name \"a.trc%\""},
      {"GET /?f=a.trc%00 HTTP/1.0", "404 Not Found", std::string("no trace file \"a.trc\0\"", 22) + notOffered},
      {"x", "400 Bad Request", "malformed request \"x\""},
      {"GET  / HTTP/1.0", "400 Bad Request", "malformed request \"GET  / HTTP/1.0\""},
      {"GET / HTTP/1.0 x", "400 Bad Request", "malformed request \"GET / HTTP/1.0 x\""},
      {"GET / FTP/1.0", "400 Bad Request", "malformed request \"GET / FTP/1.0\""},
      {"GET a.trc HTTP/1.0", "400 Bad Request", "malformed request \"GET a.trc HTTP/1.0\""},
      {"<script> / HTTP/1.0", "400 Bad Request", "malformed request \"&lt;script&gt; / HTTP/1.0\""},
      {"GET /?f=" + std::string(9000, 'n') + ".trc HTTP/1.0", "400 Bad Request", "request line longer than 8192 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 100));
    const std::string expected =
        refusalHeader(c.status) + "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + c.status +
        " / Quantrel</title></head><body><div class='alert'>" + c.status + ": " + c.what + "</div></body></html>\n";
    EXPECT_EQ(request(s.port(), c.request + "\r\nHost: x\r\n\r\n"), expected);
  }

  // Still serving, and the offered name works, with or without a version.
  EXPECT_TRUE(contains(bodyOf(get(s.port(), "/?f=a.trc")), "<title> a.trc / Quantrel</title>"));
  EXPECT_TRUE(contains(bodyOf(request(s.port(), "GET /?f=a.trc\r\n\r\n")), "<title> a.trc / Quantrel</title>"));
  EXPECT_TRUE(s.alive());
  EXPECT_FALSE(contains(s.stderrText(), "EXCEPTION"));
}

TEST_F(HttpServer, ATraceWithoutUsableDataEndsOnlyItsRequest) {
  addTrace("cli_no_data.trc", "empty.trc", k2020_05_01_1000);
  Server s(dir.path());
  const std::string body = bodyOf(get(s.port(), "/?f=empty.trc"));
  EXPECT_TRUE(contains(body, "<title> empty.trc / Quantrel</title>"));
  const size_t hide = body.find("style.visibility = \"hidden\"");
  const size_t error = body.find("ERROR: no valuable data in trace file (not from 10046 event?)");
  ASSERT_NE(error, std::string::npos) << body;
  EXPECT_LT(hide, error);  // the notice is hidden before the error shows
  EXPECT_TRUE(body.ends_with("</body>\n</html>\n"));
  EXPECT_FALSE(contains(body, "Session Summary"));

  EXPECT_TRUE(contains(bodyOf(get(s.port(), "/")), "empty.trc"));
  EXPECT_TRUE(s.alive());
}

TEST_F(HttpServer, SilentAndClosedClientsDoNotStopTheServer) {
  addTrace("flat_profile.trc", "a.trc", k2020_05_01_1000);
  Server s(dir.path());

  // Connects and closes without a byte.
  ::close(connectTo(s.port()));
  EXPECT_TRUE(
      waitFor([&] { return contains(s.stderrText(), "Press Control-C to exit...\n\nConnection closed\n\n"); }, 10s))
      << s.stderrText();

  // Connects and says nothing: the next client is served at once, and the silent one is
  // dropped when its receive limit (10 s) has passed.
  int silent = connectTo(s.port());
  const auto start = Clock::now();
  const std::string body = bodyOf(get(s.port(), "/"));
  EXPECT_TRUE(contains(body, "<a href=\"/?f=a.trc\">a.trc</a>"));
  EXPECT_LT(Clock::now() - start, 6s);     // far below the 10 s that one idle client used to cost
  EXPECT_EQ(receiveAll(silent, 20s), "");  // closed by the server, without a response
  const auto dropped = Clock::now() - start;
  ::close(silent);
  EXPECT_GT(dropped, 8s);
  EXPECT_TRUE(contains(s.stderrText(), "Connection closed\n\nConnection error\n\n")) << s.stderrText();
  EXPECT_TRUE(s.alive());
}

TEST_F(HttpServer, AHundredIdleClientsDoNotDelayARequest) {
  addTrace("flat_profile.trc", "a.trc", k2020_05_01_1000);
  Server s(dir.path());
  std::vector<int> idle;
  for (int i = 0; i < 100; ++i) {
    idle.push_back(connectTo(s.port()));
    if (i % 3 == 0) sendAll(idle.back(), "GET /?f=a");  // a part of a request line, never ended
  }
  const auto start = Clock::now();
  const std::string list = bodyOf(get(s.port(), "/"));
  const std::string report = bodyOf(get(s.port(), "/?f=a.trc"));
  EXPECT_LT(Clock::now() - start, 6s);  // far below the 10 s that one idle client used to cost
  EXPECT_TRUE(contains(list, "<a href=\"/?f=a.trc\">a.trc</a>"));
  EXPECT_TRUE(report.ends_with("</body>\n</html>\n"));
  for (int fd : idle) ::close(fd);
  EXPECT_TRUE(s.alive());
}

// A report bigger than what the connection buffers hold, asked for by a client that does
// not read it: the worker serving it waits, the others go on.
TEST_F(HttpServer, AClientThatDoesNotReadItsReportHoldsUpNoOne) {
  writeFile(dir / "big.trc", manyStatementsTrace(3000));
  setMtime(dir / "big.trc", k2020_05_01_1000);
  Server s(dir.path());
  int stalled = connectWithSmallWindow(s.port());
  sendAll(stalled, "GET /?f=big.trc HTTP/1.0\r\n\r\n");
  std::this_thread::sleep_for(500ms);  // the report is being written, and is stuck

  std::vector<std::thread> others;
  std::vector<std::string> bodies(4);
  const auto start = Clock::now();
  for (size_t i = 0; i < bodies.size(); ++i) others.emplace_back([&, i] { bodies[i] = bodyOf(get(s.port(), "/")); });
  for (std::thread& t : others) t.join();
  EXPECT_LT(Clock::now() - start, 6s);  // far below the 60 s send limit that holds the stalled one
  for (const std::string& b : bodies) EXPECT_TRUE(contains(b, "<a href=\"/?f=big.trc\">big.trc</a>"));

  // The stalled report is whole once its client reads it (within the send limit).
  const std::string report = bodyOf(receiveAll(stalled));
  ::close(stalled);
  EXPECT_TRUE(contains(report, "<title> big.trc / Quantrel</title>"));
  EXPECT_TRUE(report.ends_with("</body>\n</html>\n")) << report.size();
  EXPECT_GT(report.size(), size_t{4} << 20);
}

TEST_F(HttpServer, ARequestSplitAcrossPacketsIsReadToTheEndOfItsLine) {
  addTrace("flat_profile.trc", "a.trc", k2020_05_01_1000);
  Server s(dir.path());
  struct Case {
    std::vector<std::string> pieces;  // sent one by one, with a pause between them
    std::string title;                // of the page served
  };
  const Case cases[] = {
      {{"GET / HT", "TP/1.0\r\n\r\n"}, "select file"},
      {{"G", "ET /?f=a.", "trc HTTP/1.0\r", "\n\r\n"}, "a.trc"},
      {{"GET /?f=a%2", "Etrc HTTP/1.0\r\n", "Host: x\r\n\r\n"}, "a.trc"},
      {{"GET /?f=a.trc HTTP/1.0\n"}, "a.trc"},  // a bare line feed ends the line too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pieces[0]);
    int fd = connectTo(s.port());
    for (const std::string& piece : c.pieces) {
      sendAll(fd, piece);
      std::this_thread::sleep_for(150ms);
    }
    const std::string body = bodyOf(receiveAll(fd));
    ::close(fd);
    EXPECT_TRUE(contains(body, "<title> " + c.title + " / Quantrel</title>")) << body.substr(0, 300);
    EXPECT_TRUE(body.ends_with("</html>\n"));
  }
  // A client that ends its side after a request line without its line end is served too.
  int fd = connectTo(s.port());
  sendAll(fd, "GET / HTTP/1.0");
  ::shutdown(fd, SHUT_WR);
  EXPECT_TRUE(contains(bodyOf(receiveAll(fd)), "<title> select file / Quantrel</title>"));
  ::close(fd);
}

TEST_F(HttpServer, TextIsDeclaredUtf8InTheHeaderAndThePage) {
  addTrace("http_utf8.trc", "u.trc", k2020_05_01_1000);
  Server s(dir.path());
  const std::string response = get(s.port(), "/?f=u.trc");
  EXPECT_TRUE(contains(response.substr(0, response.find("\r\n\r\n")), "Content-type: text/html; charset=utf-8\r\n"));
  const std::string body = bodyOf(response);
  EXPECT_TRUE(body.starts_with("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n")) << body.substr(0, 200);
  // The statement text of the trace, byte for byte (the two bytes of e acute in UTF-8).
  EXPECT_TRUE(contains(body, "<pre>select 'caf\xc3\xa9' from dual")) << body;
  // The list page declares it as well.
  EXPECT_TRUE(bodyOf(get(s.port(), "/")).starts_with("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"));
}

TEST_F(HttpServer, ALongRequestStillGetsTheWholePage) {
  // More than the request line: the rest, never read, must not make the connection reset.
  writeFile(dir / "big.trc", manyStatementsTrace(300));
  setMtime(dir / "big.trc", k2020_05_01_1000);
  Server s(dir.path());
  std::string req = "GET /?f=big.trc HTTP/1.0\r\n";
  for (int i = 0; i < 100; ++i) req += "X-Padding-" + std::to_string(i) + ": " + std::string(60, 'p') + "\r\n";
  req += "\r\n";
  int fd = connectTo(s.port());
  sendAll(fd, req);
  std::this_thread::sleep_for(1500ms);  // let the server finish and close before we read
  const std::string body = bodyOf(receiveAll(fd));
  ::close(fd);
  EXPECT_TRUE(contains(body, "<title> big.trc / Quantrel</title>"));
  EXPECT_TRUE(body.ends_with("</body>\n</html>\n")) << body.size();
}

TEST_F(HttpServer, AClientThatLeavesMidReportDoesNotStopTheServer) {
  writeFile(dir / "big.trc", manyStatementsTrace(300));
  setMtime(dir / "big.trc", k2020_05_01_1000);
  Server s(dir.path());
  for (int round = 0; round < 3; ++round) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    int small = 2048;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(s.port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    sendAll(fd, "GET /?f=big.trc HTTP/1.0\r\n\r\n");
    // Read the start of the page, then go away with a reset.
    char buf[512];
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    EXPECT_GT(::recv(fd, buf, sizeof buf, 0), 0);
    if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50 * round));
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
  }
  const std::string body = bodyOf(get(s.port(), "/"));
  EXPECT_TRUE(contains(body, "<a href=\"/?f=big.trc\">big.trc</a>"));
  EXPECT_TRUE(s.alive());
}

// The descriptor numbers that process `pid` has open.
std::set<int> openDescriptors(pid_t pid) {
  std::set<int> fds;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    fds.insert(std::atoi(e.path().filename().c_str()));
  return fds;
}

// The processor time that process `pid` has used so far, in seconds.
double cpuSeconds(pid_t pid) {
  std::string stat = procFile(pid, "stat");
  stat = stat.substr(stat.rfind(')') + 2);  // after the command name, which may hold blanks
  std::istringstream in(stat);
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

TEST_F(HttpServer, AShortageOfDescriptorsAtAcceptIsWaitedOut) {
  addTrace("flat_profile.trc", "a.trc", k2020_05_01_1000);
  Server s(dir.path());
  const std::set<int> atStart = openDescriptors(s.pid());
  // One request first, so that the server has done all of its start-up work; then wait
  // until it has closed that connection again.
  EXPECT_TRUE(contains(bodyOf(get(s.port(), "/")), "a.trc"));
  ASSERT_TRUE(waitFor([&] { return openDescriptors(s.pid()) == atStart; }, 5s));
  // The limit is the lowest free descriptor number: no descriptor is left for an accepted
  // connection (which would take the lowest free number). A connection then waits in the
  // listen backlog, unanswered, while the server tries again now and then.
  int lowestFree = 0;
  while (atStart.count(lowestFree)) ++lowestFree;
  rlimit now{};
  ASSERT_EQ(::prlimit(s.pid(), RLIMIT_NOFILE, nullptr, &now), 0);
  rlimit none{static_cast<rlim_t>(lowestFree), now.rlim_max};
  ASSERT_EQ(::prlimit(s.pid(), RLIMIT_NOFILE, &none, nullptr), 0);
  int fd = connectTo(s.port());
  sendAll(fd, "GET / HTTP/1.0\r\n\r\n");
  const double cpuBefore = cpuSeconds(s.pid());
  std::this_thread::sleep_for(1000ms);
  // Waited out, not tried in a busy loop.
  EXPECT_LT(cpuSeconds(s.pid()) - cpuBefore, 0.3);
  EXPECT_TRUE(s.alive()) << s.stderrText();
  pollfd waiting{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&waiting, 1, 0), 0) << "answered although no descriptor was left";
  // Descriptors become available again: the waiting connection is served.
  ASSERT_EQ(::prlimit(s.pid(), RLIMIT_NOFILE, &now, nullptr), 0);
  const std::string body = bodyOf(receiveAll(fd, 10s));
  ::close(fd);
  EXPECT_TRUE(contains(body, "<a href=\"/?f=a.trc\">a.trc</a>")) << body;
  EXPECT_TRUE(s.alive());
}

TEST_F(HttpServer, AListenPortInUseEndsWithStatusOne) {
  Server s(dir.path());
  test::Invocation second;
  second.argv = {QUANTREL_BINARY, "-s", "-p", std::to_string(s.port())};
  second.cwd = dir.path();
  second.env = {"TZ=UTC"};
  second.limit = 10s;
  const test::ProgramRun r = test::runProgram(second);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 1);
  const std::string& err = r.err;
  EXPECT_TRUE(err.starts_with("quantrel error: cannot listen on port " + std::to_string(s.port()))) << err;
  EXPECT_FALSE(contains(err, "Starting Quantrel"));
  EXPECT_TRUE(s.alive());
}

// The notices that the HTTP mode puts between the head and the report, and the parse time
// (whole seconds, which may differ between two runs), taken out of a page.
std::string withoutNoticesAndParseTime(std::string page) {
  const std::string open = "<script language=JavaScript type=\"text/javascript\">\n";
  for (const std::string& notice :
       {open + "    document.write('<div id=\"pleasewait\">Please wait... Processing trace file...</div>');\n"
               "</script>\n\n",
        open + "    document.getElementById(\"pleasewait\").style.visibility = \"visible\";\n</script>\n\n",
        open + "    document.getElementById(\"pleasewait\").style.visibility = \"hidden\";\n</script>\n"}) {
    const size_t at = page.find(notice);
    if (at != std::string::npos) page.erase(at, notice.size());
  }
  const size_t at = page.find("<!-- Time spent for parsing trace file: ");
  if (at != std::string::npos) page.erase(at, page.find('\n', at) - at);
  return page;
}

// The report of a request takes no session filter: with --sessionid naming one session the
// page is the one without the option (the first session of the trace, the others named).
// With --sessionid=all every session is merged, as in a command-line run.
TEST_F(HttpServer, ReportsTakeNoSessionFilterButAllStillMergesEverySession) {
  QUANTREL_NEED_SHARED_TRACES();
  copyFixture(test::sharedTrace("trcparser_SCRATCH_s000_17672.trc"), dir / "s.trc", k2020_05_01_1000);
  auto report = [&](const std::vector<std::string>& options) {
    Server s(dir.path(), options);
    return withoutNoticesAndParseTime(bodyOf(get(s.port(), "/?f=s.trc")));
  };
  const std::string plain = report({});
  const std::string one = report({"--sessionid=48,2035"});
  EXPECT_TRUE(contains(one, "Session ID: 32.3173 (other Session IDs in this trace: 48.2035; 48.2037)<br>\n")) << one;
  EXPECT_FALSE(contains(one, "<!-- session id:"));
  EXPECT_EQ(one, plain);

  const std::string all = report({"--sessionid=all"});
  EXPECT_TRUE(contains(all, "Session IDs: all (32.3173; 48.2035; 48.2037)<br>\n")) << all;
  test::Invocation cli;
  cli.argv = {QUANTREL_BINARY, "--sessionid=all", "s.trc", "cli.html"};
  cli.cwd = dir.path();
  cli.env = {"TZ=UTC"};
  cli.limit = 120s;
  const test::ProgramRun r = test::runProgram(cli);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(all, withoutNoticesAndParseTime(readFile(dir / "cli.html")));
}

// The title carries the file name escaped as its row on the list page does: the double
// quote too (an apostrophe stays).
TEST_F(HttpServer, TheTitleEscapesTheFileNameAsTheListRowsDo) {
  const std::string name = "it's \"q\" & <b>.trc";
  const std::string escaped = "it's &quot;q&quot; &amp; &lt;b&gt;.trc";
  addTrace("flat_profile.trc", name, k2020_05_01_1000);
  Server s(dir.path());
  const std::string link = "/?f=it%27s%20%22q%22%20%26%20%3Cb%3E.trc";
  EXPECT_TRUE(contains(bodyOf(get(s.port(), "/")), "<a href=\"" + link + "\">" + escaped + "</a>"));
  const std::string body = bodyOf(get(s.port(), link));
  EXPECT_TRUE(contains(body, "\n<title> " + escaped + " / Quantrel</title>\n")) << body.substr(0, 2000);
  EXPECT_TRUE(contains(body, "Session Flat Profile"));
}

// A listed name that turns into a FIFO before its report opens it (a symbolic link renamed
// in the served folder, over and over): every request ends at once, with the report, the
// refusal of a name that is not offered, or the alert of a file that is not a regular one.
// None waits in the open for a writer, and the server goes on serving.
TEST_F(HttpServer, ANameThatTurnsIntoAFifoAfterTheListingEndsItsRequest) {
  addTrace("flat_profile.trc", "file.data", k2020_05_01_1000);  // not listed itself: no ".trc"
  ASSERT_EQ(::mkfifo((dir / "fifo.data").c_str(), 0600), 0);
  const std::string link = dir / "x.trc", spare = dir / "x.tmp";
  auto pointAt = [&](const char* target) {
    ::unlink(spare.c_str());
    return ::symlink(target, spare.c_str()) == 0 && ::rename(spare.c_str(), link.c_str()) == 0;
  };
  ASSERT_TRUE(pointAt("file.data"));
  Server s(dir.path());

  std::atomic<bool> stop{false};
  std::thread switcher([&] {
    for (bool toFifo = true; !stop.load(); toFifo = !toFifo) pointAt(toFifo ? "fifo.data" : "file.data");
  });
  StopAndJoin stopAtEnd{stop, switcher};

  const std::string refused = "<div class='alert'>EXCEPTION: cannot open file x.trc: not a regular file</div>\n\n";
  int fifos = 0, reports = 0, notOffered = 0;
  const auto until = Clock::now() + 60s;
  for (int i = 0; i < 5000 && fifos < 3 && Clock::now() < until; ++i) {
    // A request held in the open would not end here.
    const std::string response = request(s.port(), "GET /?f=x.trc HTTP/1.0\r\n\r\n", 10s);
    if (response.starts_with(refusalHeader("404 Not Found"))) {
      ++notOffered;
      continue;
    }
    const std::string body = bodyOf(response);
    if (body.ends_with(refused)) {
      EXPECT_TRUE(contains(body, "<title> x.trc / Quantrel</title>"));
      ++fifos;
    } else if (body.ends_with("</body>\n</html>\n") && contains(body, "Session Flat Profile")) {
      ++reports;
    } else {
      ADD_FAILURE() << body.substr(body.size() > 500 ? body.size() - 500 : 0);
    }
  }
  stop = true;
  switcher.join();
  EXPECT_GT(fifos, 0) << reports << " reports, " << notOffered << " names not offered";

  // The next request is served.
  ASSERT_TRUE(pointAt("file.data"));
  const std::string body = bodyOf(get(s.port(), "/?f=x.trc"));
  EXPECT_TRUE(contains(body, "Session Flat Profile"));
  EXPECT_TRUE(body.ends_with("</body>\n</html>\n"));
  EXPECT_TRUE(s.alive());
}

// ==== remote mode ===========================================================================

TEST_F(HttpServer, RemoteListingAndReportsComeFromTheTraceServer) {
  TempDir served;
  copyFixture(test::dataPath("flat_profile.trc"), served / "r.trc", k2021_01_02_0930);
  writeFile(served / "notes.txt", std::string(20000, 'n'));  // the remote listing has no name filter
  setMtime(served / "notes.txt", k2020_05_01_1000);
  VondrelStandin vondrel(served.path());
  addTrace("flat_profile.trc", "local.trc", k2022_03_04_0506);  // not listed: the list is remote
  Server s(dir.path(), {"-r", "127.0.0.1:" + std::to_string(vondrel.port())});

  const std::string list = bodyOf(get(s.port(), "/"));
  const size_t table = list.find("<table width=100%>");
  ASSERT_NE(table, std::string::npos) << list;
  EXPECT_EQ(list.substr(table), listTable({
                                    "<tr><td><a href=\"/?f=r.trc\">r.trc</a> <td>1438 b<td>2021/01/02 09:30</tr>",
                                    "<tr><td><a href=\"/?f=notes.txt\">notes.txt</a> <td>19 K<td>2020/05/01 10:00</tr>",
                                }));
  EXPECT_EQ(vondrel.requests(), std::vector<std::string>{"LIST ."});

  const std::string report = bodyOf(get(s.port(), "/?f=r.trc"));
  EXPECT_TRUE(contains(report, "<title> r.trc / Quantrel</title>"));
  EXPECT_TRUE(contains(report, "<!-- remote-server: 127.0.0.1:" + std::to_string(vondrel.port()) + " -->"));
  EXPECT_TRUE(contains(report, "Instance Name: flatdb<br>"));
  EXPECT_TRUE(report.ends_with("</body>\n</html>\n"));
  EXPECT_EQ(vondrel.requests(), (std::vector<std::string>{"LIST .", "LIST .", "GET r.trc"}));

  // Names that the remote list does not hold never reach the trace server.
  for (const std::string name : {"local.trc", "../r.trc", "R.trc", "/etc/passwd"}) {
    const std::string response = request(s.port(), "GET /?f=" + name + " HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(response.starts_with(refusalHeader("404 Not Found"))) << response;
    EXPECT_TRUE(contains(response, "no trace file \"" + name + "\" is offered here")) << response;
  }
  const std::vector<std::string> after = vondrel.requests();
  ASSERT_EQ(after.size(), 7u);
  for (size_t i = 3; i < after.size(); ++i) EXPECT_EQ(after[i], "LIST .");
}

TEST_F(HttpServer, AFailedRemoteListingIsAnAlertAndTheServerGoesOn) {
  TempDir served;
  copyFixture(test::dataPath("flat_profile.trc"), served / "r.trc", k2021_01_02_0930);
  VondrelStandin vondrel(served.path());
  Server s(dir.path(), {"--remote=127.0.0.1:" + std::to_string(vondrel.port())});

  vondrel.setMode(VondrelStandin::Mode::Error);
  vondrel.setErrorMessage("<no> & \"access\"");
  const std::string alert = "<div class='alert'>EXCEPTION: &lt;no&gt; &amp; \"access\"</div>\n\n";
  const std::string list = bodyOf(get(s.port(), "/"));
  EXPECT_TRUE(list.ends_with("</head>\n<body>\n" + alert)) << list.substr(list.size() > 300 ? list.size() - 300 : 0);
  // The report request's own check of the listing fails the same way.
  EXPECT_EQ(bodyOf(get(s.port(), "/?f=r.trc")), alert);

  // An absurd modification time is an error of the listing, not a crash.
  vondrel.setMode(VondrelStandin::Mode::Raw);
  vondrel.setRawReply("OK\n10***99999999999999999***r.trc\n");
  const std::string absurd = bodyOf(get(s.port(), "/"));
  EXPECT_TRUE(contains(absurd, "<div class='alert'>EXCEPTION: ")) << absurd;
  EXPECT_TRUE(contains(absurd, "cannot be converted to local time"));
  EXPECT_FALSE(contains(absurd, "<table"));

  // A size that is no number fails the listing too.
  vondrel.setMode(VondrelStandin::Mode::BadSize);
  EXPECT_TRUE(contains(bodyOf(get(s.port(), "/")), "<div class='alert'>EXCEPTION: "));

  // Back to normal: the server is still there.
  vondrel.setMode(VondrelStandin::Mode::Normal);
  EXPECT_TRUE(contains(bodyOf(get(s.port(), "/?f=r.trc")), "Session Flat Profile"));
  EXPECT_TRUE(s.alive());
}

TEST_F(HttpServer, AnUnreachableTraceServerIsAnAlert) {
  const uint16_t nobody = freePort();
  Server s(dir.path(), {"-r", "127.0.0.1:" + std::to_string(nobody)});
  const std::string body = bodyOf(get(s.port(), "/"));
  EXPECT_TRUE(contains(body, "</head>\n<body>\n<div class='alert'>EXCEPTION: ")) << body;
  EXPECT_TRUE(body.ends_with("</div>\n\n"));
  EXPECT_TRUE(s.alive());
}

TEST_F(HttpServer, ARefusalOfTheTraceServerIsShownAsItsError) {
  TempDir served;
  copyFixture(test::dataPath("flat_profile.trc"), served / "r.trc", k2021_01_02_0930);
  VondrelStandin vondrel(served.path());
  vondrel.setMode(VondrelStandin::Mode::RefuseGet);
  vondrel.setErrorMessage("no such file: r.trc");
  Server s(dir.path(), {"-r", "127.0.0.1:" + std::to_string(vondrel.port())});
  const std::string body = bodyOf(get(s.port(), "/?f=r.trc"));
  EXPECT_TRUE(contains(body, "<title> r.trc / Quantrel</title>"));
  // The server's own message, not the page of a trace without data.
  EXPECT_TRUE(body.ends_with("</head>\n<body>\n<div class='alert'>EXCEPTION: no such file: r.trc</div>\n\n")) << body;
  EXPECT_FALSE(contains(body, "no valuable data"));
  EXPECT_EQ(vondrel.requests(), (std::vector<std::string>{"LIST .", "GET r.trc"}));
}

TEST_F(HttpServer, ARemoteListingWithoutEndIsAnAlert) {
  TempDir served;
  VondrelStandin vondrel(served.path());
  vondrel.setMode(VondrelStandin::Mode::EndlessList);
  Server s(dir.path(), {"-r", "127.0.0.1:" + std::to_string(vondrel.port())});
  const std::string body = bodyOf(get(s.port(), "/"));
  EXPECT_TRUE(body.ends_with("</head>\n<body>\n<div class='alert'>EXCEPTION: the reply of 127.0.0.1:" +
                             std::to_string(vondrel.port()) + " is longer than 16 MiB</div>\n\n"))
      << body.substr(body.size() > 300 ? body.size() - 300 : 0);
  EXPECT_LE(vondrel.endlessBytesSent(), (size_t{16} << 20) + VondrelStandin::inFlightAllowance());
  // The server's memory stayed near the limit of the listing.
  if (!test::kSanitizedBuild) {
    EXPECT_LT(peakMemoryKb(s.pid()), 256L * 1024);
  }
  EXPECT_TRUE(s.alive());
}

// ==== in this process, with lowered limits ====================================================

// Runs the server inside the test process with the program's options and lowered limits;
// the process works in `dir` meanwhile, as the server serves its working directory.
class InProcessServer {
 public:
  InProcessServer(const std::string& dir, const ServerLimits& limits, std::vector<std::string> options = {}) {
    char here[4096];
    if (::getcwd(here, sizeof here) == nullptr || ::chdir(dir.c_str()) != 0)
      throw std::runtime_error("cannot change to " + dir);
    home_ = here;
    ctx_.args = {"quantrel", "-s", "-p", "0"};
    ctx_.args.insert(ctx_.args.end(), options.begin(), options.end());
    ctx_.profile = std::make_unique<ResProf>();
    normalizeOptions(parseOptions(ctx_.args), *ctx_.profile, ctx_.sessionIdText, stdout);
    server_ = std::make_unique<Httpd>(ctx_, limits);
    thread_ = std::thread([this] { status_ = server_->serve(); });
  }
  ~InProcessServer() {
    server_->stop();
    thread_.join();
    server_.reset();
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(::chdir(home_.c_str()), 0);
  }
  uint16_t port() const { return server_->port(); }

 private:
  std::string home_;
  RunContext ctx_;
  std::unique_ptr<Httpd> server_;
  std::thread thread_;
  int status_ = -1;
};

TEST_F(HttpServer, AReportThatIsNotReadEndsAtTheRequestDeadline) {
  writeFile(dir / "big.trc", manyStatementsTrace(3000));
  ServerLimits limits;
  limits.workers = 1;  // the one worker is the one that the unread report holds
  limits.requestDeadline = 1500ms;
  InProcessServer s(dir.path(), limits);
  int stalled = connectWithSmallWindow(s.port());
  sendAll(stalled, "GET /?f=big.trc HTTP/1.0\r\n\r\n");
  std::this_thread::sleep_for(300ms);

  // Served once the deadline has freed the worker, long before the send limit (60 s). The
  // bound leaves room for a slow parse of the trace (a sanitizer build on a loaded machine
  // took 17 s).
  const auto start = Clock::now();
  EXPECT_TRUE(contains(bodyOf(get(s.port(), "/")), "<a href=\"/?f=big.trc\">big.trc</a>"));
  const auto waited = Clock::now() - start;
  EXPECT_GT(waited, 700ms);
  EXPECT_LT(waited, 40s);
  // The unread report was cut off where the deadline found it.
  const std::string report = bodyOf(receiveAll(stalled));
  ::close(stalled);
  EXPECT_TRUE(contains(report, "<title> big.trc / Quantrel</title>"));
  EXPECT_FALSE(report.ends_with("</html>\n"));
}

TEST_F(HttpServer, ATricklingTraceServerEndsAtTheRequestDeadline) {
  TempDir served;
  copyFixture(test::dataPath("flat_profile.trc"), served / "r.trc", k2021_01_02_0930);
  VondrelStandin vondrel(served.path());
  vondrel.setMode(VondrelStandin::Mode::Slow);
  vondrel.setSlow(1, 100ms);  // each byte well within the receive limit
  ServerLimits limits;
  limits.requestDeadline = 1500ms;
  InProcessServer s(dir.path(), limits, {"-r", "127.0.0.1:" + std::to_string(vondrel.port())});
  const auto start = Clock::now();
  const std::string body = bodyOf(get(s.port(), "/"));
  const auto took = Clock::now() - start;
  EXPECT_TRUE(body.ends_with("<div class='alert'>EXCEPTION: the transfer from 127.0.0.1:" +
                             std::to_string(vondrel.port()) + " did not end before the request's deadline</div>\n\n"))
      << body.substr(body.size() > 300 ? body.size() - 300 : 0);
  EXPECT_GT(took, 1s);
  EXPECT_LT(took, 10s);
}

// Closes the connections it holds at the end of the test.
struct Connections {
  std::vector<int> fds;
  ~Connections() {
    for (int fd : fds) ::close(fd);
  }
};

// Whether the server has closed the connection without a byte, looked at now.
bool closedWithoutResponse(int fd) {
  pollfd p{fd, POLLIN, 0};
  char byte;
  return ::poll(&p, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// A full table makes room for a new connection by closing the one that has waited
// longest for its request line, long before its receive limit; a complete request that
// waits for a worker is never closed, however long it has been held.
TEST_F(HttpServer, AFullTableClosesTheConnectionThatWaitedLongestForItsRequest) {
  addTrace("flat_profile.trc", "a.trc", k2020_05_01_1000);
  writeFile(dir / "big.trc", manyStatementsTrace(3000));
  ServerLimits limits;
  limits.workers = 1;
  limits.heldConnections = 3;
  limits.receiveLimit = 60s;
  InProcessServer s(dir.path(), limits);
  Connections c;
  // The one worker is held by a report that its client does not read.
  const int stalled = connectWithSmallWindow(s.port());
  c.fds.push_back(stalled);
  sendAll(stalled, "GET /?f=big.trc HTTP/1.0\r\n\r\n");
  pollfd started{stalled, POLLIN, 0};
  ASSERT_EQ(::poll(&started, 1, 30000), 1);  // the worker has sent the header
  // Held then: a complete request that waits for the worker, and two idle connections.
  const int queued = connectTo(s.port());
  c.fds.push_back(queued);
  sendAll(queued, "GET / HTTP/1.0\r\n\r\n");
  const int oldIdle = connectTo(s.port());
  c.fds.push_back(oldIdle);
  const int newIdle = connectTo(s.port());
  c.fds.push_back(newIdle);
  sendAll(newIdle, "GET /?f=a");  // a part of a request line, never ended

  const int fresh = connectTo(s.port());
  c.fds.push_back(fresh);
  sendAll(fresh, "GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(receiveAll(oldIdle, 10s), "");  // closed, with 60 s of its receive limit left
  EXPECT_FALSE(closedWithoutResponse(newIdle));

  // The worker is let go: the request that waited and the new one are served.
  linger reset{1, 0};
  ::setsockopt(stalled, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(stalled);
  c.fds.erase(c.fds.begin());
  EXPECT_TRUE(contains(bodyOf(receiveAll(queued, 60s)), "<a href=\"/?f=a.trc\">a.trc</a>"));
  EXPECT_TRUE(contains(bodyOf(receiveAll(fresh, 60s)), "<a href=\"/?f=a.trc\">a.trc</a>"));
  EXPECT_FALSE(closedWithoutResponse(newIdle));
}

// Idle connections (some with a part of a request line) keep arriving, 200 a second, far
// more than the table holds: a real request among them is still served at once, as the
// idle connections that came first make room, each long before its receive limit.
TEST_F(HttpServer, IdleConnectionsBeyondTheTableDoNotKeepARealRequestWaiting) {
  constexpr int kIdle = 800;
  constexpr int kBeforeTheRequest = 600;
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  // Both ends of every connection are in this process.
  const rlim_t needed = 2 * kIdle + 256;
  if (files.rlim_cur < needed) {
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < needed)
      GTEST_SKIP() << "at most " << files.rlim_max << " open files";
    rlimit raised{needed, files.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  }
  addTrace("flat_profile.trc", "a.trc", k2020_05_01_1000);
  ServerLimits limits;
  limits.receiveLimit = 60s;  // far longer than the test: only making room closes any
  ASSERT_EQ(limits.heldConnections, size_t{512});
  InProcessServer s(dir.path(), limits);

  Connections idle;
  idle.fds.assign(kIdle, -1);
  std::atomic<int> made{0};
  std::atomic<bool> stop{false};
  std::string floodError;
  std::thread flood([&] {
    try {
      for (int i = 0; i < kIdle && !stop; ++i) {
        // At most 200 a second, also after a connect that took long: a burst would only
        // overflow the listen backlog.
        if (i > 0) std::this_thread::sleep_for(5ms);
        const int fd = connectTo(s.port());
        idle.fds[static_cast<size_t>(i)] = fd;
        if (i % 3 == 0) sendAll(fd, "GET /?f=a");
        made = i + 1;
      }
    } catch (const std::exception& e) {
      floodError = e.what();
    }
  });
  StopAndJoin stopAtEnd{stop, flood};

  ASSERT_TRUE(waitFor([&] { return made >= kBeforeTheRequest; }, 60s)) << made << " idle connections made";
  const auto start = Clock::now();
  const std::string list = bodyOf(get(s.port(), "/"));
  const std::string report = bodyOf(get(s.port(), "/?f=a.trc"));
  const auto took = Clock::now() - start;
  EXPECT_LT(took, 10s);
  EXPECT_TRUE(contains(list, "<a href=\"/?f=a.trc\">a.trc</a>"));
  EXPECT_TRUE(report.ends_with("</body>\n</html>\n"));
  flood.join();
  ASSERT_EQ(floodError, "");
  ASSERT_EQ(made, kIdle);
  // The first ones made room; the last ones are still held.
  for (int i : {0, 1, kIdle - 512 - 1}) EXPECT_EQ(receiveAll(idle.fds[static_cast<size_t>(i)], 10s), "") << i;
  for (int i : {kIdle - 300, kIdle - 1}) EXPECT_FALSE(closedWithoutResponse(idle.fds[static_cast<size_t>(i)])) << i;
}

// Several clients at once, each with a list page, reports of local traces (every session
// of each) and a refusal: every response is the same, byte for byte, as when it is asked
// for alone. (The thread-checking build runs this too.)
TEST_F(HttpServer, ManyClientsAtOnceGetWholePages) {
  addTrace("flat_profile.trc", "a.trc", k2020_05_01_1000);
  addTrace("http_utf8.trc", "u.trc", k2021_01_02_0930);
  addTrace("cli_no_data.trc", "empty.trc", k2019_12_31_2359);
  TzGuard utc("UTC");
  ServerLimits limits;
  limits.workers = 4;
  InProcessServer s(dir.path(), limits, {"--sessionid=all"});
  const std::vector<std::string> targets = {"/", "/?f=a.trc", "/?f=u.trc", "/?f=empty.trc", "/?f=none.trc"};
  // The report notes the whole seconds that its parse took, which may differ by one.
  auto response = [&](const std::string& target) {
    std::string r = get(s.port(), target);
    const size_t at = r.find("<!-- Time spent for parsing trace file: ");
    if (at != std::string::npos) r.erase(at, r.find('\n', at) - at);
    return r;
  };
  std::vector<std::string> alone;
  for (const std::string& t : targets) alone.push_back(response(t));

  std::vector<std::thread> clients;
  std::vector<std::string> mismatches(12);
  for (size_t c = 0; c < mismatches.size(); ++c) {
    clients.emplace_back([&, c] {
      for (size_t round = 0; round < 3; ++round) {
        const size_t k = (c + round) % targets.size();
        if (response(targets[k]) != alone[k]) mismatches[c] += targets[k] + " ";
      }
    });
  }
  for (std::thread& t : clients) t.join();
  for (const std::string& m : mismatches) EXPECT_EQ(m, "");
}

// ==== in a browser ==========================================================================

// The DOM of `url` after headless chromium loaded it (and ran its scripts).
std::string dumpDom(const std::string& chromium, const std::string& url, const TempDir& scratch) {
  return test::dumpDomInChromium(chromium, url, scratch).dom;
}

TEST_F(HttpServer, ABrowserFollowsALinkAndTheNoticeIsHidden) {
  const std::string chromium = test::findChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";
  addTrace("flat_profile.trc", "flat profile #1.trc", k2020_05_01_1000);
  Server s(dir.path());
  const std::string base = "http://127.0.0.1:" + std::to_string(s.port());
  TempDir scratch;

  const std::string list = dumpDom(chromium, base + "/", scratch);
  const std::string marker = "<a href=\"";
  const size_t at = list.find(marker + "/?f=");
  ASSERT_NE(at, std::string::npos) << list;
  const size_t end = list.find('"', at + marker.size());
  const std::string href = list.substr(at + marker.size(), end - at - marker.size());
  EXPECT_EQ(href, "/?f=flat%20profile%20%231.trc");

  const std::string report = dumpDom(chromium, base + href, scratch);
  EXPECT_TRUE(contains(report, "<title> flat profile #1.trc / Quantrel</title>")) << report.substr(0, 2000);
  EXPECT_TRUE(contains(
      report, "<div id=\"pleasewait\" style=\"visibility: hidden;\">Please wait... Processing trace file...</div>"))
      << report.substr(0, 5000);
  EXPECT_TRUE(contains(report, "Session Flat Profile"));
  EXPECT_TRUE(s.alive());
}

}  // namespace
}  // namespace quantrel
