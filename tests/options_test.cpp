// The option parser, the normalisation of option values and the usage text.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/options.h"
#include "tests/test_support.h"

namespace quantrel {
namespace {

using Args = std::vector<std::string>;

// Puts a program name in front of the arguments, because parseOptions treats the first element as
// the program and leaves it in place. The vector is taken by value, so the caller's list is never
// touched.
Args withProgram(Args a) {
  a.insert(a.begin(), "quantrel");
  return a;
}

// ---- parser ---------------------------------------------------------------------------

struct BindsCase {
  // The arguments after the program name, tried as one case.
  Args args;
  // The text expected in OptionValues::binds once the case has been parsed.
  std::string expected;
};

// Covers every spelling that sets binds: the value attached, separate or after "=", the short and
// long aliases in any letter case, the listed abbreviations "bi" and "b", and an empty "=" value
// that takes the next argument. Later occurrences override earlier ones, so "--binds=2 --binds=7"
// gives "7".
TEST(OptionParser, EveryFormOfATextOptionGivesItsValue) {
  const BindsCase cases[] = {
      // clang-format off
      {{"-b3"}, "3"},          {{"-b", "3"}, "3"},       {{"-b=3"}, "3"},
      {{"--binds=3"}, "3"},    {{"--bind", "3"}, "3"},   {{"--BINDS=3"}, "3"},
      {{"-B3"}, "3"},          {{"--bi=3"}, "3"},        {{"--b=3"}, "3"},
      {{"--binds=", "3"}, "3"},  // an empty value after "=" takes the next argument
      {{"-b=", "3"}, "3"},
      {{"--binds=2", "--binds=7"}, "7"},  // the last occurrence wins
      {{"-b", "2", "t.trc", "--binds", "5"}, "5"},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Each case parses a fresh copy, because parseOptions removes the options it consumes from the
    // vector it is given.
    Args args = withProgram(c.args);
    OptionValues v = parseOptions(args);
    // The case's arguments are printed with a failure so a reader can tell which row of the table
    // broke.
    EXPECT_EQ(v.binds, c.expected) << testing::PrintToString(c.args);
  }
}

// A switch with no value is true. A value after "=" must spell true or false, in any letter case,
// as "--tex=FALSE" shows. With no arguments at all, text stays false.
TEST(OptionParser, SwitchesAcceptTrueOrFalseOnlyAfterEquals) {
  struct Case {
    Args args;
    bool text;
  };
  // "--text --text=false" ends false: as with text options, the last occurrence wins.
  const Case cases[] = {
      // clang-format off
      {{"--text"}, true},       {{"--TEXT"}, true},        {{"-t"}, true},
      {{"-T"}, true},           {{"--te"}, true},          {{"--tex=FALSE"}, false},
      {{"--text=True"}, true},  {{"-t=false"}, false},     {{"--text", "--text=false"}, false},
      {{}, false},
  };
  // clang-format on
  for (const auto& c : cases) {
    Args args = withProgram(c.args);
    EXPECT_EQ(parseOptions(args).text, c.text) << testing::PrintToString(c.args);
  }
}

// On a bad option, OptionError::unconsumed lists every argument still left after the program name.
// That includes positional arguments, but not options already consumed before the error, as in the
// "-t" of the last but one case.
TEST(OptionParser, OptionErrorsListEveryUnconsumedArgument) {
  struct Case {
    Args args;
    Args unconsumed;
  };
  const Case cases[] = {
      // A single dash takes one letter; the rest is its value, which a switch refuses.
      {{"-text"}, {"-text"}},
      {{"-ts"}, {"-ts"}},
      {{"--text=yes"}, {"--text=yes"}},
      {{"--text="}, {"--text="}},
      // Only the listed aliases: no other abbreviation, no prefix matching.
      {{"--tx"}, {"--tx"}},
      {{"--verb"}, {"--verb"}},
      {{"--versions"}, {"--versions"}},
      {{"--sor=x"}, {"--sor=x"}},
      {{"-x"}, {"-x"}},
      // A long name after a single dash is its first letter with a value.
      {{"-help"}, {"-help"}},
      // A missing value.
      {{"--sort"}, {"--sort"}},
      {{"t.trc", "-b"}, {"t.trc", "-b"}},
      {{"--sort", "--", "x"}, {"--sort", "--", "x"}},
      // Options consumed before the error are gone; positional arguments are listed.
      {{"t.trc", "--bogus", "-t", "out.html"}, {"t.trc", "--bogus", "out.html"}},
      {{"--help", "--nonsense"}, {"--nonsense"}},
  };
  // parseOptions must throw for each case. Returning normally is recorded as a failure and the
  // loop goes on to the next case.
  for (const auto& c : cases) {
    Args args = withProgram(c.args);
    try {
      parseOptions(args);
      ADD_FAILURE() << "no error for " << testing::PrintToString(c.args);
    } catch (const OptionError& e) {
      // The comparison is ordered, so the unconsumed arguments must keep their original order.
      EXPECT_EQ(e.unconsumed, c.unconsumed) << testing::PrintToString(c.args);
    }
  }
}

// Options may sit between positional arguments. After parsing, the vector holds the program name
// followed by the positionals in the order given.
TEST(OptionParser, PositionalArgumentsStayInOrder) {
  Args args = withProgram({"-t", "in.trc", "--sort=exeela", "out.txt", "extra"});
  OptionValues v = parseOptions(args);
  EXPECT_TRUE(v.text);
  EXPECT_EQ(v.sort, "exeela");
  EXPECT_EQ(args, (Args{"quantrel", "in.trc", "out.txt", "extra"}));
}

// Everything after "--" is positional, even "-t" and "--binds=4", so text stays false and binds
// keeps its default "1". The "--" itself is removed.
TEST(OptionParser, DoubleDashEndsTheOptions) {
  Args args = withProgram({"--sort=prsela", "--", "-t", "--binds=4", "-"});
  OptionValues v = parseOptions(args);
  EXPECT_FALSE(v.text);
  EXPECT_EQ(v.binds, "1");
  EXPECT_EQ(v.sort, "prsela");
  EXPECT_EQ(args, (Args{"quantrel", "-t", "--binds=4", "-"}));
}

// A lone "-" is kept as a positional argument, and option parsing goes on after it, so the "-t"
// that follows still sets text.
TEST(OptionParser, SingleDashIsPositional) {
  Args args = withProgram({"-", "-t"});
  OptionValues v = parseOptions(args);
  EXPECT_TRUE(v.text);
  EXPECT_EQ(args, (Args{"quantrel", "-"}));
}

// Each option is given once, under its longest or its shortest alias. Every one of them is
// consumed, leaving only the program name.
TEST(OptionParser, EveryOptionIsRecognisedByItsLongestAndShortestAlias) {
  Args args = withProgram({"--help",      "--ver",
                           "--deb",       "--regtest",
                           "--ag=no",     "--co=f.conf",
                           "--maxb=5",    "--recognize-idle=no",
                           "--sys=no",    "--sort=prscnt",
                           "--serve",     "-p",
                           "9",           "-r",
                           "h:1",         "--display=summary",
                           "--skip=top5", "--sess=1,2",
                           "--thresh=3",  "--google-charts"});
  OptionValues v = parseOptions(args);
  EXPECT_TRUE(v.help);
  EXPECT_TRUE(v.version);
  EXPECT_TRUE(v.debug);
  EXPECT_TRUE(v.regtest);
  EXPECT_EQ(v.aggregate, "no");
  EXPECT_EQ(v.config, "f.conf");
  EXPECT_EQ(v.maxbinds, "5");
  EXPECT_EQ(v.recognizeIdleEvents, "no");
  EXPECT_EQ(v.sys, "no");
  EXPECT_EQ(v.sort, "prscnt");
  EXPECT_TRUE(v.server);
  EXPECT_EQ(v.port, "9");
  EXPECT_EQ(v.remote, "h:1");
  EXPECT_EQ(v.displaySections, "summary");
  EXPECT_EQ(v.skipSections, "top5");
  EXPECT_EQ(v.sessionid, "1,2");
  EXPECT_EQ(v.threshold, "3");
  EXPECT_TRUE(v.googleCharts);
  EXPECT_EQ(args, Args{"quantrel"});
}

// An option that was never given tests false, while any given value, even an empty one, counts as
// present. Normalisation relies on this difference.
TEST(OptionParser, AbsentTextOptionsDifferFromGivenOnes) {
  Args args = withProgram({"t.trc"});
  OptionValues v = parseOptions(args);
  EXPECT_FALSE(v.displaySections);
  EXPECT_FALSE(v.skipSections);
  EXPECT_FALSE(v.sessionid);
  EXPECT_FALSE(v.port);
  EXPECT_FALSE(v.remote);
  EXPECT_FALSE(v.config);
}

// ---- normalisation --------------------------------------------------------------------

struct Normalized {
  // Starts as a default ResProf, which normalizeOptions then changes.
  std::unique_ptr<ResProf> profile = std::make_unique<ResProf>();
  std::string canonical;
  std::string sessionIdText;
  std::string warnings;
};

// Runs the whole front end on the arguments: it parses them, then normalises them into the
// profile. The result keeps the canonical options string, the session id text and whatever
// warnings were written.
Normalized normalize(Args a) {
  Normalized n;
  Args args = withProgram(std::move(a));
  OptionValues v = parseOptions(args);
  // Warnings go to an unnamed temporary file. contentsOf reads it back before it is closed, so the
  // test can compare the exact text.
  std::FILE* w = std::tmpfile();
  n.canonical = normalizeOptions(v, *n.profile, n.sessionIdText, w);
  n.warnings = test::contentsOf(w);
  std::fclose(w);
  return n;
}

using Sections = std::set<std::string>;
// The sections shown when no section option is given. Several tests below build their expected
// sets from it.
const Sections kEight = {"summary",    "flatprofile", "callgraph", "top5",
                         "histograms", "waitstat",    "objstat",   "statements"};

// With no options, every value keeps its default, and the canonical string is empty because it
// only records options that differ from a default.
TEST(OptionNormalisation, DefaultsGiveTheFrontEndValuesAndAnEmptyOptionsString) {
  Normalized n = normalize({});
  const ResProf& p = *n.profile;
  EXPECT_EQ(n.canonical, "");
  EXPECT_EQ(p.sectionsToDisplay, kEight);
  EXPECT_EQ(p.histogramMode, HistogramMode::Event);
  // INT32_MAX, which stands for no limit on analysed binds.
  EXPECT_EQ(p.maxBinds, 2147483647);
  EXPECT_EQ(p.displayBinds, 1);
  EXPECT_EQ(p.outputFormat, "html");
  EXPECT_EQ(p.lineBreak, "<br>");
  EXPECT_TRUE(p.aggregate);
  EXPECT_TRUE(p.recognizeIdleEvents);
  EXPECT_TRUE(p.printSys);
  EXPECT_EQ(p.sortKeys, std::vector<std::string>{"totela"});
  EXPECT_EQ(p.threshold, -1000.0);
  EXPECT_EQ(p.sessionIdFilter, "");
  EXPECT_EQ(n.sessionIdText, "");
  EXPECT_FALSE(p.serverMode);
  EXPECT_EQ(p.remoteHost, "");
  EXPECT_FALSE(p.debug);
  EXPECT_FALSE(p.regtest);
  EXPECT_FALSE(p.googleCharts);
  EXPECT_EQ(n.warnings, "");
}

// Only the words n, no, off and false switch a flag off, in any letter case. Anything else, such
// as "0", "nein" or "nope", leaves it on.
TEST(OptionNormalisation, YesNoFlagsSwitchOffOnlyForTheNoWords) {
  struct Case {
    std::string value;
    bool on;
  };
  const Case cases[] = {{"N", false}, {"No", false},  {"OFF", false}, {"false", false}, {"n", false},
                        {"0", true},  {"nein", true}, {"y", true},    {"nope", true},   {"YES", true}};
  for (const auto& c : cases) {
    Normalized n = normalize({"--aggregate=" + c.value, "--sys=" + c.value, "--recognize-idle-events=" + c.value});
    std::string low = c.value;
    // The canonical string records the value in lower case. A value of "yes" is the default and is
    // left out entirely. The three fragments come out in a fixed order that differs from the order
    // of the arguments.
    for (char& ch : low) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(n.profile->aggregate, c.on) << c.value;
    EXPECT_EQ(n.profile->printSys, c.on) << c.value;
    EXPECT_EQ(n.profile->recognizeIdleEvents, c.on) << c.value;
    std::string expected =
        low == "yes" ? std::string() : "--recognize-idle-events=" + low + " --aggregate=" + low + " --sys=" + low + " ";
    EXPECT_EQ(n.canonical, expected) << c.value;
  }
}

// "max", "full" and "all" mean INT32_MAX. "--binds=0" forces maxBinds to 0, whatever --maxbinds
// says. The canonical string omits binds=1 and maxbinds=all, which are the defaults, but keeps
// "max" and "full" spelled out in lower case.
TEST(OptionNormalisation, BindCounts) {
  struct Case {
    Args args;
    int32_t displayBinds;
    int32_t maxBinds;
    std::string canonical;
  };
  const Case cases[] = {
      {{"-b3"}, 3, 2147483647, "--binds=3 "},
      {{"--binds=0"}, 0, 0, "--binds=0 "},  // nothing displayed: nothing analysed
      {{"--binds=MAX"}, 2147483647, 2147483647, "--binds=max "},
      {{"--binds=full"}, 2147483647, 2147483647, "--binds=full "},
      {{"--binds=all"}, 2147483647, 2147483647, "--binds=all "},
      {{"--binds=1"}, 1, 2147483647, ""},
      {{"--binds=-2"}, -2, 2147483647, "--binds=-2 "},
      {{"--maxbinds=5"}, 1, 5, "--maxbinds=5 "},
      {{"--maxbinds=ALL"}, 1, 2147483647, ""},
      {{"--maxbinds=Max"}, 1, 2147483647, "--maxbinds=max "},
      {{"--maxbinds=full"}, 1, 2147483647, "--maxbinds=full "},
      {{"--maxbinds=7", "--binds=0"}, 0, 0, "--maxbinds=7 --binds=0 "},
  };
  for (const auto& c : cases) {
    Normalized n = normalize(c.args);
    EXPECT_EQ(n.profile->displayBinds, c.displayBinds) << testing::PrintToString(c.args);
    EXPECT_EQ(n.profile->maxBinds, c.maxBinds) << testing::PrintToString(c.args);
    EXPECT_EQ(n.canonical, c.canonical) << testing::PrintToString(c.args);
  }
}

TEST(OptionNormalisation, SectionsAndTheHistogramMode) {
  struct Case {
    Args args;
    Sections sections;
    HistogramMode histogramMode;
    std::string canonical;
  };
  // Expected sets: "all" and "everything" add all eight sections plus the word itself, and skipped
  // names are then removed.
  Sections allPlus = kEight;
  allPlus.insert("all");
  Sections allPlusNoHist = allPlus;
  allPlusNoHist.erase("histograms");
  Sections eightNoHist = kEight;
  eightNoHist.erase("histograms");
  Sections everything = kEight;
  everything.insert("everything");
  // In these cases the histogram mode is Event exactly when the final set holds "histograms" or
  // "all". So "all" with histograms skipped still gives Event, while skipping histograms from the
  // default set gives None.
  const Case cases[] = {
      // clang-format off
      {{"--display-sections=FP,cg"}, {"flatprofile", "callgraph"}, HistogramMode::None, "--display-sections=fp,cg "},
      {{"--display-sections=all"}, allPlus, HistogramMode::Event, "--display-sections=all "},
      {{"--display-sections=all", "--skip-sections=histograms"}, allPlusNoHist, HistogramMode::Event,
       "--display-sections=all --skip-sections=histograms "},
      {{"--skip-sections=histograms"}, eightNoHist, HistogramMode::None, "--skip-sections=histograms "},
      {{"--display-sections=everything"}, everything, HistogramMode::Event, "--display-sections=everything "},
      // Pieces are not trimmed: " top5" names no section but is kept.
      {{"--display-sections=summary, top5"}, {"summary", " top5"}, HistogramMode::None, "--display-sections=summary, top5 "},
      {{"--display-sections=histograms,bogus"}, {"histograms", "bogus"}, HistogramMode::Event,
       "--display-sections=histograms,bogus "},
      {{"--skip-sections=FP,CG,nothing"}, Sections{"summary", "top5", "histograms", "waitstat", "objstat", "statements"},
       HistogramMode::Event, "--skip-sections=fp,cg,nothing "},
  };
  // clang-format on
  for (const auto& c : cases) {
    Normalized n = normalize(c.args);
    EXPECT_EQ(n.profile->sectionsToDisplay, c.sections) << testing::PrintToString(c.args);
    EXPECT_EQ(n.profile->histogramMode, c.histogramMode) << testing::PrintToString(c.args);
    EXPECT_EQ(n.canonical, c.canonical) << testing::PrintToString(c.args);
  }
}

// Each comma-separated piece is checked against the accepted keys after lower-casing. Unknown
// pieces each get a warning, including the empty piece after a trailing comma, and prefixes such
// as "exe" are not accepted. The canonical string keeps the whole value in lower case, and a lone
// "totela", the default, is omitted.
TEST(OptionNormalisation, SortKeysKeepAcceptedPiecesAndWarnAboutTheRest) {
  struct Case {
    std::string value;
    std::vector<std::string> keys;
    std::string warnings;
    std::string canonical;
  };
  const Case cases[] = {
      // clang-format off
      {"exeela,foo,CRSID", {"exeela", "crsid"}, "WARNING: unknown sort option: foo. Ignoring it\n",
       "--sort=exeela,foo,crsid "},
      {"exeelapsed", {"exeelapsed"}, "", "--sort=exeelapsed "},
      {"exe", {}, "WARNING: unknown sort option: exe. Ignoring it\n", "--sort=exe "},
      {"totela", {"totela"}, "", ""},
      {"TOTELA", {"totela"}, "", ""},
      {"fchrow,prsmis,totlio,exedsk,exeqry,execur,execnt,execpu", 
       {"fchrow", "prsmis", "totlio", "exedsk", "exeqry", "execur", "execnt", "execpu"}, "",
       "--sort=fchrow,prsmis,totlio,exedsk,exeqry,execur,execnt,execpu "},
      {"elaexe,x,", {},
       "WARNING: unknown sort option: elaexe. Ignoring it\nWARNING: unknown sort option: x. Ignoring it\n"
       "WARNING: unknown sort option: . Ignoring it\n",
       "--sort=elaexe,x, "},
  };
  // clang-format on
  for (const auto& c : cases) {
    Normalized n = normalize({"--sort=" + c.value});
    EXPECT_EQ(n.profile->sortKeys, c.keys) << c.value;
    EXPECT_EQ(n.warnings, c.warnings) << c.value;
    EXPECT_EQ(n.canonical, c.canonical) << c.value;
  }
}

TEST(OptionNormalisation, SessionIdThresholdAndOutputForm) {
  {
    // "all" becomes an empty filter, meaning every session, while the text and the canonical
    // string keep the word in lower case.
    Normalized n = normalize({"--sessionid=ALL"});
    EXPECT_EQ(n.sessionIdText, "all");
    EXPECT_EQ(n.profile->sessionIdFilter, "");
    EXPECT_EQ(n.canonical, "--sessionid=all ");
  }
  {
    Normalized n = normalize({"--sessionid=123,45"});
    EXPECT_EQ(n.sessionIdText, "123,45");
    // Commas in the list become dots in the filter, so "123,45" filters as "123.45", but the text
    // keeps the commas.
    EXPECT_EQ(n.profile->sessionIdFilter, "123.45");
    EXPECT_EQ(n.canonical, "--sessionid=123,45 ");
  }
  {
    // Percent signs are stripped before conversion, so "5%" becomes 5 and is written back without
    // the sign.
    Normalized n = normalize({"--threshold=5%"});
    EXPECT_EQ(n.profile->threshold, 5.0);
    EXPECT_EQ(n.canonical, "--threshold=5 ");
  }
  {
    Normalized n = normalize({"--threshold=%0.1%"});
    EXPECT_EQ(n.profile->threshold, static_cast<double>(0.1f));  // single precision, widened
    EXPECT_EQ(n.canonical, "--threshold=0.1 ");
  }
  {
    // -1000 is the default threshold, so it adds nothing to the canonical string.
    Normalized n = normalize({"--threshold=-1000"});
    EXPECT_EQ(n.canonical, "");
  }
  {
    // Text output empties the line break that HTML fills with "<br>".
    Normalized n = normalize({"-t"});
    EXPECT_EQ(n.profile->outputFormat, "text");
    EXPECT_EQ(n.profile->lineBreak, "");
    EXPECT_EQ(n.canonical, "--text ");
  }
}

// Fragments are written in one fixed order, whatever the order of the arguments. A set --debug
// appears as "--debug=true".
TEST(OptionNormalisation, FragmentsFollowTheFixedOrderWhateverTheArgumentOrder) {
  Normalized n = normalize({"--threshold=2", "--sessionid=7,1", "--sort=prsela", "--sys=no", "--aggregate=no",
                            "--recognize-idle-events=no", "-t", "-b2", "--maxbinds=9", "--skip-sections=top5",
                            "--display-sections=all", "--debug"});
  EXPECT_EQ(n.canonical,
            "--display-sections=all --skip-sections=top5 --maxbinds=9 --binds=2 --text "
            "--recognize-idle-events=no --aggregate=no --sys=no --sort=prsela --sessionid=7,1 "
            "--threshold=2 --debug=true ");
}

// --regtest and --google-charts add nothing to the canonical string. Only with --regtest is that
// string also copied into the profile's optionsString.
TEST(OptionNormalisation, RegtestCopiesTheOptionsStringAtItsStep) {
  Normalized n = normalize({"--regtest", "--debug", "--google-charts"});
  EXPECT_EQ(n.canonical, "--debug=true ");
  EXPECT_TRUE(n.profile->regtest);
  EXPECT_TRUE(n.profile->debug);
  EXPECT_TRUE(n.profile->googleCharts);
  EXPECT_EQ(n.profile->optionsString, "--debug=true ");

  Normalized plain = normalize({"--debug", "--sort=exeela"});
  EXPECT_EQ(plain.profile->optionsString, "");  // only --regtest hands it to the report
}

// The port only matters with --server, so "--port=bogus" alone raises no error. --server forces
// HTML output even after --text, and listens on 2502 unless -p says otherwise.
TEST(OptionNormalisation, ServerPortAndRemote) {
  {
    Normalized n = normalize({"--port=2600"});
    EXPECT_FALSE(n.profile->serverMode);
    EXPECT_EQ(n.profile->listenPort, 0);
  }
  {
    Normalized n = normalize({"--port=bogus"});  // ignored without --server, so no error
    EXPECT_EQ(n.profile->listenPort, 0);
  }
  {
    Normalized n = normalize({"--server", "--text"});
    EXPECT_TRUE(n.profile->serverMode);
    EXPECT_EQ(n.profile->outputFormat, "html");
    EXPECT_EQ(n.profile->lineBreak, "<br>");
    EXPECT_EQ(n.profile->listenPort, 2502);
  }
  {
    Normalized n = normalize({"-s", "-p", "2600"});
    EXPECT_EQ(n.profile->listenPort, 2600);
  }
  struct RemoteCase {
    std::string value;
    std::string host;
    uint16_t port;
  };
  // A remote without a port uses 2503. Text after a second colon is ignored, as in
  // "tracehost:2600:x", and both 0 and 65535 are accepted.
  const RemoteCase remotes[] = {{"tracehost", "tracehost", 2503},
                                {"tracehost:2600", "tracehost", 2600},
                                {"tracehost:2600:x", "tracehost", 2600},
                                {"10.0.0.1:0", "10.0.0.1", 0},
                                {"h:65535", "h", 65535}};
  for (const auto& r : remotes) {
    Normalized n = normalize({"--remote=" + r.value});
    EXPECT_EQ(n.profile->remoteHost, r.host) << r.value;
    EXPECT_EQ(n.profile->remotePort, r.port) << r.value;
  }
}

// Each bad value makes normalisation throw ConversionError. Its message names the option and
// quotes the value as given. Examples are 2147483648, one past INT32_MAX, a leading space,
// trailing text, 1e60 for a threshold held in single precision, and ports outside 0..65535 or
// empty.
TEST(OptionNormalisation, ValuesThatDoNotConvertNameTheOptionAndTheValue) {
  struct Case {
    Args args;
    std::string option;
    std::string value;
  };
  const Case cases[] = {
      {{"--maxbinds=abc"}, "--maxbinds", "abc"},
      {{"--maxbinds=2147483648"}, "--maxbinds", "2147483648"},
      {{"--binds=1.5"}, "--binds", "1.5"},
      {{"--binds= 3"}, "--binds", " 3"},
      {{"--binds=3x"}, "--binds", "3x"},
      {{"--binds=99999999999"}, "--binds", "99999999999"},
      // One sign at most: "+-5" is no integer and no number.
      {{"--binds=+-5"}, "--binds", "+-5"},
      {{"--maxbinds=+-5"}, "--maxbinds", "+-5"},
      {{"--threshold=+-5"}, "--threshold", "+-5"},
      {{"--server", "--port=+-1"}, "--port", "+-1"},
      {{"--threshold=abc"}, "--threshold", "abc"},
      {{"--threshold=5%x"}, "--threshold", "5%x"},
      {{"--threshold=1e60"}, "--threshold", "1e60"},
      {{"--server", "--port=70000"}, "--port", "70000"},
      {{"--server", "--port=-1"}, "--port", "-1"},
      {{"--remote=h:x"}, "--remote", "h:x"},
      {{"--remote=h:"}, "--remote", "h:"},  // an empty port
      {{"--remote=h:65536"}, "--remote", "h:65536"},
  };
  for (const auto& c : cases) {
    try {
      normalize(c.args);
      ADD_FAILURE() << "no error for " << testing::PrintToString(c.args);
    } catch (const ConversionError& e) {
      std::string msg = e.what();
      EXPECT_NE(msg.find(c.option), std::string::npos) << msg;
      // The value is looked for between double quotes, so a message that only mentions it without
      // quotes fails.
      EXPECT_NE(msg.find("\"" + c.value + "\""), std::string::npos) << msg;
    }
  }
}

// ---- usage text -----------------------------------------------------------------------

TEST(UsageText, HasTwentyTwoLinesWithDescriptionsFromColumn25) {
  // usageText gives a string_view. Its text must end in a newline, because the split below only
  // collects lines that end with one.
  std::string_view text = usageText();
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\n');
  // Splits the text on '\n'. Each newline closes one line, so a final newline yields no extra
  // empty line.
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  // The header is three lines (usage, a blank line and "options:"), followed by 19 option lines.
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[0], "usage: quantrel [options] trcfile [outfile]");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "options:");
  // Every option line starts with two spaces, and its description starts at column 25, that is at
  // index 24 after a space at index 23.
  for (size_t i = 3; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    EXPECT_EQ(l.substr(0, 2), "  ") << l;
    if (i == 10) continue;  // the long option name that takes a line of its own
    ASSERT_GT(l.size(), 24u) << l;
    EXPECT_EQ(l[23], ' ') << l;
    EXPECT_NE(l[24], ' ') << l;
  }
  EXPECT_EQ(lines[10], "  --recognize-idle-events=YES/no");
  EXPECT_EQ(lines[11], std::string(24, ' ') + "recognize or not idle wait events");
  // The threshold line must contain the percent sign literally.
  EXPECT_NE(lines[20].find("threshold % from total time"), std::string::npos);  // a literal '%'
}

}  // namespace
}  // namespace quantrel
