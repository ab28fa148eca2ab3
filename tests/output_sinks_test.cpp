// The report's destinations: a stdio stream, which reports at its close whether the report
// reached it whole (the exit status of a command-line run depends on it), and the
// connection of an HTTP request, whose sends a client that does not read cannot hold for
// longer than their limits.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/output_sinks.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool descriptorOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST(FileSinkTest, CloseWritesOutAndSaysWhetherEverythingArrived) {
  struct Case {
    const char* name;
    const char* path;  // nullptr: a file in a scratch folder
    bool owned;
    bool closeOk;
  };
  const Case cases[] = {
      {"a file of its own: written out and closed", nullptr, true, true},
      {"a stream it does not own (standard output): written out, left open", nullptr, false, true},
      {"a full device, owned: the failed write-out is reported", "/dev/full", true, false},
      {"a full device, not owned: the failed flush is reported", "/dev/full", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path && !std::filesystem::exists(c.path)) GTEST_SKIP() << "no " << c.path << " here";
    test::TempDir dir;
    const std::string path = c.path ? std::string(c.path) : dir / "report.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    const int fd = ::fileno(f);
    {
      FileSink sink(f, c.owned);
      EXPECT_TRUE(sink.write(std::string_view("report\0!", 8)));  // stdio buffers it
      EXPECT_EQ(sink.close(), c.closeOk);
      EXPECT_FALSE(sink.write("after the close")) << "a closed sink writes nothing";
      EXPECT_EQ(descriptorOpen(fd), !c.owned);
      // What reached the file itself, past the stream's buffer.
      if (!c.path) {
        EXPECT_EQ(test::readFile(path), std::string("report\0!", 8));
      }
    }
    EXPECT_EQ(descriptorOpen(fd), !c.owned) << "the destructor closes only an owned stream";
    if (!c.owned) std::fclose(f);
  }
}

TEST(FileSinkTest, AnOwnedStreamIsClosedWhenTheSinkGoesAway) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  const int fd = ::fileno(f);
  { FileSink sink(f, true); }
  EXPECT_FALSE(descriptorOpen(fd));
}

// A client that never reads: the socket buffer fills, and the send must give up.
TEST(ConnectionSinkTest, AClientThatDoesNotReadHoldsASendNoLongerThanItsLimits) {
  struct Case {
    const char* name;
    std::chrono::milliseconds sendLimit;
    std::chrono::milliseconds deadlineIn;  // 0: no deadline
  };
  const Case cases[] = {
      {"no progress for the send limit", 300ms, 0ms},
      {"the request's deadline comes first", 60s, 300ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const auto start = Clock::now();
    const auto deadline = c.deadlineIn.count() == 0 ? Clock::time_point::max() : start + c.deadlineIn;
    ConnectionSink sink(sv[0], c.sendLimit, deadline);
    const std::string page(16 << 20, 'x');  // far more than a socket buffer holds
    EXPECT_FALSE(sink.write(page));
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 10s);
    ::close(sv[0]);
    ::close(sv[1]);
  }
}

}  // namespace
}  // namespace quantrel
