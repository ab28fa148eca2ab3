// End to end: the built program run as a separate process from a temporary directory that
// holds no configuration file, over fixture and real traces. Each case looks at standard
// output, standard error, the output file and the exit status.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/resprof.h"
#include "app/options.h"
#include "tests/test_support.h"
#include "tests/vondrel_standin.h"

namespace quantrel {
namespace {

namespace fs = std::filesystem;
using test::VondrelStandin;

const std::string kVersionLine = "quantrel 4.2.1 beta\n";
const std::string kUsageHint =
    "usage: quantrel [options] trcfile [outfile]\nrun quantrel -h to get a list of options\n";
// The sample trace of the README (in the repository): one session with calls, recursive
// statements, waits, binds and plans.
const std::string kSampleTrace = std::string(QUANTREL_SOURCE_DIR) + "/samples/order_checkout.trc";
const std::string kSessionsTrace = "trcparser_SCRATCH_s000_17672.trc";  // three sessions, in ../shared/traces

using test::contains;
using test::Invocation;
using test::readFile;
using test::runProgram;
using test::TempDir;
using test::writeFile;
using Result = test::ProgramRun;

class Cli : public ::testing::Test {
 protected:
  // The program by its absolute path, run in the temporary directory.
  Result quantrel(const std::vector<std::string>& args, const std::string& stdinFile = "/dev/null") {
    return test::runQuantrel(dir.path(), args, stdinFile);
  }
  // A copy of a trace (the sample, unless a path is given) in the temporary directory.
  std::string trace(const std::string& as = "t.trc", const std::string& path = kSampleTrace) {
    fs::copy_file(path, dir / as, fs::copy_options::overwrite_existing);
    return as;
  }
  std::string file(const std::string& rel) { return readFile(dir / rel); }
  bool exists(const std::string& rel) { return fs::exists(dir / rel); }

  TempDir dir;
};

// ---- help, version and option errors ----------------------------------------------------

TEST_F(Cli, VersionAndHelpEndWithStatusZero) {
  for (const char* opt : {"--version", "--ver", "--VERSION"}) {
    Result r = quantrel({opt});
    EXPECT_EQ(r.status, 0) << opt;
    EXPECT_EQ(r.out, kVersionLine) << opt;
    EXPECT_EQ(r.err, "") << opt;
  }
  const std::string usage = std::string(usageText()) + "\n";
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"--version", "--help"}, {"-h", "t.trc"}}) {
    Result r = quantrel(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage);
    EXPECT_TRUE(r.out.starts_with("usage: quantrel [options] trcfile [outfile]\n\noptions:\n"));
    EXPECT_TRUE(r.out.ends_with("Google Chart API\n\n"));
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Cli, WithoutATraceFileTheUsageHintEndsWithStatusOne) {
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"-t"}, {"--sort=exeela", "--"}}) {
    Result r = quantrel(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kUsageHint);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(Cli, OptionErrorsListTheUnconsumedArgumentsAndPrintTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string listed;
  };
  const Case cases[] = {
      {{"--bogus", "t.trc"}, "--bogus t.trc"},
      {{"-text", "t.trc"}, "-text t.trc"},
      {{"t.trc", "-ts", "out.txt"}, "t.trc -ts out.txt"},
      {{"--help", "--nonsense"}, "--nonsense"},  // the option error wins over --help
      {{"-t", "t.trc", "--sort"}, "t.trc --sort"},
  };
  const std::string usage = std::string(usageText()) + "\n";
  for (const auto& c : cases) {
    Result r = quantrel(c.args);
    EXPECT_EQ(r.status, 1) << c.listed;
    EXPECT_EQ(r.err, "quantrel error: unrecognized option(s): " + c.listed + "\n\n");
    EXPECT_EQ(r.out, usage);
  }
}

TEST_F(Cli, ValuesThatDoNotConvertEndWithStatusOne) {
  trace();
  for (std::vector<std::string> args : {std::vector<std::string>{"--binds=x3", "t.trc"},
                                        {"--maxbinds=1e3", "t.trc"},
                                        {"--threshold=five", "t.trc"},
                                        {"--remote=host:", "t.trc"},
                                        {"--remote=host:99999", "t.trc"}}) {
    Result r = quantrel(args);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.out, "");
    const std::string option = args[0].substr(0, args[0].find('='));
    EXPECT_TRUE(contains(r.err, option)) << r.err;
    EXPECT_TRUE(contains(r.err, args[0].substr(args[0].find('=') + 1))) << r.err;
  }
  EXPECT_FALSE(exists("t.trc.html"));
}

// ---- options reach the report -----------------------------------------------------------

TEST_F(Cli, EveryFormOfTheBindsOptionDisplaysThreeBindSets) {
  trace();
  for (std::vector<std::string> form :
       {std::vector<std::string>{"-b3"}, {"-b", "3"}, {"-b=3"}, {"--binds=3"}, {"--bind", "3"}, {"--BINDS=3"}}) {
    std::vector<std::string> args = form;
    args.push_back("t.trc");
    args.push_back("out.html");
    Result r = quantrel(args);
    EXPECT_EQ(r.status, 0) << form[0];
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(contains(file("out.html"), "<!-- max bind-sets to display: 3 -->\n")) << form[0];
  }
}

// A warning is a diagnostic: it goes to standard error, and the report on standard output
// is the one without the refused piece, byte for byte.
TEST_F(Cli, RefusedSortPiecesWarnOnStandardErrorAndTheReportIsUntouched) {
  trace();
  Result r = quantrel({"--sort=exeela,foo,CRSID", "t.trc", "out.html"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "WARNING: unknown sort option: foo. Ignoring it\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(contains(file("out.html"), "<!-- sort order: exeela, crsid -->\n"));

  for (const bool text : {false, true}) {
    std::vector<std::string> plainArgs{"--sort=exeela", "t.trc"};
    std::vector<std::string> warnedArgs{"--sort=exeela,bogus", "t.trc"};
    if (text) {
      plainArgs.insert(plainArgs.begin(), "-t");
      warnedArgs.insert(warnedArgs.begin(), "-t");
    }
    Result plain = quantrel(plainArgs);
    Result warned = quantrel(warnedArgs);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(warned.status, 0) << text;
    EXPECT_EQ(warned.err, "WARNING: unknown sort option: bogus. Ignoring it\n") << text;
    EXPECT_EQ(warned.out, plain.out) << text;
    EXPECT_TRUE(warned.out.starts_with(text ? "\nSession Summary\n" : "<!DOCTYPE html>\n")) << warned.out.substr(0, 80);
  }

  // Every piece refused: no sort key at all, and the report is still written.
  Result none = quantrel({"-t", "--sort=foo,bar", "t.trc", "none.txt"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.err,
            "WARNING: unknown sort option: foo. Ignoring it\nWARNING: unknown sort option: bar. Ignoring it\n");
  EXPECT_EQ(none.out, "");
  EXPECT_TRUE(contains(file("none.txt"), "Generated by Quantrel"));
}

TEST_F(Cli, AThresholdWithAPercentSign) {
  trace();
  Result r = quantrel({"--threshold=5%", "t.trc", "out.html"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(file("out.html"), "<!-- threshold: 5% -->\n"));
}

TEST_F(Cli, TheCanonicalOptionsStringUnderRegtest) {
  trace();
  // Fragments in their fixed order, whatever the order on the command line; --regtest,
  // --google-charts and the defaults leave none; refused sort pieces stay in it.
  Result r = quantrel({"--regtest", "--threshold=5%", "--debug", "--google-charts", "--sort=EXEELA,foo", "-t",
                       "--aggregate=yes", "t.trc", "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err.starts_with("WARNING: unknown sort option: foo. Ignoring it\n"));
  EXPECT_FALSE(contains(r.out, "WARNING: unknown sort option"));
  EXPECT_TRUE(contains(r.out, "\nCommand line parameters: --text --sort=exeela,foo --threshold=5 --debug=true \n"))
      << r.out;

  // With every option at its default (HTML output) the string is empty.
  Result plain = quantrel({"--regtest", "t.trc", "-"});
  EXPECT_TRUE(contains(plain.out, "\nCommand line parameters: \n")) << plain.out;
}

TEST_F(Cli, TextFormAndStandardOutput) {
  trace();
  Result r = quantrel({"-t", "t.trc", "-"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(contains(r.out, "<html>"));
  EXPECT_TRUE(contains(r.out, "\nGenerated by Quantrel v4.2.1 beta    ")) << r.out;

  // Without an output name the report goes to standard output too.
  Result html = quantrel({"t.trc"});
  EXPECT_EQ(html.status, 0);
  EXPECT_TRUE(html.out.starts_with("<!DOCTYPE html>\n"));
  EXPECT_TRUE(contains(html.out, "<title> t.trc / Quantrel</title>"));
  EXPECT_TRUE(html.out.ends_with("</body>\n</html>\n"));
}

// Arguments after the output name are ignored; "-" as the output is standard output.
TEST_F(Cli, ArgumentsAfterTheOutputNameChangeNothing) {
  trace("t.trc", test::dataPath("flat_profile.trc"));
  Result plain = quantrel({"-t", "t.trc", "-"});
  Result extra = quantrel({"-t", "t.trc", "-", "more.txt", "and-more"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(extra.status, 0) << extra.err;
  EXPECT_EQ(extra.err, "");
  EXPECT_FALSE(plain.out.empty());
  EXPECT_EQ(extra.out, plain.out);
  EXPECT_FALSE(exists("more.txt"));
  EXPECT_FALSE(exists("and-more"));
}

// The README's first command runs the program on the sample trace of the repository: its
// report shows what the trace holds (values read from the trace text).
TEST_F(Cli, TheSampleTraceOfTheReadme) {
  trace("order_checkout.trc");
  Result html = quantrel({"order_checkout.trc", "report.html"});
  EXPECT_EQ(html.status, 0);
  EXPECT_EQ(html.err, "");
  EXPECT_TRUE(file("report.html").ends_with("</body>\n</html>\n"));

  Result r = quantrel({"-t", "order_checkout.trc"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  for (const char* line : {"Instance Name: SHOP1\n", "Node Name: shopdb01.example.com\n", "Session ID: 512.40961\n",
                           // the order look-up and the update by user 127, the dictionary query by SYS
                           "Total SQL Statements: 3 (2 user statements, 1 internal statements)\n",
                           "Total Transactions: 1 (0 rollback(s), 0 read-only)\n"})
    EXPECT_TRUE(contains(r.out, line)) << line;
  // Six disk reads: 412 + 655 + 498 + 731 + 530 + 902 microseconds; one log file sync.
  auto row = [&](const std::string& event) {
    const size_t at = r.out.find("\n" + event + "  ");
    if (at == std::string::npos) return std::vector<std::string>{};
    const std::string line = r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    std::vector<std::string> cells;
    const std::string rest = line.substr(event.size());
    for (std::string_view w : test::words(rest)) cells.emplace_back(w);
    return cells;
  };
  const std::vector<std::string> reads = row("db file sequential read");
  ASSERT_EQ(reads.size(), 6u) << r.out;
  EXPECT_EQ(std::vector<std::string>(reads.begin() + 1, reads.end()),
            (std::vector<std::string>{"0.0037s", "6", "0.0006s", "0.0004s", "0.0009s"}));
  const std::vector<std::string> sync = row("log file sync");
  ASSERT_EQ(sync.size(), 6u) << r.out;
  EXPECT_EQ(std::vector<std::string>(sync.begin() + 1, sync.begin() + 3), (std::vector<std::string>{"0.0015s", "1"}));
  EXPECT_TRUE(contains(r.out, "UPDATE ORDERS SET STATUS = :1"));
}

// ---- input and output -------------------------------------------------------------------

TEST_F(Cli, TheReportNeverOverwritesTheTrace) {
  const std::string original = readFile(kSampleTrace);
  trace();
  struct Case {
    std::vector<std::string> args;
    std::string written;
  };
  const Case cases[] = {
      {{"t.trc", "t.trc"}, "t.trc.html"},
      {{"-t", "t.trc", "t.trc"}, "t.trc.txt"},
      // Another path to the same file is the same file.
      {{"t.trc", "./t.trc"}, "t.trc.html"},
      {{"t.trc", fs::path(dir / "t.trc").string()}, "t.trc.html"},
  };
  for (const auto& c : cases) {
    fs::remove(dir / c.written);
    Result r = quantrel(c.args);
    EXPECT_EQ(r.status, 0) << c.args.back();
    EXPECT_EQ(file("t.trc"), original) << c.args.back();
    ASSERT_TRUE(exists(c.written)) << c.args.back();
    EXPECT_TRUE(contains(file(c.written), "Quantrel v4.2.1 beta")) << c.args.back();
  }
  // A symbolic link to the trace is the trace too.
  fs::create_symlink(dir / "t.trc", dir / "link.trc");
  Result r = quantrel({"t.trc", "link.trc"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(file("t.trc"), original);
  EXPECT_TRUE(exists("link.trc.html"));

  // Standard input redirected from the trace: the output named after it is the trace too.
  Result s = quantrel({"-t", "-", "t.trc"}, dir / "t.trc");
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(file("t.trc"), original);
  ASSERT_TRUE(exists("t.trc.txt"));
  EXPECT_TRUE(contains(file("t.trc.txt"), "Generated by Quantrel"));
}

// The name with the extension may itself be the trace, through a symbolic or a hard link:
// the run is refused before anything is written, and the trace keeps every byte.
TEST_F(Cli, AReportNameThatIsALinkToTheTraceIsRefused) {
  const std::string original = readFile(kSampleTrace);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> links;  // made to point at t.trc
    bool hard;
    std::string err;
    bool fromStdin = false;
  };
  const Case cases[] = {
      {"symbolic link, HTML",
       {"t.trc", "t.trc"},
       {"t.trc.html"},
       false,
       "EXCEPTION: t.trc.html cannot be opened for writing: it is the trace file t.trc\n"},
      {"hard link, HTML",
       {"t.trc", "t.trc"},
       {"t.trc.html"},
       true,
       "EXCEPTION: t.trc.html cannot be opened for writing: it is the trace file t.trc\n"},
      {"symbolic link, text",
       {"-t", "t.trc", "t.trc"},
       {"t.trc.txt"},
       false,
       "EXCEPTION: t.trc.txt cannot be opened for writing: it is the trace file t.trc\n"},
      {"hard link, text",
       {"-t", "t.trc", "t.trc"},
       {"t.trc.txt"},
       true,
       "EXCEPTION: t.trc.txt cannot be opened for writing: it is the trace file t.trc\n"},
      // Named by another path to the trace, which gets the extension; that is a link too.
      {"another path to the trace",
       {"t.trc", "./t.trc"},
       {"t.trc.html"},
       false,
       "EXCEPTION: ./t.trc.html cannot be opened for writing: it is the trace file t.trc\n"},
      // An output name that is a link itself, not the trace's name.
      {"a link under another name",
       {"-t", "t.trc", "other.txt"},
       {"other.txt", "other.txt.txt"},
       true,
       "EXCEPTION: other.txt.txt cannot be opened for writing: it is the trace file t.trc\n"},
      // The trace on standard input, the report named after it.
      {"standard input",
       {"-t", "-", "t.trc"},
       {"t.trc.txt"},
       false,
       "EXCEPTION: t.trc.txt cannot be opened for writing: it is the trace file read on standard input\n",
       true},
      {"standard input, no output name",
       {"-t", "-"},
       {"-.txt"},
       true,
       "EXCEPTION: -.txt cannot be opened for writing: it is the trace file read on standard input\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
    trace();
    for (const std::string& link : c.links) {
      if (c.hard) fs::create_hard_link(dir / "t.trc", dir / link);
      else fs::create_symlink(dir / "t.trc", dir / link);
    }
    Result r = c.fromStdin ? quantrel(c.args, dir / "t.trc") : quantrel(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(file("t.trc"), original);
  }
}

// The report replaces what an existing output file held, whatever its length.
TEST_F(Cli, AnExistingOutputFileIsReplaced) {
  trace();
  writeFile(dir / "out.txt", std::string(1 << 20, 'x'));
  Result r = quantrel({"-t", "t.trc", "out.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  Result expected = quantrel({"-t", "t.trc", "-"});
  EXPECT_FALSE(expected.out.empty());
  EXPECT_EQ(file("out.txt"), expected.out);
}

TEST_F(Cli, StandardInput) {
  const std::string input = kSampleTrace;
  Result r = quantrel({"-", "out.html"}, input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(contains(file("out.html"), "<title> - / Quantrel</title>"));

  // "-" as the only name: the output name equals the input name and gets the extension.
  Result t = quantrel({"-t", "-"}, input);
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.out, "");
  ASSERT_TRUE(exists("-.txt"));
  EXPECT_TRUE(contains(file("-.txt"), "Generated by Quantrel"));

  // "-" given as the output name is standard output, even for a trace read from standard
  // input: the report is the same one, and no file is written.
  const std::string toFile = file("-.txt");
  fs::remove(dir / "-.txt");
  Result out = quantrel({"-t", "-", "-"}, input);
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.err, "");
  EXPECT_FALSE(exists("-.txt"));
  EXPECT_EQ(out.out, toFile);
}

// A FIFO named as the trace is read as cat would read it: the open waits for the writer,
// and the report is the one of the same trace in a regular file.
TEST_F(Cli, AFifoNamedAsTheTraceIsRead) {
  trace("t.trc");
  Result plain = quantrel({"t.trc", "plain.html"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  fs::remove(dir / "t.trc");
  ASSERT_EQ(::mkfifo((dir / "t.trc").c_str(), 0600), 0);
  // The writer comes once the program has the FIFO open for reading (bounded: a program
  // that never opens it leaves the writer to give up).
  std::thread writer([&] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int fd = -1;
    while (fd < 0 && std::chrono::steady_clock::now() < until) {
      fd = ::open((dir / "t.trc").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const std::string data = readFile(kSampleTrace);
    for (size_t at = 0; at < data.size();) {
      const ssize_t n = ::write(fd, data.data() + at, data.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::close(fd);
  });
  Invocation inv;
  inv.argv = {QUANTREL_BINARY, "t.trc", "fifo.html"};
  inv.cwd = dir.path();
  inv.limit = std::chrono::seconds(120);
  Result r = runProgram(inv);
  writer.join();
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The same report but for the seconds the parse took.
  auto withoutParseTime = [](std::string page) {
    const size_t at = page.find("<!-- Time spent for parsing trace file: ");
    if (at != std::string::npos) page.erase(at, page.find('\n', at) - at);
    return page;
  };
  EXPECT_EQ(withoutParseTime(file("fifo.html")), withoutParseTime(file("plain.html")));
}

TEST_F(Cli, EverySessionFromStandardInput) {
  QUANTREL_NEED_SHARED_TRACES();
  // The first pass consumes the input, the others read nothing.
  Result all = quantrel({"--sessionid=all", "-", "all.html"}, test::sharedTrace(kSessionsTrace));
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.err, "");
  EXPECT_TRUE(file("all.html").ends_with("</body>\n</html>\n"));
}

TEST_F(Cli, AnInputThatCannotBeOpenedEndsWithStatusOneAndTouchesNoOutput) {
  writeFile(dir / "out.html", "keep me");
  fs::create_directory(dir / "adir");
  // The cause follows on the next line.
  struct Case {
    std::string name;
    std::string cause;
  };
  const Case cases[] = {
      {"missing.trc", "cannot open file missing.trc: No such file or directory"},
      {"adir", "adir is a directory"},
      {"no/such/dir/t.trc", "cannot open file no/such/dir/t.trc: No such file or directory"},
  };
  for (const Case& c : cases) {
    Result r = quantrel({c.name, "out.html"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, "quantrel error: can't open file " + c.name + "\n" + c.cause + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(file("out.html"), "keep me") << c.name;
  }
}

TEST_F(Cli, AnOutputThatCannotBeOpenedEndsWithStatusOne) {
  trace();
  fs::create_directory(dir / "adir");
  for (const std::string name : {"no/such/dir/out.html", "adir"}) {
    Result r = quantrel({"t.trc", name});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, "EXCEPTION: " + name + " cannot be opened for writing\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(Cli, AReportThatCannotBeWrittenCompletelyIsNoSuccess) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  trace();
  Result r = quantrel({"t.trc", "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("EXCEPTION: /dev/full could not be written")) << r.err;
}

TEST_F(Cli, ATraceWithoutUsableDataWritesTheErrorPageAndEndsWithStatusOne) {
  fs::copy_file(test::dataPath("cli_no_data.trc"), dir / "empty.trc");
  Result html = quantrel({"empty.trc", "out.html"});
  EXPECT_EQ(html.status, 1);
  EXPECT_EQ(html.err, "");
  const std::string page = file("out.html");
  EXPECT_TRUE(contains(page, "<title> empty.trc / Quantrel</title>"));
  EXPECT_TRUE(contains(page, "ERROR: no valuable data in trace file (not from 10046 event?)"));
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));  // written out before the exit

  Result text = quantrel({"-t", "empty.trc", "-"});
  EXPECT_EQ(text.status, 1);
  EXPECT_TRUE(contains(text.out, "ERROR: no valuable data in trace file (not from 10046 event?)"));
  EXPECT_TRUE(contains(text.out, "Generated by Quantrel"));
}

TEST_F(Cli, ASessionThatTheTraceDoesNotHoldEndsWithStatusOne) {
  QUANTREL_NEED_SHARED_TRACES();
  // The page names the sessions that the trace does hold.
  trace("s.trc", test::sharedTrace(kSessionsTrace));
  Result other = quantrel({"-t", "--sessionid=99,1", "s.trc", "-"});
  EXPECT_EQ(other.status, 1);
  EXPECT_TRUE(contains(other.out, "Trace file doesn't contain valuable data for SessionId: 99.1\n")) << other.out;
  EXPECT_TRUE(contains(other.out, "32.3173"));
  EXPECT_TRUE(contains(other.out, "48.2035"));
  EXPECT_TRUE(contains(other.out, "48.2037"));
}

TEST_F(Cli, EverySessionOfAMultiSessionTrace) {
  QUANTREL_NEED_SHARED_TRACES();
  trace("s.trc", test::sharedTrace(kSessionsTrace));
  Result all = quantrel({"--sessionid=ALL", "s.trc", "all.html"});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.err, "");
  EXPECT_EQ(all.out, "");
  const std::string page = file("all.html");
  EXPECT_TRUE(contains(page, "<title> s.trc / Quantrel</title>"));
  EXPECT_FALSE(contains(page, "<!-- session id:"));  // no filter: every session
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));

  // The summary counts the statements and transactions of all three sessions: 25
  // statements (7 of users, 18 internal) and the one read-only transaction end of the
  // second and of the third session.
  Result text = quantrel({"-t", "--sessionid=all", "s.trc", "-"});
  EXPECT_EQ(text.status, 0);
  EXPECT_TRUE(contains(text.out, "Session IDs: all (32.3173; 48.2035; 48.2037)\n") ||
              contains(text.out, "Session IDs: all (32.3173; 48.2037; 48.2035)\n"))
      << text.out;
  EXPECT_TRUE(contains(text.out, "Total SQL Statements: 25 (7 user statements, 18 internal statements)\n"));
  EXPECT_TRUE(contains(text.out, "Total Transactions: 2 (0 rollback(s), 2 read-only)\n"));

  Result firstOnly = quantrel({"-t", "s.trc", "-"});
  EXPECT_TRUE(contains(firstOnly.out, "Session ID: 32.3173 (other Session IDs in this trace: 48.2035; 48.2037)\n"));
  EXPECT_TRUE(contains(firstOnly.out, "Total SQL Statements: 2 (1 user statements, 1 internal statements)\n"));
  EXPECT_TRUE(contains(firstOnly.out, "Total Transactions: 0 (0 rollback(s), 0 read-only)\n"));

  // One session by its number and serial number, written with a comma.
  Result one = quantrel({"--sessionid=48,2037", "s.trc", "one.html"});
  EXPECT_EQ(one.status, 0);
  EXPECT_TRUE(contains(file("one.html"), "<!-- session id: 48.2037 -->\n"));
}

// ---- configuration file -----------------------------------------------------------------

class CliConfig : public Cli {
 protected:
  // A copy of the program in dir/bin, so that a file beside it concerns this test only.
  std::string installCopy() {
    fs::create_directories(dir / "bin");
    fs::copy_file(QUANTREL_BINARY, dir / "bin/quantrel", fs::copy_options::overwrite_existing);
    return dir / "bin/quantrel";
  }
  Result runAs(const std::string& program, const std::string& argv0, const std::string& cwd,
               std::vector<std::string> args) {
    Invocation r;
    r.program = program;
    r.argv = std::move(args);
    r.argv.insert(r.argv.begin(), argv0);
    r.cwd = cwd;
    return runProgram(r);
  }
};

TEST_F(CliConfig, AFileBesideTheProgramGoesBeforeTheCommandLine) {
  const std::string prog = installCopy();
  writeFile(dir / "bin/.quantrel.conf", "# team defaults\n\n  --sort=prsela  \n-b2\n");
  trace();

  Result r = runAs(prog, prog, dir.path(), {"t.trc", "out.html"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string page = file("out.html");
  EXPECT_TRUE(contains(page, "<!-- sort order: prsela -->\n"));
  EXPECT_TRUE(contains(page, "<!-- max bind-sets to display: 2 -->\n"));

  // The command line overrides the file.
  r = runAs(prog, prog, dir.path(), {"--sort=exeela", "t.trc", "out.html"});
  EXPECT_EQ(r.status, 0);
  page = file("out.html");
  EXPECT_TRUE(contains(page, "<!-- sort order: exeela -->\n"));
  EXPECT_TRUE(contains(page, "<!-- max bind-sets to display: 2 -->\n"));

  // Started by a relative path from the directory above.
  r = runAs(prog, "bin/quantrel", dir.path(), {"t.trc", "rel.html"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(file("rel.html"), "<!-- sort order: prsela -->\n"));
}

TEST_F(CliConfig, ABareProgramNameIgnoresAFileInTheCurrentDirectory) {
  const std::string prog = installCopy();
  writeFile(dir / "bin/.quantrel.conf", "--sort=prsela\n");
  // Left in the directory the user runs from: it would redirect the report over victim.txt.
  writeFile(dir / "work/.quantrel.conf", "--display-sections=summary\nvictim.txt\n");
  writeFile(dir / "work/victim.txt", "precious");
  fs::copy_file(kSampleTrace, dir / "work/t.trc");

  Result r = runAs(prog, "quantrel", dir / "work", {"t.trc", "out.html"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(file("work/victim.txt"), "precious");
  const std::string page = file("work/out.html");
  EXPECT_TRUE(contains(page, "<!-- sort order: prsela -->\n"));
  EXPECT_FALSE(contains(page, "<!-- sections to display in report: summary -->"));
}

TEST_F(Cli, AFileNamedWithDashCOrConfigEquals) {
  trace();
  writeFile(dir / "my.conf", "--sort=prsela\n");
  struct Case {
    std::vector<std::string> args;
    std::string sortLine;
  };
  const Case cases[] = {
      {{"-c", "my.conf", "t.trc", "out.html"}, "<!-- sort order: prsela -->\n"},
      {{"--config=my.conf", "t.trc", "out.html"}, "<!-- sort order: prsela -->\n"},
      // Only those two forms name a file; --conf=FILE is accepted and ignored.
      {{"--conf=my.conf", "t.trc", "out.html"}, "<!-- sort order: totela -->\n"},
      // A file that does not exist is ignored without a word.
      {{"-c", "missing.conf", "t.trc", "out.html"}, "<!-- sort order: totela -->\n"},
  };
  for (const auto& c : cases) {
    Result r = quantrel(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
    EXPECT_TRUE(contains(file("out.html"), c.sortLine)) << c.args[0];
  }
}

TEST_F(Cli, APositionalLineInTheFileBecomesTheTraceName) {
  trace("from-conf.trc");
  writeFile(dir / "my.conf", "from-conf.trc\n");
  Result r = quantrel({"-c", "my.conf", "out.html"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(file("out.html"), "<title> from-conf.trc / Quantrel</title>"));
}

TEST_F(Cli, AnOptionErrorInTheFileListsTheFilesArguments) {
  trace();
  writeFile(dir / "my.conf", "--sort prsela\n");
  Result r = quantrel({"-c", "my.conf", "t.trc"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quantrel error: unrecognized option(s): --sort prsela t.trc\n\n");
}

// A file that never ends (a device, a pipe) is refused once it passes the size limit,
// instead of filling the memory.
TEST_F(Cli, AConfigurationFileWithoutEndIsAnError) {
  if (!fs::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero here";
  trace();
  Result r = quantrel({"-c", "/dev/zero", "t.trc", "out.html"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quantrel error: configuration file /dev/zero is longer than 1 MiB\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(exists("out.html"));
}

// ---- remote trace server ----------------------------------------------------------------

TEST_F(Cli, ARemoteTraceIsFetchedWithGet) {
  TempDir served;
  fs::copy_file(kSampleTrace, served / "r.trc");
  VondrelStandin server(served.path());
  const std::string remote = "--remote=127.0.0.1:" + std::to_string(server.port());

  Result r = quantrel({remote, "r.trc", "out.html"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string page = file("out.html");
  EXPECT_TRUE(contains(page, "<title> r.trc / Quantrel</title>"));
  EXPECT_TRUE(contains(page, "<!-- remote-server: 127.0.0.1:" + std::to_string(server.port()) + " -->"));
  EXPECT_EQ(server.requests(), std::vector<std::string>{"GET r.trc"});
  EXPECT_FALSE(exists("r.trc"));  // nothing local was read or written under the trace's name
}

TEST_F(Cli, EverySessionOfARemoteTraceIsFetchedAgain) {
  QUANTREL_NEED_SHARED_TRACES();
  TempDir served;
  fs::copy_file(test::sharedTrace(kSessionsTrace), served / "s.trc");
  VondrelStandin server(served.path());
  // One more request per further session.
  Result all =
      quantrel({"--remote=127.0.0.1:" + std::to_string(server.port()), "--sessionid=all", "s.trc", "all.html"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(server.requests(), (std::vector<std::string>{"GET s.trc", "GET s.trc", "GET s.trc"}));
}

TEST_F(Cli, AnUnreachableTraceServerIsAnInputThatCannotBeOpened) {
  // A port that nobody listens on: bound once to learn a free number, then closed.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const int port = ntohs(a.sin_port);
  ::close(fd);

  Result r = quantrel({"--remote=127.0.0.1:" + std::to_string(port), "r.trc", "out.html"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quantrel error: can't open file r.trc\ncannot connect to 127.0.0.1:" + std::to_string(port) +
                       ": Connection refused\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(exists("out.html"));

  // A host name that does not resolve (a reserved name that never does): the resolver's
  // reason follows the host's name.
  Result unknown = quantrel({"--remote=no-such-host.invalid", "r.trc", "out.html"});
  EXPECT_EQ(unknown.status, 1);
  const std::string first = "quantrel error: can't open file r.trc\ncannot resolve host no-such-host.invalid: ";
  EXPECT_TRUE(unknown.err.starts_with(first)) << unknown.err;
  EXPECT_TRUE(unknown.err.ends_with("\n")) << unknown.err;
  EXPECT_GT(unknown.err.size(), first.size() + 1) << unknown.err;
  EXPECT_EQ(std::count(unknown.err.begin(), unknown.err.end(), '\n'), 2) << unknown.err;
  EXPECT_FALSE(exists("out.html"));
}

TEST_F(Cli, AnErrorWhileParsingIsReportedWithItsTraceLineAndStatusOne) {
  TempDir served;
  fs::copy_file(kSampleTrace, served / "r.trc");
  VondrelStandin server(served.path());
  server.setMode(VondrelStandin::Mode::ResetMidLine);
  server.setCutAfter(2000);  // some twenty lines into the trace, then the connection breaks

  Result r = quantrel({"-t", "--remote=127.0.0.1:" + std::to_string(server.port()), "r.trc", "out.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("EXCEPTION: ")) << r.err;
  EXPECT_TRUE(contains(r.err, " (at trc-line ")) << r.err;
  EXPECT_TRUE(r.err.ends_with(") \n")) << r.err;
  // Nothing was flushed before the error, and the rest is dropped: no footer.
  EXPECT_EQ(file("out.txt"), "");
}

TEST_F(Cli, AnErrorInALaterSessionPassNamesTheLineOfThatPass) {
  QUANTREL_NEED_SHARED_TRACES();
  TempDir served;
  fs::copy_file(test::sharedTrace(kSessionsTrace), served / "s.trc");
  VondrelStandin server(served.path());
  // The first pass is served slowly and whole; every later connection breaks after a few
  // lines. The switch happens while the first pass is still being served.
  server.setMode(VondrelStandin::Mode::Slow);
  server.setSlow(256, std::chrono::milliseconds(5));
  std::thread flip([&server] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.requests().empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.setMode(VondrelStandin::Mode::ResetMidLine);
    server.setCutAfter(300);  // the first five lines of the trace and part of the sixth
  });
  Result r =
      quantrel({"-t", "--sessionid=all", "--remote=127.0.0.1:" + std::to_string(server.port()), "s.trc", "out.txt"});
  flip.join();
  ASSERT_GE(server.requests().size(), 2u);
  EXPECT_EQ(r.status, 1);  // the run failed, though the first pass went well
  // The main pass ended at the trace's last line (535); the failing pass had read only
  // its first few lines.
  const std::string marker = " (at trc-line ";
  size_t at = r.err.find(marker);
  ASSERT_NE(at, std::string::npos) << r.err;
  const int line = std::stoi(r.err.substr(at + marker.size()));
  EXPECT_GE(line, 1) << r.err;
  EXPECT_LE(line, 6) << r.err;
  EXPECT_EQ(file("out.txt"), "");
}

TEST_F(Cli, AnInputThatFailsWhileItIsReadEndsWithStatusOne) {
  // Opens like a file, but reading its first bytes fails (the start of the address space
  // is not mapped): the run stops with the error, and is no success.
  if (!fs::exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem here";
  Result r = quantrel({"/proc/self/mem", "out.html"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("EXCEPTION: ")) << r.err;
  EXPECT_TRUE(contains(r.err, "/proc/self/mem")) << r.err;
  EXPECT_TRUE(r.err.ends_with(" \n")) << r.err;  // no trace line was read: no line number
  EXPECT_EQ(file("out.html"), "");
}

TEST_F(Cli, ARemoteLineWithoutEndStopsAtTheLineLimit) {
  TempDir served;
  VondrelStandin server(served.path());
  server.setMode(VondrelStandin::Mode::EndlessLine);
  server.setRawReply("Trace file /u01/trace/x.trc\nOracle Database 19c Enterprise Edition\n");
  Result r = quantrel({"-t", "--remote=127.0.0.1:" + std::to_string(server.port()), "x.trc", "out.txt"});
  EXPECT_EQ(r.status, 1);
  // The third line of the reply is the one that never ends; the error names the last
  // line that was read whole.
  EXPECT_EQ(r.err, "EXCEPTION: a line from 127.0.0.1:" + std::to_string(server.port()) +
                       " is longer than 256 MiB (at trc-line 2) \n");
  EXPECT_EQ(file("out.txt"), "");
  // The client stopped reading soon after the limit, and its memory stayed near it.
  EXPECT_LE(server.endlessBytesSent(), (size_t{256} << 20) + VondrelStandin::inFlightAllowance());
  if (!test::kSanitizedBuild) {
    EXPECT_LT(r.maxRssKb, 1024L * 1024) << "KiB";
  }
}

TEST_F(Cli, ARefusalOfTheTraceServerIsAnInputThatCannotBeOpened) {
  TempDir served;
  VondrelStandin server(served.path());  // serves an empty directory: "ERROR:no such file: ..."
  Result r = quantrel({"--remote=127.0.0.1:" + std::to_string(server.port()), "r.trc", "out.html"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "quantrel error: can't open file r.trc: no such file: r.trc\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(exists("out.html"));
  EXPECT_EQ(server.requests(), std::vector<std::string>{"GET r.trc"});
}

}  // namespace
}  // namespace quantrel
