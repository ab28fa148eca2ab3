// The line readers: LocalLines (local traces, views into large blocks) and InData (file,
// standard input and the remote protocol), with the stand-in trace-file server.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/local_lines.h"
#include "app/remote_client.h"
#include "app/system_text.h"
#include "tests/test_support.h"
#include "tests/vondrel_standin.h"

extern char** environ;

namespace quantrel {
namespace {

namespace fs = std::filesystem;
using test::VondrelStandin;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// ---- helpers -------------------------------------------------------------------------

using test::TempDir;
using test::writeFile;

// Makes descriptor 0 the read end of a pipe that a thread fills with `data`; restores the
// real standard input at the end of the scope.
class StdinFromPipe {
 public:
  explicit StdinFromPipe(std::string data) : data_(std::move(data)) {
    ::signal(SIGPIPE, SIG_IGN);  // the writer must not kill the tests if the reader stops early
    int p[2];
    if (::pipe(p) != 0) throw std::runtime_error("pipe failed");
    saved_ = ::dup(0);
    ::dup2(p[0], 0);
    ::close(p[0]);
    int w = p[1];
    writer_ = std::thread([this, w] {
      size_t at = 0;
      while (at < data_.size()) {
        ssize_t n = ::write(w, data_.data() + at, data_.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<size_t>(n);
      }
      ::close(w);
    });
  }
  ~StdinFromPipe() {
    ::dup2(saved_, 0);  // closes the read end: a blocked writer gets EPIPE and ends
    ::close(saved_);
    writer_.join();
  }

 private:
  std::string data_;
  int saved_ = -1;
  std::thread writer_;
};

Lines readAll(LineSource& in) {
  Lines out;
  std::string_view l;
  while (in.next(l)) {
    out.emplace_back(l);
    if (out.size() > 5'000'000) break;
  }
  EXPECT_FALSE(in.next(l)) << "the end repeats";
  return out;
}

// The ways the trace reader's sources can be asked for their lines.
enum class Take { OneByOne, Runs, RunsWithEnds };
constexpr Take kTakes[] = {Take::OneByOne, Take::Runs, Take::RunsWithEnds};

const char* takeName(Take t) {
  switch (t) {
    case Take::OneByOne: return "line by line";
    case Take::Runs: return "in runs of lines";
    case Take::RunsWithEnds: return "in runs with their line ends";
  }
  return "?";
}

// One piece in the given way, its lines handed to `sink`; false at the end. A run's line
// ends, where it carries them, must be exactly the '\n's of its text.
template <class Sink>
bool takeOne(Take t, LineSource& in, Sink&& sink) {
  std::string_view l;
  switch (t) {
    case Take::OneByOne:
      if (!in.next(l)) return false;
      sink(l);
      return true;
    case Take::Runs:
      if (!in.nextLines(l)) return false;
      forEachLine(l, sink);
      return true;
    case Take::RunsWithEnds: {
      LineRun run;
      if (!in.nextRun(run)) return false;
      if (run.count != 0) {
        std::vector<size_t> nls;
        for (size_t i = 0; i < run.text.size(); ++i)
          if (run.text[i] == '\n') nls.push_back(i);
        std::vector<size_t> given;
        for (size_t i = 0; i < run.count; ++i)
          given.push_back(static_cast<size_t>(run.base + run.ends[i] - run.text.data()));
        EXPECT_EQ(given, nls) << "the line ends of a run";
      }
      forEachLine(run, sink);
      return true;
    }
  }
  return false;
}

// Every line, taken in the given way.
Lines readAllTaking(Take t, LineSource& in) {
  Lines out;
  while (takeOne(t, in, [&out](std::string_view l) { out.emplace_back(l); }))
    if (out.size() > 5'000'000) break;
  EXPECT_FALSE(takeOne(t, in, [](std::string_view) {})) << "the end repeats";
  return out;
}

Lines readAll(InData& in) {
  Lines out;
  while (auto l = in.getLine()) {
    out.emplace_back(*l);
    if (out.size() > 5'000'000) break;
  }
  EXPECT_FALSE(in.getLine().has_value()) << "the end marker repeats";
  return out;
}

// What LocalLines must give: the pieces between '\n's, no empty piece after a final '\n'.
Lines splitLocal(const std::string& data) {
  Lines out;
  size_t start = 0;
  while (start < data.size()) {
    size_t nl = data.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back(data.substr(start));
      break;
    }
    out.push_back(data.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// What InData must give: every carriage return dropped, every piece between line ends.
Lines splitRemote(const std::string& data) {
  std::string d;
  for (char c : data)
    if (c != '\r') d.push_back(c);
  Lines out;
  size_t start = 0;
  for (;;) {
    size_t nl = d.find('\n', start);
    if (nl == std::string::npos) {
      out.push_back(d.substr(start));
      return out;
    }
    out.push_back(d.substr(start, nl - start));
    start = nl + 1;
  }
}

// A port on 127.0.0.1 where nothing listens.
uint16_t closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no error>";
}

// ---- LocalLines ----------------------------------------------------------------------

struct LineCase {
  const char* name;
  std::string input;
  Lines expected;
};

const std::vector<LineCase>& localCases() {
  static const std::vector<LineCase> cases = {
      {"empty input", "", {}},
      {"one line without line end", "a", {"a"}},
      {"final line end gives no empty line", "a\n", {"a"}},
      {"last line without line end", "a\nb", {"a", "b"}},
      {"a lone line end", "\n", {""}},
      {"empty lines are kept", "\n\n", {"", ""}},
      {"empty line in the middle", "a\n\nb\n", {"a", "", "b"}},
      {"CR before LF is left to the caller", "a\r\nb\r\n", {"a\r", "b\r"}},
      {"CR inside a line is kept", "x\ry\n", {"x\ry"}},
      {"a lone CR", "\r", {"\r"}},
      {"NUL bytes are data", std::string("a\0b\n\0", 5), {std::string("a\0b", 3), std::string("\0", 1)}},
  };
  return cases;
}

TEST(LocalLinesTest, SplitsAtLineEndsFromEverySource) {
  TempDir dir;
  for (const auto& c : localCases()) {
    SCOPED_TRACE(c.name);
    for (Take take : kTakes) {
      SCOPED_TRACE(takeName(take));
      auto read = [take](LineSource& in) { return readAllTaking(take, in); };
      {
        auto in = LocalLines::fromMemory(c.input);
        EXPECT_EQ(read(in), c.expected) << "memory";
      }
      {
        // The analysis's own source of a trace in memory (tests, fuzzing) splits alike.
        auto in = memoryLines(c.input);
        EXPECT_EQ(read(*in), c.expected) << "memory, analysis";
      }
      writeFile(dir / "t.trc", c.input);
      for (size_t block : {LocalLines::kFileBlockSize, LocalLines::kBlockSize, size_t{1}, size_t{2}, size_t{3}}) {
        auto in = LocalLines::openFile(dir / "t.trc", block);
        EXPECT_EQ(read(in), c.expected) << "file, block " << block;
      }
      {
        StdinFromPipe pipe(c.input);
        auto in = LocalLines::openStdin();
        EXPECT_EQ(read(in), c.expected) << "stdin";
      }
    }
  }
}

// Lines placed exactly around the boundaries of the real blocks: those of a file (read
// ahead on the reader's thread) and the larger ones of standard input.
TEST(LocalLinesTest, LinesStraddlingBlockBoundaries) {
  for (const size_t B : {LocalLines::kFileBlockSize, LocalLines::kBlockSize}) {
    SCOPED_TRACE("blocks of " + std::to_string(B));
    std::string data;
    data += std::string(B - 1, 'a') + "\n";  // its line end is the last byte of block 1
    data += std::string(B, 'b') + "\n";      // its line end is the first byte of block 3
    data += "short\r\n";
    data += std::string(2 * B + 5, 'c') + "\n";  // spans three blocks
    data += "\n";
    data += std::string(B / 2, 'd') + "\n";
    data += std::string(B, 'e');  // the last line, no line end, across a boundary
    const Lines expected = splitLocal(data);
    ASSERT_EQ(expected.size(), 7u);

    TempDir dir;
    writeFile(dir / "big.trc", data);
    for (Take take : kTakes) {
      SCOPED_TRACE(takeName(take));
      auto read = [take](LineSource& in) { return readAllTaking(take, in); };
      {
        auto in = LocalLines::openFile(dir / "big.trc", B);
        EXPECT_EQ(read(in), expected);
      }
      {
        StdinFromPipe pipe(data);  // a pipe delivers short reads: other boundaries
        auto in = LocalLines::openStdin();
        EXPECT_EQ(read(in), expected);
      }
    }
  }
}

// Standard input redirected from a regular file is read ahead like a named file: its
// lines come through whole across the blocks of both sizes.
TEST(LocalLinesTest, StandardInputFromAFileReadsAsASimpleSplit) {
  std::string data;
  for (size_t i = 0; data.size() < 3 * LocalLines::kBlockSize; ++i)
    data += std::string(i % 5000, static_cast<char>('a' + i % 26)) + (i % 7 == 0 ? "\r\n" : "\n");
  data += "last line without an end";
  TempDir dir;
  writeFile(dir / "in.trc", data);
  const int fd = ::open((dir / "in.trc").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const int saved = ::dup(0);
  ::dup2(fd, 0);
  ::close(fd);
  for (Take take : kTakes) {
    SCOPED_TRACE(takeName(take));
    ::lseek(0, 0, SEEK_SET);
    auto in = LocalLines::openStdin();
    EXPECT_TRUE(readAllTaking(take, in) == splitLocal(data));
  }
  ::dup2(saved, 0);
  ::close(saved);
}

TEST(LocalLinesTest, RandomDataWithSmallBlocksMatchesASimpleSplit) {
  std::mt19937 rng(20240601);
  TempDir dir;
  const char alphabet[] = "ab\n\r\n x";
  for (int round = 0; round < 40; ++round) {
    std::string data(rng() % 300, ' ');
    for (auto& ch : data) ch = alphabet[rng() % (sizeof alphabet - 1)];
    if (round % 5 == 0) data += std::string(rng() % 50, 'L');
    writeFile(dir / "r.trc", data);
    const size_t block = 1 + rng() % 17;
    SCOPED_TRACE("round " + std::to_string(round) + ", block " + std::to_string(block));
    auto in = LocalLines::openFile(dir / "r.trc", block);
    EXPECT_EQ(readAll(in), splitLocal(data));
    // Runs of lines and single lines taken in turn from one reader: nothing lost or doubled.
    auto mixed = LocalLines::openFile(dir / "r.trc", block);
    Lines got;
    for (size_t i = static_cast<size_t>(round);; ++i)
      if (!takeOne(kTakes[i % 3], mixed, [&got](std::string_view l) { got.emplace_back(l); })) break;
    EXPECT_EQ(got, splitLocal(data)) << "mixed";
  }
}

TEST(LocalLinesTest, FiveMegabyteLineComesThroughWhole) {
  std::string big(5 * 1000 * 1000, 'x');
  for (size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('A' + (i / 997) % 26);
  const std::string data = "before\n" + big + "\nafter\n";
  const Lines expected = {"before", big, "after"};
  TempDir dir;
  writeFile(dir / "long.trc", data);
  {
    auto in = LocalLines::openFile(dir / "long.trc");
    EXPECT_TRUE(readAll(in) == expected);
  }
  {
    StdinFromPipe pipe(data);
    auto in = LocalLines::openStdin();
    EXPECT_TRUE(readAll(in) == expected);
  }
  {
    auto in = LocalLines::fromMemory(data);
    EXPECT_TRUE(readAll(in) == expected);
  }
}

// A regular file's blocks come with the line ends that the reader thread found: only the
// lines that straddle two blocks are split on the caller's thread.
TEST(LocalLinesTest, ARegularFilesRunsCarryTheirLineEnds) {
  const size_t B = LocalLines::kFileBlockSize;
  std::string data;
  for (size_t i = 0; data.size() < 3 * B + B / 2; ++i) data += "WAIT #1: nam='x' ela= " + std::to_string(i) + "\n";
  size_t straddling = 0;  // block boundaries inside a line
  for (size_t at = B; at < data.size(); at += B) straddling += data[at - 1] != '\n';
  TempDir dir;
  writeFile(dir / "w.trc", data);
  auto in = LocalLines::openFile(dir / "w.trc");
  size_t runs = 0, withEnds = 0, lines = 0;
  LineRun run;
  while (in.nextRun(run)) {
    ++runs;
    if (run.count != 0) ++withEnds;
    forEachLine(run, [&lines](std::string_view) { ++lines; });
  }
  EXPECT_EQ(lines, splitLocal(data).size());
  // Each of the four blocks gives one run with its ends; a line across a boundary is a
  // run of its own, and so is the first line, which comes with the first read.
  EXPECT_EQ(withEnds, 4u);
  EXPECT_EQ(runs, 4 + straddling + 1);
}

TEST(LocalLinesTest, RealTraceReadsAsASimpleSplit) {
  QUANTREL_NEED_SHARED_TRACES();
  const std::string path = test::sharedTrace("javautil_dev18b_ora_813.trc");
  const std::string data = test::readFile(path);
  auto in = LocalLines::openFile(path);
  EXPECT_TRUE(readAll(in) == splitLocal(data));
  auto byRuns = LocalLines::openFile(path, 4096);
  EXPECT_TRUE(readAllTaking(Take::Runs, byRuns) == splitLocal(data));
  auto withEnds = LocalLines::openFile(path);
  EXPECT_TRUE(readAllTaking(Take::RunsWithEnds, withEnds) == splitLocal(data));
}

TEST(LocalLinesTest, MissingFileErrorNamesTheFile) {
  TempDir dir;
  const std::string path = dir / "no-such.trc";
  const std::string msg = errorOf([&] { LocalLines::openFile(path); });
  EXPECT_NE(msg.find(path), std::string::npos) << msg;
}

// The HTTP mode's open: a regular file, also through a symbolic link, and nothing else.
// A FIFO (with no writer ever) is refused at once: the open does not wait for a writer.
TEST(LocalLinesTest, ARegularFileOnlyOpenRefusesEverythingElseWithoutWaiting) {
  TempDir dir;
  writeFile(dir / "t.trc", "a\nb\n");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("t.trc", (dir / "link-to-file").c_str()), 0);
  ASSERT_EQ(::symlink("fifo", (dir / "link-to-fifo").c_str()), 0);
  fs::create_directory(dir / "sub");
  // Should an open wait for a FIFO's writer after all, a writer comes after a while and
  // lets it go, so that the case fails instead of hanging.
  auto opened = [&](const std::string& path) {
    auto result = std::async(std::launch::async, [&] { return errorOf([&] { LocalLines::openRegularFile(path); }); });
    if (result.wait_for(10s) == std::future_status::timeout) {
      const int writer = ::open((dir / "fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      result.wait();
      if (writer >= 0) ::close(writer);
      return std::string("<waited for a writer>");
    }
    return result.get();
  };
  struct Case {
    std::string path;
    std::string error;  // "<no error>" when it opens
  };
  const Case cases[] = {
      {dir / "t.trc", "<no error>"},
      {dir / "link-to-file", "<no error>"},
      {dir / "fifo", "cannot open file " + (dir / "fifo") + ": not a regular file"},
      {dir / "link-to-fifo", "cannot open file " + (dir / "link-to-fifo") + ": not a regular file"},
      {dir / "sub", "cannot open file " + (dir / "sub") + ": not a regular file"},
      {"/dev/null", "cannot open file /dev/null: not a regular file"},
  };
  for (const Case& c : cases) EXPECT_EQ(opened(c.path), c.error) << c.path;
  EXPECT_NE(opened(dir / "missing.trc").find(dir / "missing.trc"), std::string::npos);
  // What opens reads as any file does.
  auto in = LocalLines::openRegularFile(dir / "link-to-file");
  EXPECT_EQ(readAll(in), (Lines{"a", "b"}));
}

TEST(LocalLinesTest, FailedReadThrowsAndIsNotTheEnd) {
  {
    TempDir dir;  // a directory opens but cannot be read
    auto in = LocalLines::openFile(dir.path());
    std::string_view l;
    const std::string msg = errorOf([&] { in.next(l); });
    EXPECT_NE(msg.find(dir.path()), std::string::npos) << msg;
  }
  // A regular file whose read fails (this process's memory at address 0 is never mapped):
  // the failure happens on the reader's thread and still reaches the caller as an error,
  // whichever way the lines are asked for; after it the input is over.
  const std::string mem = "/proc/self/mem";
  struct stat st;
  if (::stat(mem.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) GTEST_SKIP() << mem << " is not a regular file here";
  for (Take take : kTakes) {
    SCOPED_TRACE(takeName(take));
    auto in = LocalLines::openFile(mem);
    auto ask = [&] { return takeOne(take, in, [](std::string_view) {}); };
    const std::string msg = errorOf([&] { ask(); });
    EXPECT_NE(msg.find("read error on " + mem), std::string::npos) << msg;
    EXPECT_FALSE(ask());
  }
}

TEST(LocalLinesTest, MovedReaderGoesOnWhereTheOldOneStopped) {
  TempDir dir;
  writeFile(dir / "m.trc", "one\ntwo\nthree");
  auto a = LocalLines::openFile(dir / "m.trc", 2);
  std::string_view l;
  ASSERT_TRUE(a.next(l));
  EXPECT_EQ(l, "one");
  LocalLines b = std::move(a);
  EXPECT_FALSE(a.next(l));
  LocalLines c = LocalLines::fromMemory("x");
  c = std::move(b);
  EXPECT_EQ(readAll(c), (Lines{"two", "three"}));
}

// Closing frees the block and a line gathered across blocks: a closed reader gives no
// more lines, whether it stopped inside a block or inside a gathered line.
TEST(LocalLinesTest, AClosedReaderGivesNoMoreLines) {
  TempDir dir;
  writeFile(dir / "c.trc", "first\na line longer than its block\nlast\n");
  for (size_t linesRead : {1, 2}) {
    auto r = LocalLines::openFile(dir / "c.trc", 4);
    std::string_view l;
    for (size_t i = 0; i < linesRead; ++i) ASSERT_TRUE(r.next(l));
    r.close();
    EXPECT_FALSE(r.next(l)) << linesRead;
    EXPECT_FALSE(r.next(l)) << linesRead;
  }
  // A file of many blocks, left after its first line: the reader thread is waiting for a
  // block to be given back. Closing (or dropping) the reader stops it.
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "line " + std::to_string(i) + "\n";
  writeFile(dir / "many.trc", many);
  for (bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropped" : "closed");
    auto r = std::make_unique<LocalLines>(LocalLines::openFile(dir / "many.trc", 16));
    std::string_view l;
    ASSERT_TRUE(r->next(l));
    EXPECT_EQ(l, "line 0");
    if (drop) {
      r.reset();
    } else {
      r->close();
      EXPECT_FALSE(r->next(l));
    }
  }
}

// A line past the limit ends the input with an error that names the source and the
// limit, whatever the blocks; a line of exactly the limit still comes through.
TEST(LocalLinesTest, ALineLongerThanTheLimitIsAnError) {
  TempDir dir;
  const std::string ten(10, 't');
  struct Case {
    const char* name;
    std::string data;
    Lines before;  // the lines read before the error (all of them when there is none)
    bool fails;
  };
  const Case cases[] = {
      {"exactly the limit", "a\n" + ten + "\nb\n", {"a", ten, "b"}, false},
      {"the last line at the limit, no line end", "a\n" + ten, {"a", ten}, false},
      {"one byte more", "a\n" + ten + "x\nb\n", {"a"}, true},
      {"a last line without end, one byte more", "a\n" + ten + "x", {"a"}, true},
      {"a first line without any end", std::string(1000, 'y'), {}, true},
      {"a first line one byte more, with its end in the first block", ten + "x\nb\n", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "l.trc", c.data);
    for (size_t block : {size_t{1}, size_t{3}, size_t{4}, size_t{64}})
      for (Take take : kTakes) {
        SCOPED_TRACE(takeName(take));
        auto in = LocalLines::openFile(dir / "l.trc", block);
        in.setLineLimit(10);
        Lines got;
        std::string_view l;
        std::string msg;
        try {
          while (takeOne(take, in, [&got](std::string_view x) { got.emplace_back(x); })) {}
        } catch (const std::runtime_error& e) {
          msg = e.what();
        }
        EXPECT_EQ(got, c.before) << "block " << block;
        if (c.fails) {
          EXPECT_EQ(msg, "a line of " + dir / "l.trc" + " is longer than 10 bytes") << "block " << block;
          EXPECT_FALSE(in.next(l)) << "the input is over after the error";
        } else {
          EXPECT_EQ(msg, "") << "block " << block;
        }
      }
  }
  EXPECT_EQ(byteSizeText(kMaxLineBytes), "256 MiB");
}

// ---- InData over a file, standard input and the stand-in server ----------------------

class InDataTest : public ::testing::Test {
 protected:
  TempDir dir;
  VondrelStandin server{dir.path()};

  InDataOptions fast() const {
    InDataOptions o;
    o.recvTimeout = 10s;  // a hang fails the test instead of stalling it
    return o;
  }
  // The lines of `bytes` read through every kind of source.
  void expectFromEverySource(const std::string& bytes, const Lines& expected, bool slowToo = true) {
    writeFile(dir / "case.trc", bytes);
    {
      InData in("file", dir / "case.trc", 0, fast());
      EXPECT_TRUE(readAll(in) == expected) << "file";
    }
    {
      InDataOptions o = fast();
      o.blockSize = 3;
      InData in("file", dir / "case.trc", 0, o);
      EXPECT_TRUE(readAll(in) == expected) << "file, 3-byte blocks";
    }
    {
      StdinFromPipe pipe(bytes);
      InData in("stdin", "", 0, fast());
      EXPECT_TRUE(readAll(in) == expected) << "stdin";
    }
    server.setMode(VondrelStandin::Mode::Normal);
    {
      InData in("socket", "127.0.0.1", server.port(), fast());
      in.writeStr("GET case.trc");
      EXPECT_TRUE(readAll(in) == expected) << "socket";
    }
    {
      // As the trace reader reads it: through the line source, up to the end marker.
      InData in("socket", "127.0.0.1", server.port(), fast());
      in.writeStr("GET case.trc");
      EXPECT_TRUE(readAll(static_cast<LineSource&>(in)) == expected) << "socket, as a line source";
    }
    if (slowToo) {
      server.setMode(VondrelStandin::Mode::Slow);
      server.setSlow(7, 50us);
      InData in("socket", "127.0.0.1", server.port(), fast());
      in.writeStr("GET case.trc");
      EXPECT_TRUE(readAll(in) == expected) << "socket, 7-byte deliveries";
      server.setMode(VondrelStandin::Mode::Normal);
    }
  }
};

TEST_F(InDataTest, LineEndsCarriageReturnsAndTheEnd) {
  const std::vector<LineCase> cases = {
      {"CR LF", "a\r\nb", {"a", "b"}},
      {"data ending with a line end gives one empty line", "a\nb\n", {"a", "b", ""}},
      {"every CR is dropped", "x\ry\n", {"xy", ""}},
      {"empty source gives one empty line", "", {""}},
      {"no final line end", "abc", {"abc"}},
      {"only CR LFs", "\r\n\r\n", {"", "", ""}},
      {"only CRs", "\r\r\r", {""}},
      {"a lone line end", "\n", {"", ""}},
      {"CR LF across small blocks", "ab\r\ncd\r\nef\r", {"ab", "cd", "ef"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectFromEverySource(c.input, c.expected);
  }
}

// A line longer than any buffer is neither cut nor split, and nothing after it is lost.
TEST_F(InDataTest, LongLinesComeThroughWhole) {
  std::string l5000(5000, 'q');
  std::string l100k;
  while (l100k.size() < 100 * 1024) l100k += "select col" + std::to_string(l100k.size()) + ", ";
  const std::string bytes = "first\r\n" + l5000 + "\n" + l100k + "\r\nlast line\r\n";
  expectFromEverySource(bytes, {"first", l5000, l100k, "last line", ""}, /*slowToo=*/false);
}

TEST_F(InDataTest, TwentyKilobyteSqlLineInSevenByteDeliveries) {
  std::string sql = "select ";
  while (sql.size() < 20 * 1024) sql += "t.column_" + std::to_string(sql.size()) + ", ";
  sql += "1 from dual";
  const std::string bytes = "PARSING IN CURSOR #1 len=20000 dep=0 uid=0 oct=3 lid=0 tim=1 hv=1 ad='0' sqlid='x'\r\n" +
                            sql + "\r\nEND OF STMT\r\nPARSE #1:c=0,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,tim=2\r\n";
  writeFile(dir / "sql.trc", bytes);
  server.setMode(VondrelStandin::Mode::Slow);
  server.setSlow(7, 50us);
  InData in("socket", "127.0.0.1", server.port(), fast());
  in.writeStr("GET sql.trc");
  const Lines got = readAll(in);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[1], sql);
  EXPECT_EQ(got[2], "END OF STMT");
  EXPECT_EQ(got[3], "PARSE #1:c=0,e=1,p=0,cr=0,cu=0,mis=0,r=0,dep=0,og=1,tim=2");
  EXPECT_EQ(got[4], "");
}

TEST_F(InDataTest, RealTraceThroughTheServer) {
  QUANTREL_NEED_SHARED_TRACES();
  const std::string data = test::readFile(test::sharedTrace("jkstill_js122a1_ora_9854.trc"));
  writeFile(dir / "real.trc", data);
  InData in("socket", "127.0.0.1", server.port(), fast());
  in.writeStr("GET real.trc");
  EXPECT_TRUE(readAll(in) == splitRemote(data));
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"GET real.trc"}));
}

TEST_F(InDataTest, CloseMidLineEndsWithThePartialLine) {
  writeFile(dir / "cut.trc", "line one\nline two is cut here\nline three\n");
  server.setMode(VondrelStandin::Mode::CloseMidLine);
  server.setCutAfter(17);  // "line one\nline two"
  InData in("socket", "127.0.0.1", server.port(), fast());
  in.writeStr("GET cut.trc");
  EXPECT_EQ(readAll(in), (Lines{"line one", "line two"}));
}

// A reset connection is a failed receive: an error, not the end of the data.
TEST_F(InDataTest, ResetConnectionIsAnError) {
  writeFile(dir / "cut.trc", "line one\nline two is cut here\nline three\n");
  server.setMode(VondrelStandin::Mode::ResetMidLine);
  server.setCutAfter(17);
  InData in("socket", "127.0.0.1", server.port(), fast());
  in.writeStr("GET cut.trc");
  EXPECT_THROW(
      {
        while (in.getLine()) {}
      },
      std::runtime_error);
  EXPECT_FALSE(in.getLine().has_value()) << "after the error the input is over";
}

TEST_F(InDataTest, ReceiveTimeOutIsAnError) {
  server.setMode(VondrelStandin::Mode::Silent);
  InDataOptions o;
  o.recvTimeout = 700ms;
  InData in("socket", "127.0.0.1", server.port(), o);
  in.writeStr("GET anything.trc");
  const auto t0 = std::chrono::steady_clock::now();
  const std::string msg = errorOf([&] { in.getLine(); });
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_NE(msg.find("timed out"), std::string::npos) << msg;
  EXPECT_GE(waited, 600ms);
  EXPECT_LT(waited, 10s);
}

TEST_F(InDataTest, PeerThatWentAwayGivesAnErrorNotASignal) {
  server.setMode(VondrelStandin::Mode::Hangup);  // SIGPIPE is not ignored here: a plain send would kill us
  InData in("socket", "127.0.0.1", server.port(), fast());
  // The first failed send usually reports the reset; the ones after it meet a broken pipe.
  int failures = 0;
  for (int i = 0; i < 100 && failures < 3; ++i) {
    try {
      in.writeStr(std::string(1000, 'x'));
    } catch (const std::runtime_error&) {
      ++failures;
    }
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(failures, 3);
}

TEST_F(InDataTest, WriteStrSendsTheWholeTextAndOneLineEnd) {
  const std::string name = std::string(200 * 1024, 'n') + ".trc";
  InData in("socket", "127.0.0.1", server.port(), fast());
  in.writeStr("GET " + name);
  const Lines reply = readAll(in);
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_TRUE(reqs[0] == "GET " + name) << "request of " << reqs[0].size() << " bytes";
  ASSERT_EQ(reply.size(), 2u);
  EXPECT_EQ(reply[0].substr(0, 6), "ERROR:");
}

TEST_F(InDataTest, ConnectionErrorsNameTheirTarget) {
  const uint16_t port = closedPort();
  std::string msg = errorOf([&] { InData("socket", "127.0.0.1", port); });
  EXPECT_NE(msg.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << msg;
  msg = errorOf([&] { InData("socket", "no-such-host.invalid", 2503); });
  EXPECT_NE(msg.find("no-such-host.invalid"), std::string::npos) << msg;
  msg = errorOf([&] { InData("file", dir / "missing.trc", 0); });
  EXPECT_NE(msg.find(dir / "missing.trc"), std::string::npos) << msg;
}

TEST_F(InDataTest, HostNameIsResolved) {
  writeFile(dir / "h.trc", "x\n");
  InData in("socket", "localhost", server.port(), fast());
  in.writeStr("GET h.trc");
  EXPECT_EQ(readAll(in), (Lines{"x", ""}));
}

TEST_F(InDataTest, UnknownKindReadsNothing) {
  InData in("carrier-pigeon", "x", 0);
  in.writeStr("ignored");
  EXPECT_EQ(readAll(in), (Lines{""}));
}

TEST_F(InDataTest, ClosedReaderEndsAndCloseTwiceIsHarmless) {
  writeFile(dir / "c.trc", "a\nb\n");
  InData in("file", dir / "c.trc", 0);
  in.close();
  in.close();
  EXPECT_EQ(readAll(in), (Lines{""}));
}

TEST_F(InDataTest, ALineLongerThanTheLimitIsAnError) {
  const std::string ten(10, 't');
  struct Case {
    const char* name;
    std::string data;
    Lines before;
    bool fails;
  };
  const Case cases[] = {
      // clang-format off
      {"exactly the limit", "a\n" + ten + "\nb", {"a", ten, "b"}, false},
      {"carriage returns do not count", "a\r\n" + std::string(5, 't') + "\r\r" + std::string(5, 't') + "\r\n",
       {"a", ten, ""}, false},
      {"one byte more", "a\n" + ten + "x\nb\n", {"a"}, true},
      {"a line without end", "a\n" + std::string(5000, 'y'), {"a"}, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "l.trc", c.data);
    for (size_t block : {size_t{2}, size_t{7}, size_t{4096}}) {
      InDataOptions o = fast();
      o.maxLineBytes = 10;
      o.blockSize = block;
      InData in("socket", "127.0.0.1", server.port(), o);
      in.writeStr("GET l.trc");
      Lines got;
      std::string msg;
      try {
        while (auto l = in.getLine()) got.emplace_back(*l);
      } catch (const std::runtime_error& e) {
        msg = e.what();
      }
      EXPECT_EQ(got, c.before) << "block " << block;
      if (c.fails) {
        EXPECT_EQ(msg, "a line from 127.0.0.1:" + std::to_string(server.port()) + " is longer than 10 bytes");
        EXPECT_FALSE(in.getLine().has_value()) << "the input is over after the error";
      } else {
        EXPECT_EQ(msg, "");
      }
    }
  }
}

// A server that sends without end is cut off at the reply limit; the program's listing
// has that limit.
TEST_F(InDataTest, AListingWithoutEndStopsAtTheReplyLimit) {
  server.setMode(VondrelStandin::Mode::EndlessList);
  InDataOptions o = fast();
  o.maxReplyBytes = 100000;
  const std::string msg = errorOf([&] { listRemoteFiles("127.0.0.1", server.port(), ".", o); });
  EXPECT_EQ(msg, "the reply of 127.0.0.1:" + std::to_string(server.port()) + " is longer than 100000 bytes");

  const std::string full = errorOf([&] { listRemoteFiles("127.0.0.1", server.port(), "."); });
  EXPECT_EQ(full, "the reply of 127.0.0.1:" + std::to_string(server.port()) + " is longer than 16 MiB");
  EXPECT_LE(server.endlessBytesSent(), (size_t{16} << 20) + VondrelStandin::inFlightAllowance());
  EXPECT_EQ(listingOptions().transferLimit, kListTransferLimit);

  // A reply of exactly the limit is whole.
  server.setMode(VondrelStandin::Mode::Raw);
  server.setRawReply("OK\n1***2***a.trc\n");
  o.maxReplyBytes = 17;
  EXPECT_EQ(listRemoteFiles("127.0.0.1", server.port(), ".", o).size(), 1u);
  o.maxReplyBytes = 16;
  EXPECT_NE(errorOf([&] { listRemoteFiles("127.0.0.1", server.port(), ".", o); }).find("is longer than 16 bytes"),
            std::string::npos);
}

// A server that trickles its reply, each byte well within the receive limit, is held no
// longer than the transfer's limit, or the caller's deadline when that comes first.
TEST_F(InDataTest, ATransferEndsAtItsDeadline) {
  writeFile(dir / "t.trc", std::string(2000, 'x') + "\n");
  server.setMode(VondrelStandin::Mode::Slow);
  server.setSlow(1, 50ms);
  struct Case {
    const char* name;
    std::chrono::milliseconds transferLimit;
    std::chrono::milliseconds outside;  // from now; 0: none
    std::string error;
  };
  const Case cases[] = {
      {"its own limit", 600ms, 0ms, "took longer than 600 ms"},
      {"a whole number of seconds", 1000ms, 0ms, "took longer than 1 s"},
      {"the caller's deadline first", 60s, 600ms, "did not end before the request's deadline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InDataOptions o = fast();
    o.transferLimit = c.transferLimit;
    if (c.outside.count() > 0) o.deadline = std::chrono::steady_clock::now() + c.outside;
    const auto t0 = std::chrono::steady_clock::now();
    InData in("socket", "127.0.0.1", server.port(), o);
    in.writeStr("GET t.trc");
    const std::string msg = errorOf([&] {
      while (in.getLine()) {}
    });
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(msg, "the transfer from 127.0.0.1:" + std::to_string(server.port()) + " " + c.error);
    EXPECT_GE(took, std::min(c.transferLimit, c.outside.count() > 0 ? c.outside : c.transferLimit) - 50ms);
    EXPECT_LT(took, 5s);
  }
  // A connection that cannot be made before the deadline is not tried.
  InDataOptions late = fast();
  late.deadline = std::chrono::steady_clock::now() - 1s;
  EXPECT_NE(errorOf([&] { InData("socket", "127.0.0.1", server.port(), late); }).find("no time left"),
            std::string::npos);
}

// peek shows the start of the reply without taking it: the lines are the same after it.
TEST_F(InDataTest, PeekLeavesTheBytesToGetLine) {
  struct Case {
    const char* name;
    std::string data;
    size_t n;
    std::string seen;
  };
  const Case cases[] = {
      {"a short first line", "ab\r\ncd\n", 6, "ab\r\ncd"},
      {"more than the data", "abc", 6, "abc"},
      {"nothing", "", 6, ""},
      {"a long line", std::string(9000, 'z') + "\nq", 6, "zzzzzz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "p.trc", c.data);
    for (size_t block : {size_t{1}, size_t{4}, size_t{4096}}) {
      InDataOptions o = fast();
      o.blockSize = block;
      InData in("socket", "127.0.0.1", server.port(), o);
      in.writeStr("GET p.trc");
      EXPECT_EQ(in.peek(c.n), c.seen) << "block " << block;
      EXPECT_EQ(in.peek(c.n), c.seen) << "block " << block << ", again";
      EXPECT_TRUE(readAll(in) == splitRemote(c.data)) << "block " << block;
    }
  }
}

// ---- LIST ----------------------------------------------------------------------------

TEST_F(InDataTest, ListGivesRegularFilesWithSizeAndTime) {
  writeFile(dir / "a.trc", "0123456789");
  writeFile(dir / "b notes.txt", "");
  fs::create_directory(dir / "subdir");
  ::symlink("a.trc", (dir / "link.trc").c_str());
  const timespec ta[2] = {{1600000000, 0}, {1600000000, 0}};
  const timespec tb[2] = {{1700000001, 0}, {1700000001, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.trc").c_str(), ta, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "b notes.txt").c_str(), tb, 0), 0);

  const auto files = listRemoteFiles("127.0.0.1", server.port(), ".", fast());
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "a.trc");
  EXPECT_EQ(files[0].size, 10);
  EXPECT_EQ(files[0].mtime, 1600000000);
  EXPECT_EQ(files[1].name, "b notes.txt");
  EXPECT_EQ(files[1].size, 0);
  EXPECT_EQ(files[1].mtime, 1700000001);
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"LIST ."}));
}

TEST_F(InDataTest, ListErrorStatusFailsWithTheServersMessage) {
  server.setMode(VondrelStandin::Mode::Error);
  server.setErrorMessage("directory not allowed");
  EXPECT_EQ(errorOf([&] { listRemoteFiles("127.0.0.1", server.port(), "/etc", fast()); }), "directory not allowed");
  EXPECT_THROW(listRemoteFiles("127.0.0.1", server.port(), "/etc", fast()), TraceServerError);
}

TEST_F(InDataTest, ListWithBadSizeFailsWithAConversionError) {
  writeFile(dir / "good.trc", "x");
  server.setMode(VondrelStandin::Mode::BadSize);
  const std::string msg = errorOf([&] { listRemoteFiles("127.0.0.1", server.port(), ".", fast()); });
  EXPECT_NE(msg.find("conversion error"), std::string::npos) << msg;
  EXPECT_NE(msg.find("size"), std::string::npos) << msg;
  EXPECT_NE(msg.find("\"12x\""), std::string::npos) << msg;
}

TEST_F(InDataTest, ListReplyParsing) {
  struct Case {
    const char* name;
    std::string reply;
    std::vector<RemoteFile> files;
    std::string error;  // a part of the error message, when the request fails
  };
  const std::vector<Case> cases = {
      {"one file", "OK\n10***20***a.trc\n", {{10, 20, "a.trc"}}, ""},
      {"the first line is always the status", "10***20***first.trc\n11***21***b.trc\n", {{11, 21, "b.trc"}}, ""},
      {"four fields are skipped", "OK\n1***2***a***b.trc\n3***4***c.trc\n", {{3, 4, "c.trc"}}, ""},
      {"two fields and other lines are skipped", "OK\n1***2\n\nnonsense\n", {}, ""},
      {"CR LF line ends", "OK\r\n5***6***c.trc\r\n", {{5, 6, "c.trc"}}, ""},
      {"no final line end", "OK\n5***6***c.trc", {{5, 6, "c.trc"}}, ""},
      {"negative values are 64-bit signed", "OK\n-5***-6***neg.trc\n", {{-5, -6, "neg.trc"}}, ""},
      {"64-bit sizes", "OK\n10737418241***1***huge.trc\n", {{10737418241LL, 1, "huge.trc"}}, ""},
      {"empty name", "OK\n1***2***\n", {{1, 2, ""}}, ""},
      {"empty reply", "", {}, ""},
      {"status only", "OK\n", {}, ""},
      {"empty size", "OK\n***6***x\n", {}, "conversion error"},
      {"bad time", "OK\n5***6x***x\n", {}, "\"6x\""},
      {"blank before the size", "OK\n 5***6***x\n", {}, "\" 5\""},
      {"plus sign", "OK\n+5***6***x\n", {}, "\"+5\""},
      {"size out of range", "OK\n99999999999999999999***6***x\n", {}, "out of range"},
  };
  server.setMode(VondrelStandin::Mode::Raw);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setRawReply(c.reply);
    if (!c.error.empty()) {
      const std::string msg = errorOf([&] { listRemoteFiles("127.0.0.1", server.port(), ".", fast()); });
      EXPECT_NE(msg.find(c.error), std::string::npos) << msg;
      continue;
    }
    const auto files = listRemoteFiles("127.0.0.1", server.port(), ".", fast());
    ASSERT_EQ(files.size(), c.files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(files[i].size, c.files[i].size);
      EXPECT_EQ(files[i].mtime, c.files[i].mtime);
      EXPECT_EQ(files[i].name, c.files[i].name);
    }
  }
}

TEST_F(InDataTest, ListErrorMessageStartsAtTheSeventhCharacter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ERROR:no such directory\n", "no such directory"},
      {"ERROR: spaced\n", " spaced"},
      {"ERROR\n", ""},
      {"ERRORX\n", ""},
      {"ERROR:x\r\n1***2***a.trc\n", "x"},
  };
  server.setMode(VondrelStandin::Mode::Raw);
  for (const auto& [reply, msg] : cases) {
    SCOPED_TRACE(reply);
    server.setRawReply(reply);
    EXPECT_EQ(errorOf([&] { listRemoteFiles("127.0.0.1", server.port(), ".", fast()); }), msg);
  }
}

// ---- the stand-in server itself ------------------------------------------------------

TEST_F(InDataTest, StandinServesOnlyFilesInsideItsDirectory) {
  writeFile(dir / "inside.trc", "secret-free\n");
  fs::create_directory(dir / "sub");
  writeFile(dir / "sub/deeper.trc", "deeper\n");
  TempDir outside;
  writeFile(outside / "outside.trc", "outside\n");
  ::symlink((outside / "outside.trc").c_str(), (dir / "escape.trc").c_str());
  const std::string rel = "../" + fs::path(outside.path()).filename().string() + "/outside.trc";
  for (const std::string& req :
       {"GET " + rel, "GET " + outside / "outside.trc", std::string("GET sub/deeper.trc"), std::string("GET .."),
        std::string("GET "), std::string("GET escape.trc"), std::string("GET sub"), std::string("LIST .."),
        std::string("LIST ../.."), std::string("LIST /"), std::string("FETCH inside.trc")}) {
    SCOPED_TRACE(req);
    InData in("socket", "127.0.0.1", server.port(), fast());
    in.writeStr(req);
    const Lines reply = readAll(in);
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply[0].substr(0, 6), "ERROR:");
  }
  InData in("socket", "127.0.0.1", server.port(), fast());
  in.writeStr("GET inside.trc");
  EXPECT_EQ(readAll(in), (Lines{"secret-free", ""}));
}

TEST(VondrelStandinProgramTest, PrintsItsPortAndServesUntilTerminated) {
  TempDir dir;
  writeFile(dir / "p.trc", "from the program\n");
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  const std::string bin = VONDREL_STANDIN_BINARY;
  std::vector<std::string> args = {bin, "--dir", dir.path()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  std::string portText;
  char ch;
  while (::read(out[0], &ch, 1) == 1 && ch != '\n') portText += ch;
  ::close(out[0]);
  const int port = std::atoi(portText.c_str());
  EXPECT_GT(port, 0) << portText;
  if (port > 0) {
    InData in("socket", "127.0.0.1", static_cast<uint16_t>(port));
    in.writeStr("GET p.trc");
    EXPECT_EQ(readAll(in), (Lines{"from the program", ""}));
  }
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(VondrelStandinProgramTest, RefusesAMissingDirArgument) {
  test::Invocation inv;
  inv.program = VONDREL_STANDIN_BINARY;
  inv.argv = {VONDREL_STANDIN_BINARY, "--port", "1"};
  const test::ProgramRun r = test::runProgram(inv);
  EXPECT_EQ(r.status, 2) << r.err;
}

}  // namespace
}  // namespace quantrel
