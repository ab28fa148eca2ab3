// Locating and reading the configuration file, and its limits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/options.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

using Args = std::vector<std::string>;

using test::TempDir;

TEST(ConfigFileSearch, AFileNamedOnTheCommandLineIsTakenWhetherOrNotItExists) {
  struct Case {
    Args args;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{"-c", "my.conf", "t.trc"}, "my.conf"},
      {{"t.trc", " -c ", "my.conf"}, "my.conf"},  // blanks around -c do not matter
      {{"--config=my.conf", "t.trc"}, "my.conf"},
      {{"--config=a.conf", "-c", "b.conf"}, "a.conf"},  // the first one decides
      {{"-c", "a.conf", "--config=b.conf"}, "a.conf"},
      {{"--config=x=y"}, "x=y"},  // everything after the first "="
      // Other forms select nothing; the default file is looked for (none here).
      {{"--conf=my.conf", "t.trc"}, std::nullopt},
      {{"-c=my.conf", "t.trc"}, std::nullopt},
      {{"--config", "my.conf", "t.trc"}, std::nullopt},
      {{"-C", "my.conf"}, std::nullopt},
      {{"--config--config=my.conf"}, std::nullopt},
      {{"t.trc", "-c"}, std::nullopt},  // -c as the last argument names no file
  };
  TempDir cwd;
  for (const auto& c : cases) {
    Args args = c.args;
    args.insert(args.begin(), "/nonexistent-dir/quantrel");
    EXPECT_EQ(getConfigFile(args, cwd.path(), ""), c.expected) << testing::PrintToString(c.args);
  }
}

TEST(ConfigFileSearch, TheDefaultFileIsBesideTheProgram) {
  TempDir root;
  const std::string conf = root.file("opt/q/bin/.quantrel.conf", "--text\n");
  // Started by an absolute path.
  EXPECT_EQ(getConfigFile(Args{root.path() + "/opt/q/bin/quantrel"}, "/elsewhere", ""),
            root.path() + "/opt/q/bin/.quantrel.conf");
  // Started by a relative path: relative to the current directory.
  EXPECT_EQ(getConfigFile(Args{"bin/quantrel"}, root.path() + "/opt/q", ""), root.path() + "/opt/q/bin/.quantrel.conf");
  EXPECT_EQ(getConfigFile(Args{"bin//quantrel"}, root.path() + "/opt/q", ""),
            root.path() + "/opt/q/bin/.quantrel.conf");
  // The file must exist.
  EXPECT_EQ(getConfigFile(Args{root.path() + "/opt/quantrel"}, "/", ""), std::nullopt);
  EXPECT_EQ(getConfigFile(Args{"q/quantrel"}, root.path() + "/opt", ""), std::nullopt);
  // A -c as the last argument does not stop the search for the default file.
  EXPECT_EQ(getConfigFile(Args{root.path() + "/opt/q/bin/quantrel", "t.trc", "-c"}, "/", ""), conf);
}

TEST(ConfigFileSearch, ABareProgramNameLooksBesideTheExecutableNotInTheCurrentDirectory) {
  TempDir root;
  root.file("work/.quantrel.conf", "--display-sections=summary\n");  // left where the user runs
  const std::string besideExe = root.file("bin/.quantrel.conf", "--text\n");
  EXPECT_EQ(getConfigFile(Args{"quantrel"}, root.path() + "/work", root.path() + "/bin"), besideExe);
  EXPECT_EQ(getConfigFile(Args{"quantrel"}, root.path() + "/work", root.path() + "/nothing-here"), std::nullopt);
  EXPECT_EQ(getConfigFile(Args{"quantrel"}, root.path() + "/work", ""), std::nullopt);
}

TEST(ConfigFileSearch, ABareNameNeverTakesTheFileOfTheCurrentDirectory) {
  // The test binary itself has no configuration file beside it.
  RunContext ctx;
  ctx.args = {"quantrel_tests_bare_name"};
  TempDir cwd;
  cwd.file(".quantrel.conf", "--text\n");
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(cwd.path().c_str()), 0);
  std::optional<std::string> found = getConfigFile(ctx);
  ASSERT_EQ(::chdir(old), 0);
  EXPECT_EQ(found, std::nullopt);
}

TEST(ConfigFileRead, ArgumentsGoBetweenTheProgramAndTheCommandLine) {
  TempDir dir;
  const std::string path = dir.file("q.conf",
                                    "# defaults for the team\n"
                                    "\n"
                                    "   --text   \n"
                                    "\t--sort=prsela\r\n"
                                    "--sort prsela\n"
                                    "  # an indented comment\n"
                                    "   \n"
                                    "default.trc");  // no line end at the end
  RunContext ctx;
  ctx.args = {"quantrel", "--sort=exeela", "t.trc"};
  processConfigFile(ctx, path);
  EXPECT_EQ(ctx.args,
            (Args{"quantrel", "--text", "--sort=prsela", "--sort prsela", "default.trc", "--sort=exeela", "t.trc"}));
}

TEST(ConfigFileRead, AFileThatCannotBeReadChangesNothing) {
  TempDir dir;
  RunContext ctx;
  ctx.args = {"quantrel", "t.trc"};
  processConfigFile(ctx, dir.path() + "/missing.conf");
  EXPECT_EQ(ctx.args, (Args{"quantrel", "t.trc"}));
  processConfigFile(ctx, dir.path());  // a directory
  EXPECT_EQ(ctx.args, (Args{"quantrel", "t.trc"}));
}

// The file and each of its lines are limited: at the limit a file is read as usual, past
// it the error names the file and the arguments stay as they were.
TEST(ConfigFileRead, AFileOrALinePastItsLimitIsAnErrorThatNamesTheFile) {
  const std::string fullLine(1000, 'x');
  std::string atFileLimit;
  while (atFileLimit.size() + fullLine.size() + 1 <= kMaxConfigFileBytes) atFileLimit += fullLine + "\n";
  atFileLimit += std::string(kMaxConfigFileBytes - atFileLimit.size(), '#');  // a comment up to the limit
  struct Case {
    const char* name;
    std::string content;
    std::string error;  // empty: read as usual
  };
  const Case cases[] = {
      {"a file at the size limit", atFileLimit, ""},
      {"one byte past it", atFileLimit + "#", "is longer than 1 MiB"},
      {"a line at the line limit", std::string(kMaxConfigLineBytes, 'y') + "\n--text\n", ""},
      {"a last line at the line limit", "--text\n" + std::string(kMaxConfigLineBytes, 'y'), ""},
      {"a line one byte longer", "--text\n" + std::string(kMaxConfigLineBytes + 1, 'y') + "\n",
       "has a line longer than 65536 bytes"},
      {"a last line one byte longer", std::string(kMaxConfigLineBytes + 1, 'y'), "has a line longer than 65536 bytes"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("q.conf", c.content);
    RunContext ctx;
    ctx.args = {"quantrel", "t.trc"};
    if (c.error.empty()) {
      processConfigFile(ctx, path);
      EXPECT_GT(ctx.args.size(), 2u);
      EXPECT_EQ(ctx.args.back(), "t.trc");
      continue;
    }
    try {
      processConfigFile(ctx, path);
      ADD_FAILURE() << "no error";
    } catch (const ConfigFileError& e) {
      EXPECT_EQ(std::string(e.what()), "configuration file " + path + " " + c.error);
    }
    EXPECT_EQ(ctx.args, (Args{"quantrel", "t.trc"}));
  }
}

// Sources without end: the device of zeros, and a pipe whose writer never stops.
TEST(ConfigFileRead, ASourceWithoutEndStopsAtTheSizeLimit) {
  RunContext ctx;
  ctx.args = {"quantrel", "t.trc"};
  if (::access("/dev/zero", R_OK) == 0) {
    EXPECT_THROW(processConfigFile(ctx, "/dev/zero"), ConfigFileError);
    EXPECT_EQ(ctx.args, (Args{"quantrel", "t.trc"}));
  }

  TempDir dir;
  const std::string fifo = dir.path() + "/endless.conf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&fifo] {
    // The reader's going away must end this thread's writes, not the test process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const std::string lines(4096, '\n');
    while (::write(fd, lines.data(), lines.size()) > 0) {}
    ::close(fd);
    const timespec now{0, 0};
    sigtimedwait(&pipe, nullptr, &now);  // the SIGPIPE of the last write, if it came
  });
  EXPECT_THROW(processConfigFile(ctx, fifo), ConfigFileError);
  writer.join();
  EXPECT_EQ(ctx.args, (Args{"quantrel", "t.trc"}));
}

TEST(ConfigFileRead, TheCommandLineOverridesTheFile) {
  TempDir dir;
  const std::string path = dir.file("q.conf", "--sort=prsela\n--text\n");
  RunContext ctx;
  ctx.args = {"quantrel", "--sort=exeela", "--text=false", "t.trc"};
  processConfigFile(ctx, path);
  OptionValues v = parseOptions(ctx.args);
  EXPECT_EQ(v.sort, "exeela");
  EXPECT_FALSE(v.text);
  EXPECT_EQ(ctx.args, (Args{"quantrel", "t.trc"}));
}

}  // namespace
}  // namespace quantrel
