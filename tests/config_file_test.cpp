// Locating and reading the configuration file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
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
