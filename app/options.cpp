// The option table, the option parser, the normalisation into the analysis object and the
// usage and version texts. Option names compare without regard to case, only the listed
// aliases are accepted, and letters after a single dash are never split into switches.
#include "app/options.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace quantrel {

namespace {

enum class Opt {
  Help,
  Version,
  Text,
  Debug,
  Regtest,
  Aggregate,
  Binds,
  Config,
  Maxbinds,
  RecognizeIdle,
  Sys,
  Sort,
  Server,
  Port,
  Remote,
  DisplaySections,
  SkipSections,
  Sessionid,
  Threshold,
  GoogleCharts
};

// Describes one option. A switch takes no separate argument and accepts only "true" or "false"
// after '=', while any other option takes its value either inline or from the next argument.
struct OptionDef {
  Opt id;
  std::string_view aliases;  // joined by '|'
  bool isSwitch;
};

// In the order in which the parser seeks them; the order decides which option takes an
// argument first when two could.
constexpr std::array<OptionDef, 20> kOptions = {{
    {Opt::Help, "help|h", true},
    {Opt::Version, "version|versio|versi|vers|ver", true},
    {Opt::Text, "text|tex|te|t", true},
    {Opt::Debug, "debug|debu|deb", true},
    {Opt::Regtest, "regtest", true},
    {Opt::Aggregate, "aggregate|aggregat|aggrega|aggreg|aggre|aggr|agg|ag", false},
    {Opt::Binds, "binds|bind|bin|bi|b", false},
    {Opt::Config, "config|confi|conf|con|co|c", false},
    {Opt::Maxbinds, "maxbinds|maxbind|maxbin|maxbi|maxb", false},
    {Opt::RecognizeIdle, "recognize-idle-events|recognize-idle-event|recognize-idle", false},
    {Opt::Sys, "sys", false},
    {Opt::Sort, "sort", false},
    {Opt::Server, "server|serve|serv|s", true},
    {Opt::Port, "port|p", false},
    {Opt::Remote, "remote|r", false},
    {Opt::DisplaySections, "display-sections|display-section|display-sec|display", false},
    {Opt::SkipSections, "skip-sections|skip-section|skip-sec|skip", false},
    {Opt::Sessionid, "sessionid|sessioni|session|sessio|sessi|sess", false},
    {Opt::Threshold, "threshold|threshol|thresh", false},
    {Opt::GoogleCharts, "google-charts", true},
}};

// Printed by displayHelp with one extra newline after it, and returned as it stands by usageText.
constexpr std::string_view kUsage =
    "usage: quantrel [options] trcfile [outfile]\n"
    "\n"
    "options:\n"
    "  -h, --help            show this help message and exit\n"
    "  --version             show program's version and exit\n"
    "  -t, --text            output in text format\n"
    "  --aggregate=YES/no    aggregate similar statements\n"
    "  -bn, --binds=n        how many unique bind-sets to display (1 by defaut)\n"
    "  -c, --config          specify config file\n"
    "  --maxbinds=n          how many unique bind-sets to analyze (all by default)\n"
    "  --recognize-idle-events=YES/no\n"
    "                        recognize or not idle wait events\n"
    "  --sys=YES/no          print sys statements\n"
    "  --sort                how to sort statements in output (values like in tkprof)\n"
    "  -s, --server          run in httpd mode\n"
    "  -p, --port            listen on alternate port (in httpd mode)\n"
    "  -r, --remote          connect to vondrel on remote machine:port\n"
    "  --display-sections    what sections of report to display (all by default)\n"
    "  --skip-sections       what sections of report to skip\n"
    "  --sessionid           analyze data only for the specified session id\n"
    "  --threshold           omit statements which spend less than threshold % from total time (not used by defaut)\n"
    "  --google-charts       display charts using Google Chart API\n";

// The full set of sections. It is displayed when --display-sections is absent, or when "all" or
// "everything" appears in that option, and --skip-sections removes names from it afterwards.
constexpr std::array<std::string_view, 8> kSections = {"summary",    "flatprofile", "callgraph", "top5",
                                                       "histograms", "waitstat",    "objstat",   "statements"};

// The largest int32_t. It stands for every bind set in maxBinds and displayBinds.
constexpr int32_t kAllBinds = 2147483647;

// Lowers only the ASCII letters A to Z and leaves every other byte as it is, so the result does
// not depend on the locale.
std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Compares whole aliases, not prefixes. For aliases "help|h" and the name "h", the first piece
// "help" fails, the prefix up to the bar is dropped, and the last piece "h" matches. "v" matches
// no alias of Version, because "ver" is its shortest.
bool hasAlias(std::string_view aliases, std::string_view lowerName) {
  while (true) {
    size_t bar = aliases.find('|');
    if (aliases.substr(0, bar) == lowerName) return true;
    if (bar == std::string_view::npos) return false;
    aliases.remove_prefix(bar + 1);
  }
}

// How one argument names an option: not at all, or with or without a value in the same
// argument ("--name=value", "-xvalue", "-x=value").
struct Match {
  bool matched = false;
  bool inlineValue = false;
  std::string value;
};

// With "--" the name is the text before the first '=', lowered, so "--BINDS=3" matches Binds with
// the value "3" and "--binds=" matches with an empty inline value.
Match matchArg(const std::string& arg, const OptionDef& def) {
  Match m;
  if (arg.size() >= 2 && arg[0] == '-' && arg[1] == '-') {
    std::string_view body = std::string_view(arg).substr(2);
    size_t eq = body.find('=');
    if (!hasAlias(def.aliases, lower(body.substr(0, eq)))) return m;
    m.matched = true;
    if (eq != std::string_view::npos) {
      m.inlineValue = true;
      m.value = std::string(body.substr(eq + 1));
    }
    return m;
  }
  // A single dash takes exactly one letter; the rest of the argument is its value.
  if (arg.size() < 2 || arg[0] != '-') return m;
  // Only the letter after the dash is compared. "-help" therefore matches Help with the inline
  // value "elp", which parseOptions refuses for a switch.
  if (!hasAlias(def.aliases, lower(std::string_view(arg).substr(1, 1)))) return m;
  m.matched = true;
  std::string_view rest = std::string_view(arg).substr(2);
  if (!rest.empty()) {
    m.inlineValue = true;
    // Only one '=' is dropped: "-b3" and "-b=3" both give "3", while "-b==3" gives "=3".
    if (rest.front() == '=') rest.remove_prefix(1);
    m.value = std::string(rest);
  }
  return m;
}

// Everything except the program name that is still in args. Arguments already consumed by earlier
// passes have been erased, so they do not appear in the message.
std::vector<std::string> unconsumed(const std::vector<std::string>& args) {
  return std::vector<std::string>(args.begin() + (args.empty() ? 0 : 1), args.end());
}

// `on` matters only for switches and `value` only for options with values.
void assign(OptionValues& v, Opt id, bool on, std::string value) {
  switch (id) {
    case Opt::Help: v.help = on; break;
    case Opt::Version: v.version = on; break;
    case Opt::Text: v.text = on; break;
    case Opt::Debug: v.debug = on; break;
    case Opt::Regtest: v.regtest = on; break;
    case Opt::Server: v.server = on; break;
    case Opt::GoogleCharts: v.googleCharts = on; break;
    case Opt::Aggregate: v.aggregate = std::move(value); break;
    case Opt::Binds: v.binds = std::move(value); break;
    case Opt::Config: v.config = std::move(value); break;
    case Opt::Maxbinds: v.maxbinds = std::move(value); break;
    case Opt::RecognizeIdle: v.recognizeIdleEvents = std::move(value); break;
    case Opt::Sys: v.sys = std::move(value); break;
    case Opt::Sort: v.sort = std::move(value); break;
    case Opt::Port: v.port = std::move(value); break;
    case Opt::Remote: v.remote = std::move(value); break;
    case Opt::DisplaySections: v.displaySections = std::move(value); break;
    case Opt::SkipSections: v.skipSections = std::move(value); break;
    case Opt::Sessionid: v.sessionid = std::move(value); break;
    case Opt::Threshold: v.threshold = std::move(value); break;
  }
}

// Keeps empty pieces: "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> parts;
  while (true) {
    size_t p = s.find(sep);
    parts.emplace_back(s.substr(0, p));
    if (p == std::string_view::npos) return parts;
    s.remove_prefix(p + 1);
  }
}

// Callers lower the piece before this call, so "FP" also maps to "flatprofile". Any other word
// comes back unchanged.
std::string_view mapSectionAlias(std::string_view piece) {
  if (piece == "fp") return "flatprofile";
  if (piece == "cg") return "callgraph";
  return piece;
}

// Whole-text conversions: an optional sign and digits only, in range.
template <class Int>
std::optional<Int> toInteger(std::string_view s) {
  // One sign at most: from_chars takes a '-' itself, so "+-5" must be refused here.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  // After one '+' is stripped, the text must not be empty or start with a second '+'. A bare "+"
  // and "++5" are refused here.
  if (s.empty() || s.front() == '+') return std::nullopt;
  Int v{};
  // For an unsigned Int, from_chars accepts no '-', so a negative port fails. A value out of range
  // gives result_out_of_range and is refused.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Trailing text such as "12abc", or leading spaces, leave p short of the end and are refused.
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Uses the same sign rule as toInteger, applied to a float read by from_chars over the whole text.
std::optional<float> toFloat(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  if (s.empty() || s.front() == '+') return std::nullopt;
  float v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// Builds, for example, `quantrel error: invalid value "x" for option --binds: not a 32-bit
// integer`. main prints it to standard error and exits with status 1.
[[noreturn]] void conversionFailed(std::string_view option, std::string_view value, std::string_view what) {
  std::string msg = "quantrel error: invalid value \"";
  msg += value;
  msg += "\" for option ";
  msg += option;
  msg += ": ";
  msg += what;
  throw ConversionError(msg);
}

int32_t toInt32(std::string_view option, std::string_view value) {
  if (auto v = toInteger<int32_t>(value)) return *v;
  conversionFailed(option, value, "not a 32-bit integer");
}

// `value` is the option's whole value, `port` the piece of it that names the port.
uint16_t toPort(std::string_view option, std::string_view value, std::string_view port) {
  // For --remote the message quotes the whole value and names the port piece. With "host:99999"
  // the piece "99999" is out of range for uint16_t.
  if (auto v = toInteger<uint16_t>(port)) return *v;
  std::string what = "\"";
  what += port;
  what += "\" is not a port number (0 to 65535)";
  conversionFailed(option, value, what);
}

// The YES/no rule: only these words switch a flag off; every other value leaves it on.
bool yesNo(const std::string& lowerValue) {
  // Expects a lowered value. Every other text, including the empty one and "0", leaves the flag
  // on.
  return !(lowerValue == "off" || lowerValue == "no" || lowerValue == "false" || lowerValue == "n");
}

// Accepts "crsid", or text whose first three letters name a call and next three a measure, such as
// "exeela". Only the first six letters are checked, so "exeelaxyz" passes too.
bool isSortKey(std::string_view piece) {
  if (piece == "crsid") return true;
  if (piece.size() < 6) return false;
  static constexpr std::array<std::string_view, 4> kCalls = {"prs", "exe", "fch", "tot"};
  static constexpr std::array<std::string_view, 9> kMeasures = {"cnt", "cpu", "ela", "dsk", "qry",
                                                                "cur", "row", "lio", "mis"};
  bool call = false, measure = false;
  // substr(0, 3) and substr(3, 3) cannot throw here, because the length check above guarantees at
  // least six letters.
  for (auto c : kCalls) call = call || piece.substr(0, 3) == c;
  for (auto m : kMeasures) measure = measure || piece.substr(3, 3) == m;
  return call && measure;
}

void setHtml(ResProf& p) {
  p.outputFormat = "html";
  p.lineBreak = "<br>";
}

}  // namespace

OptionError::OptionError(std::vector<std::string> args)
    : std::runtime_error("unrecognized option(s)"), unconsumed(std::move(args)) {}

// Makes one pass over args for each definition, in table order, erasing every argument it
// consumes. What is left is the program name and the positional arguments. For "-b -t x", the Text
// pass removes "-t" first, so Binds then takes "x" instead of "-t".
OptionValues parseOptions(std::vector<std::string>& args) {
  OptionValues v;
  for (const OptionDef& def : kOptions) {
    size_t i = 1;
    while (i < args.size()) {
      const std::string& arg = args[i];
      // Each pass stops at the first "--". It is erased only after all the passes have run.
      if (arg == "--") break;  // everything after it is positional
      // Words without a dash, and a lone "-", stay in place as positional arguments.
      if (arg.size() < 2 || arg[0] != '-') {
        ++i;
        continue;
      }
      Match m = matchArg(arg, def);
      if (!m.matched) {
        ++i;
        continue;
      }
      // A switch whose inline text is neither "true" nor "false" makes the whole parse fail.
      if (def.isSwitch) {
        bool on = true;
        if (m.inlineValue) {
          std::string val = lower(m.value);
          if (val == "true") on = true;
          else if (val == "false") on = false;
          else throw OptionError(unconsumed(args));
        }
        // i is not advanced, because the erase shifts the next argument into position i.
        args.erase(args.begin() + static_cast<ptrdiff_t>(i));
        assign(v, def.id, on, {});
        continue;
      }
      // An empty inline value, as in "--binds=", falls through and takes the next argument as the
      // value.
      if (m.inlineValue && !m.value.empty()) {
        args.erase(args.begin() + static_cast<ptrdiff_t>(i));
        assign(v, def.id, true, std::move(m.value));
        continue;
      }
      // The value is the next argument; the end-of-options marker is never a value.
      if (i + 1 >= args.size() || args[i + 1] == "--") throw OptionError(unconsumed(args));
      std::string value = std::move(args[i + 1]);
      args.erase(args.begin() + static_cast<ptrdiff_t>(i), args.begin() + static_cast<ptrdiff_t>(i) + 2);
      assign(v, def.id, true, std::move(value));
    }
  }
  // Whatever still looks like an option names no option.
  size_t i = 1;
  // A leftover dash argument before "--", such as "-x" or a switch with a bad inline value in an
  // earlier form, names no option. The whole parse then fails.
  for (; i < args.size() && args[i] != "--"; ++i)
    if (args[i].size() >= 2 && args[i][0] == '-') throw OptionError(unconsumed(args));
  // Only the first "--" is removed. Arguments after it, including ones that start with '-', remain
  // positional.
  if (i < args.size()) args.erase(args.begin() + static_cast<ptrdiff_t>(i));
  return v;
}

// Fills p from the raw values and returns canon: a "--name=value " fragment for each value that
// differs from the text it is compared with. Under --regtest, canon becomes p.optionsString.
std::string normalizeOptions(const OptionValues& v, ResProf& p, std::string& sessionIdText, std::FILE* warnings) {
  std::string canon;
  auto fragment = [&](std::string_view name, std::string_view value) {
    canon += "--";
    canon += name;
    canon += '=';
    canon += value;
    canon += ' ';
  };

  // Sections to display; words that name no section are kept too (they are harmless).
  if (v.displaySections) {
    std::string low = lower(*v.displaySections);
    for (const std::string& raw : split(low, ',')) {
      std::string_view piece = mapSectionAlias(raw);
      // "all" and "everything" add every section and are also kept in the set themselves. The
      // check near the end of this function looks for "all".
      if (piece == "all" || piece == "everything")
        for (auto s : kSections) p.sectionsToDisplay.emplace(s);
      p.sectionsToDisplay.emplace(piece);
    }
    fragment("display-sections", low);
  } else {
    for (auto s : kSections) p.sectionsToDisplay.emplace(s);
  }

  if (v.skipSections) {
    std::string low = lower(*v.skipSections);
    // Runs after the display list has been built, so the skipped names are removed from whatever
    // that list produced.
    for (const std::string& raw : split(low, ',')) p.sectionsToDisplay.erase(std::string(mapSectionAlias(raw)));
    fragment("skip-sections", low);
  }

  {
    std::string low = lower(v.maxbinds);
    // "all", "max" and "full" mean every bind set. Any other text is converted as written, and
    // conversion throws if it is not a 32-bit integer.
    if (low == "all" || low == "max" || low == "full") p.maxBinds = kAllBinds;
    else p.maxBinds = toInt32("--maxbinds", v.maxbinds);
    if (low != "all") fragment("maxbinds", low);
  }

  {
    std::string low = lower(v.binds);
    if (low == "full" || low == "all" || low == "max") {
      p.displayBinds = kAllBinds;
    } else {
      p.displayBinds = toInt32("--binds", v.binds);
      // Runs after maxbinds, so a binds value of 0 overrides any --maxbinds value.
      if (p.displayBinds == 0) p.maxBinds = 0;  // nothing displayed: analyse no bind sets
    }
    if (low != "1") fragment("binds", low);
  }

  if (v.text) {
    p.outputFormat = "text";
    p.lineBreak.clear();
    canon += "--text ";
  } else {
    setHtml(p);
  }

  {
    std::string idle = lower(v.recognizeIdleEvents);
    // Each of these three flags is on unless the lowered value is one of the off words accepted by
    // yesNo.
    p.recognizeIdleEvents = yesNo(idle);
    if (idle != "yes") fragment("recognize-idle-events", idle);
    std::string agg = lower(v.aggregate);
    p.aggregate = yesNo(agg);
    if (agg != "yes") fragment("aggregate", agg);
    std::string sys = lower(v.sys);
    p.printSys = yesNo(sys);
    if (sys != "yes") fragment("sys", sys);
  }

  {
    std::string low = lower(v.sort);
    // Keys are kept in the given order. Unknown pieces, including the empty one left by "a,,b",
    // are written as warnings to `warnings` and dropped.
    for (const std::string& piece : split(low, ',')) {
      if (isSortKey(piece)) {
        p.sortKeys.push_back(piece);
      } else {
        std::fputs("WARNING: unknown sort option: ", warnings);
        std::fwrite(piece.data(), 1, piece.size(), warnings);
        std::fputs(". Ignoring it\n", warnings);
      }
    }
    if (low != "totela") fragment("sort", low);
  }

  if (v.sessionid) {
    // The lowered text goes into canon. The filter keeps the case of the original, with commas
    // turned into dots, so "123,456" becomes "123.456".
    sessionIdText = lower(*v.sessionid);
    if (sessionIdText == "all") {
      p.sessionIdFilter.clear();
    } else {
      // The trace joins session number and serial number with ".".
      std::string filter = *v.sessionid;
      for (char& c : filter)
        if (c == ',') c = '.';
      p.sessionIdFilter = filter;
    }
    fragment("sessionid", sessionIdText);
  }

  {
    std::string value;
    // Removes every '%', wherever it appears, so "5%" and "%5" both read as 5. The fragment holds
    // the stripped text.
    for (char c : v.threshold)
      if (c != '%') value += c;
    auto f = toFloat(value);
    if (!f) conversionFailed("--threshold", v.threshold, "not a number");
    p.threshold = static_cast<double>(*f);
    if (value != "-1000") fragment("threshold", value);
  }

  // Histograms are switched off unless the set holds "histograms" or "all".
  if (!p.sectionsToDisplay.count("all") && !p.sectionsToDisplay.count("histograms"))
    p.histogramMode = HistogramMode::None;

  if (v.debug) {
    p.debug = true;
    canon += "--debug=true ";
  }

  if (v.regtest) {
    p.regtest = true;
    // Captured at this point, so the options handled below (charts, server, port, remote) never
    // appear in optionsString.
    p.optionsString = canon;
  }

  if (v.googleCharts) p.googleCharts = true;

  if (v.server) {
    p.serverMode = true;
    // The port piece is the whole value here. Without --port the default is 2502.
    setHtml(p);  // the browser gets HTML even after --text
    p.listenPort = v.port ? toPort("--port", *v.port, *v.port) : 2502;
  }

  if (v.remote) {
    const std::string& r = *v.remote;
    size_t colon = r.find(':');
    if (colon == std::string::npos) {
      p.remoteHost = r;
      p.remotePort = 2503;
    } else {
      // The host is the text before the first ':' and the port is the second piece, so "h:1:2"
      // gives port 1. An empty port, as in "h:", fails conversion. Without a ':', the port
      // defaults to 2503.
      std::vector<std::string> pieces = split(r, ':');
      p.remoteHost = pieces[0];
      p.remotePort = toPort("--remote", r, pieces[1]);
    }
  }

  return canon;
}

std::string_view usageText() { return kUsage; }

void displayHelp() {
  std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
  std::fputc('\n', stdout);
}

void displayVersion() {
  std::fputs("quantrel ", stdout);
  std::fwrite(ResProf::kVersionText.data(), 1, ResProf::kVersionText.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace quantrel
