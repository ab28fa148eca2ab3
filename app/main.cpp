// quantrel [options] trcfile [outfile]: the entry of the program. Reads the configuration
// file and the options, answers --help and --version, and runs the report of one trace
// file. Every exit status of the command line is decided here.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "app/http_server.h"
#include "app/options.h"
#include "app/remote_client.h"
#include "app/run_driver.h"

using namespace quantrel;

namespace {

void printUsageHint() {
  std::fputs("usage: quantrel [options] trcfile [outfile]\n", stdout);
  std::fputs("run quantrel -h to get a list of options\n", stdout);
}

// Writes out and closes the report's output. False when the report did not reach it
// completely (a full disk, a closed pipe): that run must not end as a success.
bool closeOutput(RunContext& ctx) {
  ResProf& p = *ctx.profile;
  bool ok = !p.outFailed;
  if (ctx.output) ok = ctx.output->close() && ok;
  p.outFile = nullptr;
  return ok;
}

// The analysis of a large trace holds millions of small records; freeing them one by one
// takes a noticeable part of a command-line run that is about to end anyway. The process
// gives the memory back at once: the object stays reachable until then, so a leak checker
// does not report it.
ResProf* volatile profileLeftToTheSystem = nullptr;

void leaveToTheSystem(std::unique_ptr<ResProf> profile) { profileLeftToTheSystem = profile.release(); }

int run(RunContext& ctx) {
  ctx.profile = std::make_unique<ResProf>();
  ResProf& p = *ctx.profile;

  try {
    if (auto path = getConfigFile(ctx)) processConfigFile(ctx, *path);
  } catch (const ConfigFileError& e) {
    std::fprintf(stderr, "quantrel error: %s\n", e.what());
    return 1;
  }

  OptionValues values;
  try {
    values = parseOptions(ctx.args);
  } catch (const OptionError& e) {
    std::string msg = "quantrel error: unrecognized option(s): ";
    for (size_t i = 0; i < e.unconsumed.size(); ++i) {
      if (i > 0) msg += ' ';
      msg += e.unconsumed[i];
    }
    msg += "\n\n";
    std::fputs(msg.c_str(), stderr);
    displayHelp();
    return 1;
  }
  if (values.help) {
    displayHelp();
    return 0;
  }
  if (values.version) {
    displayVersion();
    return 0;
  }

  try {
    // Standard output carries only the report: a warning there would end up inside it.
    normalizeOptions(values, p, ctx.sessionIdText, stderr);
  } catch (const ConversionError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }

  // The HTTP mode returns only when its listening socket cannot be used (status 1).
  if (p.serverMode) return runServer(ctx);

  if (ctx.args.size() < 2) {
    printUsageHint();
    return 1;
  }

  ctx.inputName = ctx.args[1];
  try {
    openInputFile(p, ctx.inputName);
  } catch (const TraceServerError& e) {
    // The trace server refused the file: its own words say why.
    std::fprintf(stderr, "quantrel error: can't open file %s: %s\n", ctx.inputName.c_str(), e.what());
    return 1;
  } catch (const std::exception& e) {
    // The cause on a line of its own: no such file, a refused connection, an unknown host.
    std::fprintf(stderr, "quantrel error: can't open file %s\n%s\n", ctx.inputName.c_str(), e.what());
    return 1;
  }
  try {
    openOutputFile(ctx);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "EXCEPTION: %s\n", e.what());
    return 1;
  }

  // A run that failed (an error of the parse or the report, or a trace without usable
  // data) is no success, whatever it left in the output.
  const bool reported = parseNprint(ctx, p, ctx.inputName);
  const bool closed = closeOutput(ctx);
  leaveToTheSystem(std::move(ctx.profile));
  if (!closed) {
    std::string where = ctx.outputName == "-" ? std::string("standard output") : ctx.outputName;
    std::fprintf(stderr, "EXCEPTION: %s could not be written completely\n", where.c_str());
    return 1;
  }
  return reported ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  RunContext ctx;
  for (int i = 0; i < argc; ++i) ctx.args.emplace_back(argv[i]);
  if (ctx.args.empty()) ctx.args.emplace_back("quantrel");
  return run(ctx);
}
