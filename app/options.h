// The command line of quantrel: the state of one program run, the option table and its
// parser, the normalisation of option values into the analysis object, the usage and
// version texts, and the configuration file that is read before the command line.
// The parser follows this program's own rules (case-insensitive names, only the listed
// aliases, no bundling of one-letter switches, last occurrence wins); nothing here reads
// the trace or writes the report.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/resprof.h"
#include "app/output_sinks.h"

namespace quantrel {

// The state of one program run, shared by the main program, the run driver and the HTTP mode.
struct RunContext {
  // Element 0 is the program path as started. After the configuration file is read: the
  // program path, the file's arguments, the command-line arguments. After option parsing
  // only the program path and the positional arguments remain (trace file, output name).
  std::vector<std::string> args;
  std::string outputName;  // chosen by openOutputFile
  // The report's destination of a command-line run (opened by openOutputFile), which the
  // main object's outFile points at; the main program closes it.
  std::unique_ptr<FileSink> output;
  std::string inputName;             // the trace file of the run (or of the HTTP request)
  std::unique_ptr<ResProf> profile;  // the main analysis object
  std::string sessionIdText;         // --sessionid in lower case; "all": every session
};

// Option values as given, before normalisation. An absent text option differs from one
// given with any value, hence the optionals.
struct OptionValues {
  bool help = false;
  bool version = false;
  bool text = false;
  bool debug = false;
  bool regtest = false;
  std::string aggregate = "yes";
  std::string binds = "1";
  std::optional<std::string> config;
  std::string maxbinds = "all";
  std::string recognizeIdleEvents = "yes";
  std::string sys = "yes";
  std::string sort = "totela";
  bool server = false;
  std::optional<std::string> port;
  std::optional<std::string> remote;
  std::optional<std::string> displaySections;
  std::optional<std::string> skipSections;
  std::optional<std::string> sessionid;
  std::string threshold = "-1000";
  bool googleCharts = false;
};

// An unrecognised option, a missing value or a switch with a value other than true/false.
// `unconsumed` holds every argument not consumed as an option (element 0 excluded).
class OptionError : public std::runtime_error {
 public:
  explicit OptionError(std::vector<std::string> unconsumed);
  std::vector<std::string> unconsumed;
};

// An option value that does not convert; the message names the option and the value.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the options out of `args`: consumed arguments and the "--" marker are removed,
// element 0 and the positional arguments stay in their order. Throws OptionError.
OptionValues parseOptions(std::vector<std::string>& args);

// Writes the normalised option values into `profile` (and --sessionid into
// `sessionIdText`) in their fixed order and returns the canonical options string.
// Refused sort pieces print their warning on `warnings`. Throws ConversionError.
std::string normalizeOptions(const OptionValues& v, ResProf& profile, std::string& sessionIdText, std::FILE* warnings);

// The usage text (22 lines, each ending in "\n").
std::string_view usageText();
void displayHelp();     // the usage text and one more line end, on standard output
void displayVersion();  // "quantrel " + version + "\n", on standard output

// ---- configuration file (config_file.cpp) --------------------------------------------
inline constexpr std::string_view kConfigFileName = ".quantrel.conf";
// Limits of the configuration file: a file of options is small, and one line is one
// argument.
inline constexpr size_t kMaxConfigFileBytes = size_t{1} << 20;
inline constexpr size_t kMaxConfigLineBytes = size_t{64} << 10;

// A configuration file past its limits; the message names the file.
class ConfigFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The configuration file to read, or nothing: one named by "-c FILE" or "--config=FILE"
// among the arguments, else ".quantrel.conf" beside the program when it exists.
std::optional<std::string> getConfigFile(const RunContext& ctx);
// The same decision with the process facts given: `cwd` is the current directory and
// `exeDir` the real directory of the running program (empty when unknown).
std::optional<std::string> getConfigFile(const std::vector<std::string>& args, const std::string& cwd,
                                         const std::string& exeDir);
// Puts the file's arguments between element 0 and the command-line arguments of
// ctx.args. A file that cannot be read leaves ctx.args unchanged, silently. A file longer
// than kMaxConfigFileBytes, or with a line longer than kMaxConfigLineBytes, throws
// ConfigFileError and leaves ctx.args unchanged.
void processConfigFile(RunContext& ctx, const std::string& path);

}  // namespace quantrel
